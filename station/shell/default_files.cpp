/*
 * Produces the contents of the first-run default files in memory and finds the path from which a
 * default file is to be read. The settings record is filled in place, while the RTU records and
 * the site mapping are returned as strings of raw file bytes. The RTU count in the settings and
 * the number of RTU records come from the same constant, so the two files agree.
 */
#include "station/shell/default_files.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/rtuconfig/rtu_record_helpers.h"

void FillDefaultBaseRecord(BaseRecord& rec) {
  // Clears the record first, so that every field not set below is zero.
  std::memset(&rec, 0, sizeof rec);
  platform::CopyToField(rec.maxRtuNumberText, sizeof rec.maxRtuNumberText, std::to_string(kDefaultRtuCount));
  platform::CopyToField(rec.ownStationNumberText, sizeof rec.ownStationNumberText, "900");
  platform::CopyToField(rec.watchdogMinutesText, sizeof rec.watchdogMinutesText, "0");
  platform::CopyToField(rec.sendTriesText, sizeof rec.sendTriesText, "3");
  platform::CopyToField(rec.retryDelayText, sizeof rec.retryDelayText, "5");
  platform::CopyToField(rec.rtuPollIntervalText, sizeof rec.rtuPollIntervalText, "0");
  platform::CopyToField(rec.repeaterPollIntervalText, sizeof rec.repeaterPollIntervalText, "0");
  rec.broadcastTries = 1;
  rec.broadcastRetryDelay = 5;
  rec.audibleAlarmFlag = 'D';
  rec.realTimePrintFlag = 'D';
  rec.securityCode = 0xFFFF;
  for (uint32_t c = 0; c < kChannelCount; ++c) {
    ChannelSettings& ch = rec.channels[c];
    platform::CopyToField(ch.legacyModeName, sizeof ch.legacyModeName, "Disabled");
    ch.mode = kChannelDisabled;
    // Ports are counted from 1, so channel 0 gets COM1.
    platform::CopyToField(ch.comPort, sizeof ch.comPort, "COM" + std::to_string(c + 1));
    ch.fsk = 1;
    ch.flags = kChannelFlagDuotone;
    rec.channelBaud[c] = 9600;
  }
  // memset writes single bytes, so this gives 14 only as long as the elements of mapDotSize are
  // one byte wide.
  std::memset(rec.mapDotSize, 14, sizeof rec.mapDotSize);
}

std::string DefaultRtuFileContents() {
  std::string out;
  out.reserve(static_cast<size_t>(kDefaultRtuCount) * kRtuRecordSize);
  auto rec = std::make_unique<RtuRecord>();
  for (uint32_t n = 1; n <= kDefaultRtuCount; ++n) {
    // One buffer serves all records, so it is cleared to keep the previous unit's data out of the
    // next.
    std::memset(rec.get(), 0, sizeof *rec);
    char number[8];
    std::snprintf(number, sizeof number, "%03u", n);
    platform::CopyToField(rec->numberText, sizeof rec->numberText, number);
    SetRtuRecordDefaults(rec.get());
    out.append(reinterpret_cast<const char*>(rec.get()), sizeof *rec);
  }
  return out;
}

std::string DefaultMappingContents() {
  std::string out;
  // 512 sites of 3 digits each, 001 to 512, without separators or a final zero.
  out.reserve(1536);
  char digits[8];
  for (unsigned n = 1; n <= 512; ++n) {
    std::snprintf(digits, sizeof digits, "%03u", n);
    out.append(digits, 3);
  }
  return out;
}

std::string DefaultFileSource(std::string_view name) {
  const std::string inData = platform::ResolveDataPath(DataFolder, name);
  if (platform::FileExists(inData)) return inData;
  // This path is returned without a check, so the caller must handle a file that is missing here
  // too.
  return platform::JoinPath(platform::ProgramFolder(), name);
}
