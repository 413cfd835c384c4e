// The remote API's push event, as the housekeeping second hands one on.
#pragma once

#include <cstddef>
#include <cstdint>

// Stand-in: the remote API's push events replace this with their full layout.
// Only the type (0 to 20) and the number are named here; the rest is zero in
// a new event.
struct PushEvent {
  uint32_t type;
  uint32_t number;  // RTU, hot-key, template or alarm number, or an old RTU count
  uint8_t body[7896];
};
static_assert(sizeof(PushEvent) == 7904);
static_assert(offsetof(PushEvent, number) == 4);

inline constexpr uint32_t kPushLastActivation = 3;
inline constexpr uint32_t kPushRtusDeleted = 10;
