// The status log report's month scan on archive bytes of any length and
// content. The first four bytes choose the selections (order, role, RTU
// range, message filter); the rest is the month's archive, read by the
// report from AlarmLog01_26.DAT (server station) or handed over whole by
// "Get History" into the history buffer (client station), and scanned again
// record by record straight from a buffer of exactly its size. Every record
// the report outputs is formatted in both line forms; the rows must count up
// from 0, and every month is read once.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_station.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "station/core/link_command.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/logs/status_log_report.h"

namespace {

std::string g_folder;
const uint8_t* g_archive = nullptr;
size_t g_archiveSize = 0;

void RemoveStation() {
  std::error_code ec;
  std::filesystem::remove_all(g_folder, ec);
}

class Check : public StatusLogReportSink {
 public:
  void OutputRecord(const SystemLogRecord& rec, uint32_t row) override {
    if (row != rows++) std::abort();
    if (FormatStatusLogLine(rec, false).empty() || FormatStatusLogLine(rec, true).empty()) std::abort();
    (void)StatusLogRowColour(rec);
  }
  void OutputSeparator() override {}
  void SetProgress(uint32_t position) override {
    if (position > 100) std::abort();
  }
  void ShowError(const char16_t*) override {}
  uint32_t rows = 0;
};

SYSTEMTIME At(uint16_t d, uint16_t h, uint16_t mi, uint16_t s) {
  SYSTEMTIME t{};
  t.wYear = 2026;
  t.wMonth = 1;
  t.wDay = d;
  t.wHour = h;
  t.wMinute = mi;
  t.wSecond = s;
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_folder = fuzz_station::ScratchFolder("status_log_month_fuzz");
  std::atexit(RemoveStation);
  DataFolder = g_folder;
  LoadDefaultStrings();
  SetLinkCommandHandler([](int32_t command, const char*, void*) -> int32_t {
    if (command == kLinkGetHistory && HistoryBuffer != nullptr) {
      const size_t n = std::min<size_t>(g_archiveSize, HistoryBufferBytes);
      if (n > 0) std::memcpy(HistoryBuffer, g_archive, n);
      HistoryRecordCount = static_cast<uint32_t>(n / kSystemLogRecordSize);
    }
    return 1;
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint8_t flags = data[0];
  const uint8_t* archive = data + 4;
  const size_t archiveSize = size - 4;

  StatusLogSelections sel = DefaultStatusLogSelections(At(1, 0, 0, 0), 512);
  sel.to = At(31, 23, 59, 59);
  sel.sortByRtu = (flags & 1) != 0;
  sel.fromRtu = StatusLogRtuText(std::to_string(data[1] % 8));
  sel.toRtu = StatusLogRtuText(std::to_string(data[2] * 4));
  if ((flags & 4) != 0) sel.fromIndex = std::to_string(data[3]);
  for (uint32_t i = 0; i < kStatusLogFilterItems; ++i) sel.filter[i] = ((data[3] >> (i % 8)) & 1) != 0 || (flags & 8);

  const bool client = (flags & 2) != 0 && !sel.sortByRtu;
  IsClientStation = client ? 1 : 0;
  g_archive = archive;
  g_archiveSize = archiveSize;
  const std::string path = platform::JoinPath(g_folder, "AlarmLog01_26.DAT");
  if (!client && !platform::WriteFileAtomic(path, std::string_view(reinterpret_cast<const char*>(archive), archiveSize))) {
    std::abort();
  }

  Check sink;
  {
    StatusLogReportRun run(sel, sink);
    const uint32_t budget = 1 + (flags >> 4) * 37;
    while (!run.Step(budget)) {
    }
    if (run.MonthsRead() > 1) std::abort();
  }
  if (HistoryBuffer != nullptr) std::abort();  // released after the month

  // The records straight from a buffer of exactly the archive's size.
  const size_t records = StatusLogMonthRecords(archiveSize);
  for (size_t i = 0; i < records; ++i) {
    const SystemLogRecord rec = StatusLogMonthRecord(archive, archiveSize, i);
    (void)StatusLogEventIncluded(sel.filter, rec);
    if (FormatStatusLogLine(rec, true).size() > 7 + 8 + 8 + 3 + 49 + 5 + 16) std::abort();
  }
  IsClientStation = 0;
  return 0;
}
