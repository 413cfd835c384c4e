// The report menu (menu 165) that the three report windows share: Display
// Report (1017), Print Report (1018), Export (1019) and Quit (123), handled in
// one place on top of the report runner. Qt-free; the menu bar itself is
// station/core/ui/report_menu_bar.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/win_types.h"
#include "station/core/report_output.h"
#include "station/core/report_runner.h"

inline constexpr UINT kReportMenuId = 165;
inline constexpr UINT kDisplayReportCommand = 1017;
inline constexpr UINT kPrintReportCommand = 1018;
inline constexpr UINT kExportReportCommand = 1019;
inline constexpr UINT kQuitReportCommand = 123;

// What a report window gives the menu. The functions are called on the UI
// thread while the window lives (closing the window stops its run first).
struct ReportWindowHooks {
  HWND window = nullptr;
  ReportTarget displayTarget = ReportTarget::kDisplay;  // 2, 4 or 5
  ReportExportSpec exportSpec{};
  // 1017: empties the window's list before the run.
  std::function<void()> clearList;
  // Reads the window's selections and returns the run's step function (see
  // ReportRun::step); an empty function runs nothing.
  std::function<std::function<bool()>()> prepare;
  // As ReportRun: the list lines of targets 4 and 5, the per-slice flush.
  std::function<void(std::u16string_view text, uint32_t colour)> listSink;
  std::function<void()> afterSlice;
  // true when a run starts (the window disables its menu), false when it ends.
  std::function<void(bool running)> setRunning;
  // After every run that started, with how it ended. Optional.
  std::function<void(ReportOutcome)> finished;
  // 123: destroys the window (after its run, if any, was stopped).
  std::function<void()> close;
};

// Handles 1017, 1018, 1019 and 123; false for any other command. A command
// that would start a report while one runs is refused (the start returns
// kBusy and nothing changes). Export asks for the file in the logs folder with
// the window's filter, title and default extension; when the extension added to
// a name typed without one names an existing file, it asks before replacing it.
bool HandleReportMenuCommand(UINT command, const ReportWindowHooks& hooks);

// The result of the last start through HandleReportMenuCommand (tests).
ReportStart LastReportMenuStart();
