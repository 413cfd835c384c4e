// One exchange with the mass-notification server (module "plexnote"): the
// session of dialog 175. It loads the XML client library by file name,
// resolves its functions by name, logs in with the station's credentials and
// drives one operation forward each time the library posts a notification
// to the session's window, then logs off and ends with its result.
//
// No window system here: the host (the session dialog of the integrations'
// windows, or a test) makes the window handle, hands it every message with
// MassNotificationSessionMessage and ends its modal run when the session
// calls the end it gave. One session at a time; UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/win_types.h"
#include "station/core/mass_notification_request.h"

// Notifications the library posts to the session's window.
inline constexpr UINT kPlexnoteLoggedIn = 1965;
inline constexpr UINT kPlexnoteUsers = 1966;
inline constexpr UINT kPlexnoteGroups = 1967;
inline constexpr UINT kPlexnoteCreated = 1968;
inline constexpr UINT kPlexnoteLists = 1969;
inline constexpr UINT kPlexnoteErrorReply = 1974;
inline constexpr UINT_PTR kSessionTimer = 1;
inline constexpr int32_t kSessionComposedUnconfirmed = 85;
// The user and group lists of a create or a choice: ";"-separated names.
inline constexpr size_t kSessionNameListSize = 5100;

// The library of the transport byte read at the last session start (each of
// the two files loaded once, then the same module); null while not loaded.
extern HMODULE MassNotificationLibrary;
// The running session's window; null while none runs.
extern HWND MassNotificationSessionWindow;
// The running session's request, result and patience (seconds).
extern MassNotificationRequest* SessionRequest;
extern int32_t SessionResult;
extern uint8_t SessionTicksLeft;
// The lists of custom responses and templates the library copies (64 KiB each).
extern char* SessionResponseList;
extern char* SessionTemplateList;

// The library's file name for a transport byte: "Plexlink_v7.dll" unless 0.
const char* MassNotificationLibraryName(uint8_t transport);
// Frees the file loaded for a transport byte; the main window frees both at
// shutdown, when no session runs.
void FreeMassNotificationLibrary(uint8_t transport);

// The opening: remembers window and request, loads the library, and for the
// operations that log in starts timer 1 of the window (1 s) and logs in.
// end is called once, with the result, when the session closes (it may be
// during this call). False, end not called, while another session runs.
bool BeginMassNotificationSession(HWND window, MassNotificationRequest* request,
                                  std::function<void(int32_t)> end);
// Every other message of the session's window: the library's notifications,
// WM_TIMER of timer 1, WM_CLOSE and WM_DESTROY.
LRESULT MassNotificationSessionMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);

// The compose command and the hot keys: an open session gets the focus (1);
// otherwise a session with operation 2 runs over the main window (0). Its
// result below 0 is warned about and logged.
int32_t FetchMassNotificationRecipients();
// How an open session's window gets the focus (the windows set it); none: nothing.
void SetMassNotificationSessionFocuser(void (*focus)(HWND window));

// The ";"-list of the names of one kind among the first 255 recipients (up to
// the first empty name): each name followed by ";", while the list stays
// within 5,099 characters; the first name that does not fit ends it.
std::string SessionNameList(const MassNotificationRecipient* recipients, uint32_t kind);

// Warns "No response from server" under "Plexnote" over owner and writes
// "Plexnote no response from server" to the error log.
void WarnNoPlexnoteResponse(HWND owner);
