/*
 * Builds the heading texts of the printed system log from a single reading of the local clock and
 * sends each as one report line.
 */
#include "station/logs/system_log_heading.h"

#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "platform/text.h"
#include "station/logs/log_helpers.h"
#include "station/core/report_output.h"
#include "station/logs/system_log.h"

namespace {

constexpr int kSystemLogText = 8;  // "System Log"

struct Today {
  std::u16string date, time;
};

Today Now() {
  SYSTEMTIME now;
  // Date and time come from one reading, so they cannot fall on different sides of midnight.
  GetLocalTime(&now);
  char date[16], time[16];
  // The remainders hold each field to two digits, so 2026 becomes 26 and the text needs 8
  // characters and a terminator.
  std::snprintf(date, sizeof date, "%02u/%02u/%02u", now.wMonth % 100u, now.wDay % 100u, now.wYear % 100u);
  std::snprintf(time, sizeof time, "%02u:%02u:%02u", now.wHour % 100u, now.wMinute % 100u, now.wSecond % 100u);
  return {platform::Cp1252ToU16(date), platform::Cp1252ToU16(time)};
}

}  // namespace

void PrintSystemLogHeading() {
  if (LinePrinterLogging.load() == 0) return;
  const Today now = Now();
  const std::u16string line = platform::FormatW(u" \n\r%s %s %s\n\r", now.date, now.time, UiText(kSystemLogText));
  PrintReportLine(line.c_str(), 0);
}

void WriteSystemLogHeading() {
  const Today now = Now();
  std::u16string line = platform::FormatW(u"%s %s %s\n\r", UiText(kSystemLogText), now.date, now.time);
  line += u'\x0C';
  PrintReportLine(line.c_str(), 0);
}
