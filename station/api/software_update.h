// The software update's check, below the remote API that runs it after each
// version answer: whether update.dat (or update_vrntip.dat) offers a version
// other than the program's own, the update toolbar button (36160) that shows
// it, and the handle of the open update dialog (station/integrations/ui/
// update_dialog.h), which the API and the main window ask to reread the file
// with WM_USER+1.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/messages.h"
#include "platform/win_types.h"
#include "station/api/update_information.h"

inline constexpr UINT kUpdateDialogRefresh = WM_USER + 1;
inline constexpr UINT kUpdateToolbarButton = 36160;
inline constexpr UINT kUpdateSoftwareCommand = 36159;

// A version text as the classic dotted IPv4 address parser reads it: up to
// four parts of decimal, octal (leading 0) or hex (0x) digits; "a" is 32 bits,
// "a.b" 8 + 24, "a.b.c" 8 + 8 + 16, "a.b.c.d" 8 bits each. A text that does
// not parse (empty, a part too large, a stray character) gives 0xFFFFFFFF.
uint32_t DottedVersionNumber(std::string_view text);

// Whether the record offers an update: the flag is set, the version has at
// least 7 characters and, for flavour 0, it differs from ownVersion (by the
// number above: any difference counts, also an older version). Flavour 1 (the
// IP server package) offers any such version.
bool IsUpdateOffered(const UpdateInformation& info, int32_t flavour, std::string_view ownVersion);

// Reads the update file of the flavour whole into info (zero-filled first; a
// shorter file leaves zeros). False when it cannot be opened.
bool ReadUpdateInformation(int32_t flavour, UpdateInformation& info);

// varnett.ini [pubnub] "enabled" is "1" (without regard to case).
bool CloudLinkEnabledSetting();

// Enables menu item 36159 (on the UI thread); without the cloud link hides the update button and
// returns 0; else shows it when update.dat offers an update (1), hiding it
// otherwise (0). Any thread.
uint32_t CheckForUpdate();

// The open update dialog's handle, or null. Any thread.
HWND UpdateDialogWindow();
void SetUpdateDialogWindow(HWND window);
