// The serial number of the volume that holds a path: the low 32 bits of its
// file system's id (statvfs f_fsid), which stays the same while the file
// system is mounted and differs between file systems.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// 0 when the path's file system cannot be asked.
uint32_t VolumeSerialNumber(const std::string& path);

}  // namespace platform
