// The remote API's push event, as the housekeeping second hands one on.
#pragma once

#include <cstdint>

// Stand-in: the remote API's push events replace this with their full layout.
// Only the type (0 to 20) is named here; the rest is zero in a new event.
struct PushEvent {
  uint32_t type;
  uint8_t body[7900];
};
static_assert(sizeof(PushEvent) == 7904);

inline constexpr uint32_t kPushLastActivation = 3;
