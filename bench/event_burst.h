// A burst of logged events for the notice benchmarks: the event codes 0..100
// in turn, from RTUs 1..512, with the sub-codes and the out-of-sync flag the
// notification filter looks at.
#pragma once

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/text.h"
#include "station/core/system_log_record.h"

inline std::vector<SystemLogRecord> EventBurst(int count) {
  std::vector<SystemLogRecord> burst(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    SystemLogRecord& rec = burst[static_cast<size_t>(i)];
    std::memcpy(rec.date, "03/15/26", 9);
    std::memcpy(rec.time, "12:34:56", 9);
    std::snprintf(rec.source, sizeof rec.source, "%03d", i + 1);
    rec.eventCode = static_cast<uint8_t>(i % 101);
    rec.subCode = static_cast<uint8_t>(i % 17);
    rec.outOfSync = static_cast<uint8_t>(i % 2);
    platform::CopyU16(rec.text, sizeof rec.text, u"Power Fail");
  }
  return burst;
}
