// The files every running server station has in its data folder, for the
// benchmarks that decode replies: alarmlog.dat, an identity mapping.dat and
// an rtu.ini with a section per RTU. Without them each log line would look
// the missing names up case-insensitively by listing the folder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/text.h"

inline void WriteStationFiles(const std::string& folder, uint32_t rtus) {
  platform::WriteFileAtomic(platform::JoinPath(folder, "alarmlog.dat"), "");
  std::string mapping;
  for (uint32_t n = 1; n <= 512; ++n) {
    char digits[4];
    std::snprintf(digits, sizeof digits, "%03u", n);
    mapping.append(digits, 3);
  }
  platform::WriteFileAtomic(platform::JoinPath(folder, "mapping.dat"), mapping);
  std::u16string ini = u"\xFEFF";
  for (uint32_t n = 1; n <= rtus; ++n) {
    char section[64];
    std::snprintf(section, sizeof section, "[RTU %03u]\r\nName=Site %u\r\nAddress=Street %u\r\n", n, n, n);
    ini += platform::Utf8ToU16(section);
  }
  platform::WriteFileAtomic(platform::JoinPath(folder, "rtu.ini"),
                            std::string(reinterpret_cast<const char*>(ini.data()), ini.size() * 2));
}
