// The main window's documents and its Note Pad command, handed to the desktop
// without a shell: a PDF of the program folder opens in the desktop's viewer
// (the Linux form of the shell's "open" verb), and Note Pad starts the first
// text editor found on PATH (the Linux form of "notepad.exe"). UI thread.
#pragma once

#include <functional>
#include <string>

#include "platform/win_types.h"

// Opens the document of the program folder; an error box when it is missing
// or no viewer takes it. True when it was handed over.
bool OpenProgramDocument(HWND owner, const char* fileName);
// Starts a text editor with no file, in the program folder; an error box when
// none is installed. True when one was started.
bool StartTextEditor(HWND owner);
// The editors Note Pad looks for on PATH, in this order.
inline constexpr const char* kTextEditors[] = {"gnome-text-editor", "gedit", "kate", "kwrite", "mousepad",
                                               "pluma", "xed", "featherpad", "leafpad"};

// What is handed to the desktop: a document's path, or an editor's full path.
enum class DesktopLaunch { kDocument, kProgram };
using DesktopLauncher = std::function<bool(DesktopLaunch kind, const std::string& target)>;
// Tests replace the desktop with their own launcher; an empty one restores it.
void SetDesktopLauncher(DesktopLauncher launcher);
