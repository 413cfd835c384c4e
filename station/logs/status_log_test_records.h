// System-log records and monthly archives written by hand, for the tests of
// the status log report and its window.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"
#include "station/core/system_log_record.h"

namespace status_log_test {

struct Rec {
  uint32_t seq;
  const char* date;  // MM/DD/YY
  const char* time;  // hh:mm:ss
  const char* source;
  uint8_t code = 0;
  uint8_t sub = 0;
  uint8_t outOfSync = 0;
  const char16_t* text = u"";
};

inline SystemLogRecord Make(const Rec& r) {
  SystemLogRecord rec{};
  std::snprintf(rec.sequence, sizeof rec.sequence, "%07u", r.seq);
  platform::CopyToField(rec.date, sizeof rec.date, r.date);
  platform::CopyToField(rec.time, sizeof rec.time, r.time);
  platform::CopyToField(rec.ackDate, sizeof rec.ackDate, "00/00/00");
  platform::CopyToField(rec.ackTime, sizeof rec.ackTime, "00:00:00");
  platform::CopyToField(rec.source, sizeof rec.source, r.source);
  rec.eventCode = r.code;
  rec.subCode = r.sub;
  rec.outOfSync = r.outOfSync;
  platform::CopyU16(rec.text, sizeof rec.text, r.text);
  rec.state = 1;
  return rec;
}

// An archive file of the records, then extraBytes bytes of a partial record.
inline bool WriteArchive(const std::string& path, const std::vector<Rec>& recs, size_t extraBytes = 0) {
  std::string bytes;
  for (const Rec& r : recs) {
    const SystemLogRecord rec = Make(r);
    bytes.append(reinterpret_cast<const char*>(&rec), sizeof rec);
  }
  bytes.append(extraBytes, '7');
  return platform::WriteFileAtomic(path, bytes);
}

inline SYSTEMTIME At(uint16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s) {
  SYSTEMTIME t{};
  t.wYear = y;
  t.wMonth = mo;
  t.wDay = d;
  t.wHour = h;
  t.wMinute = mi;
  t.wSecond = s;
  return t;
}

}  // namespace status_log_test
