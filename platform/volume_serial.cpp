/*
 * Gets the number from one statvfs call; 0 can also be a real result.
 */
#include "platform/volume_serial.h"

#include <sys/statvfs.h>

namespace platform {

uint32_t VolumeSerialNumber(const std::string& path) {
  struct statvfs info {};
  if (::statvfs(path.c_str(), &info) != 0) return 0;
  return static_cast<uint32_t>(info.f_fsid & 0xFFFFFFFFu);
}

}  // namespace platform
