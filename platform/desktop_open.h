// The desktop services the software update needs: the user's Downloads
// folder and opening a file with its default action. The file is the one
// argument of the open command (never a shell command line); the command is
// a setting of this layer: the value set here, else $OSSARY_OPEN_COMMAND,
// else "xdg-open".
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The XDG download folder when it exists: $XDG_DOWNLOAD_DIR, else the
// XDG_DOWNLOAD_DIR line of user-dirs.dirs in $XDG_CONFIG_HOME (or ~/.config).
// Empty when there is none (the home folder itself does not count).
std::string DownloadsFolder();

std::string OpenCommand();
// Sets the command; an empty value returns to the environment or the default.
void SetOpenCommand(std::string command);

// Starts the open command with the file; true when it was started. The child
// is waited for on a thread of its own.
bool OpenWithDefaultAction(const std::string& path);
// Waits until every command started so far has ended (tests), at most timeoutMs.
bool WaitForOpenCommands(uint32_t timeoutMs);

}  // namespace platform
