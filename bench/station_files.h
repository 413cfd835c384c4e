// The files every running server station has in its data folder, for the
// benchmarks that decode replies: alarmlog.dat, an identity mapping.dat and
// an rtu.ini with a section per RTU. Without them each log line would look
// the missing names up case-insensitively by listing the folder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include <cstring>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/core/rtu_record.h"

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

// rtu.dat and rtu1.dat (equal) of rtus RTUs of the eight unit families in
// turn, with positions and map codes; rtu_config.ini with every fifth RTU one
// way and the others two way; an empty orvalent.ini (the station makes it at
// start-up). Then the files of WriteStationFiles. False when a write failed.
inline bool WriteMixedFamilyStation(const std::string& folder, uint32_t rtus) {
  static const char* const kTypes[] = {"KTW 3917",    "YD-4",           "TQ6172S",        "BASE-901",
                                       "Orvalent-NX", "Orvalent-NX400", "Orvalent-NXBRU", "DIV-800"};
  std::string file;
  platform::IniEdit modes;
  for (uint32_t i = 0; i < rtus; ++i) {
    RtuRecord rec;
    std::memset(&rec, 0, sizeof rec);
    std::snprintf(rec.numberText, sizeof rec.numberText, "%03u", i + 1);
    platform::CopyToField(rec.unitType, sizeof rec.unitType, kTypes[i % 8]);
    platform::CopyToField(rec.unitTypeCopy, sizeof rec.unitTypeCopy, kTypes[i % 8]);
    platform::CopyToField(rec.latitude, sizeof rec.latitude, "47.123456");
    platform::CopyToField(rec.longitude, sizeof rec.longitude, "-122.654321");
    rec.mapCode = i % 7;
    rec.runningFunction = rec.secondFunction = 255;
    file.append(reinterpret_cast<const char*>(&rec), sizeof rec);
    char section[16];
    std::snprintf(section, sizeof section, "RTU %03u", i + 1);
    modes.Set(platform::Utf8ToU16(section), u"CommunicationMode", i % 5 == 0 ? u"2" : u"4");
  }
  WriteStationFiles(folder, rtus);
  return platform::WriteFileAtomic(platform::JoinPath(folder, "rtu.dat"), file) &&
         platform::WriteFileAtomic(platform::JoinPath(folder, "rtu1.dat"), file) &&
         platform::WriteIniEdit(modes, platform::JoinPath(folder, "rtu_config.ini")) &&
         platform::WriteFileAtomic(platform::JoinPath(folder, "orvalent.ini"), std::string("\xFF\xFE", 2));
}
