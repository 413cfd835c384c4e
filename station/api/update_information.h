// The update information files of the data folder: update.dat (the station
// software) and update_vrntip.dat (the IP-server software), one record each,
// written whole by the remote API and read by the software update.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr char kUpdateFileName[] = "update.dat";
inline constexpr char kUpdateIpServerFileName[] = "update_vrntip.dat";

#pragma pack(push, 1)
struct UpdateInformation {
  uint32_t updateAvailable;  // 1 or 0
  char version[256];
  char releaseNotes[32000];
  char downloadUrl[256];        // an absolute http(s) address, or empty
  char clientDownloadUrl[256];  // an absolute http(s) address, or empty
};
#pragma pack(pop)
static_assert(sizeof(UpdateInformation) == 32772);
static_assert(offsetof(UpdateInformation, version) == 4);
static_assert(offsetof(UpdateInformation, releaseNotes) == 260);
static_assert(offsetof(UpdateInformation, downloadUrl) == 32260);
static_assert(offsetof(UpdateInformation, clientDownloadUrl) == 32516);
