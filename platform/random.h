// Cryptographically secure random bytes from the kernel's generator.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Fills buf with n random bytes; false when the system source fails (buf's
// contents are then not to be used).
bool RandomBytes(void* buf, size_t n);

// A random 32-bit number. Callers that must know whether the source worked
// use RandomBytes; here a failed source gives 0.
uint32_t RandomU32();

}  // namespace platform
