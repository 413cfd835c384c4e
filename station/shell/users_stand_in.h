// The current user and the login timer, as the main window uses them.
#pragma once

#include <cstdint>

#include "platform/messages.h"

// The rights a command or the close check tests.
enum class UserRight : uint8_t {
  kConfiguration,
  kToolsMenu,
  kManualActivation,
  kPublicAddress,
  kGlobalAdministrator,
  kSendPlexnote,
  kTerminate,
  kEventMenu,
};

// Stand-in: users, rights and login replace this. True when the current user
// holds the right or Global Administrator. No user accounts exist yet, so the
// open-access user is current and holds Global Administrator.
bool CurrentUserHasRight(UserRight right);
// Stand-in: users, rights and login replace this. Clears the current user.
void ClearCurrentUser();
// Seconds of login time left for the current user; the login timer counts it
// down and requests the login when it ends.
extern int32_t LoginTimeLeft;
// Stand-in: users, rights and login replace this. Timer 7 (1 s).
void LoginTimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);
