// Message boxes of the shell that logic may show: the coloured confirmation
// box, the start-up allocation error and the last-error box. They ask through
// the UI services (platform/ui_services.h); the shell may install a presenter
// that paints the coloured box's band.
#pragma once

#include <string_view>

#include "platform/ui_services.h"

// Kind 1: Demo Mode (navy band, caption UI text 65); any other kind: dark red
// band, caption UI text 30 "Warning".
inline constexpr int kColoredBoxDemo = 1;

// The caption and band colour (0x00BBGGRR) of a kind.
std::u16string_view ColoredBoxCaption(int kind);
uint32_t ColoredBoxBandColour(int kind);

// Shows text with the kind's caption and the caller's style; returns the button
// that closed the box (IDOK, IDCANCEL, ...).
int ColoredMessageBox(HWND owner, std::u16string_view text, UINT style, int kind);

// Shows a coloured box for ColoredMessageBox; installed by the shell.
using ColoredBoxPresenter = int (*)(HWND owner, std::u16string_view text, std::u16string_view caption,
                                    UINT style, int kind);
// nullptr returns to the plain box of the UI services.
void SetColoredBoxPresenter(ColoredBoxPresenter presenter);

// "Startup Memory Allocation Error - Restart Varnett", caption "Varnett",
// system modal; then posts the close message to window (none when it is null).
void ShowStartupAllocError(HWND window);

// The system's text (US English) for the calling thread's last error (errno),
// captioned "Error" with the information icon.
void ShowLastError();
