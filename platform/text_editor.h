// The text editor the station opens the operator's notes files with: a
// program started with the file as its one argument (never through a shell).
// Its command is a setting of this layer: the value set here, else
// $OSSARY_TEXT_EDITOR, else "xdg-open".
#pragma once

#include <string>

namespace platform {

std::string TextEditorCommand();
// Sets the command; an empty value returns to the environment or the default.
void SetTextEditorCommand(std::string command);

}  // namespace platform
