// The station's user accounts and the current user's rights.
#pragma once

#include <cstdint>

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

// True when the current user holds the right or Global Administrator.
bool CurrentUserHasRight(UserRight right);
// Clears the current user.
void ClearCurrentUser();
