#include "station/core/report_menu.h"

#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/core/station_globals.h"

namespace {

ReportStart g_lastStart = ReportStart::kCancelled;

ReportStart Start(const ReportWindowHooks& hooks, ReportTarget target, std::string exportPath) {
  std::function<bool()> step = hooks.prepare ? hooks.prepare() : std::function<bool()>();
  if (!step) return ReportStart::kCancelled;
  ReportRun run;
  run.window = hooks.window;
  run.target = target;
  run.step = std::move(step);
  run.listSink = hooks.listSink;
  run.afterSlice = hooks.afterSlice;
  auto setRunning = hooks.setRunning;
  auto finished = hooks.finished;
  run.finished = [setRunning, finished](ReportOutcome outcome) {
    if (setRunning) setRunning(false);
    if (finished) finished(outcome);
  };
  run.exportPath = std::move(exportPath);
  run.byteOrderMark = hooks.exportSpec.byteOrderMark;
  if (setRunning) setRunning(true);
  const ReportStart started = StartReport(std::move(run));
  if (started != ReportStart::kStarted && setRunning) setRunning(false);
  return started;
}

}  // namespace

bool HandleReportMenuCommand(UINT command, const ReportWindowHooks& hooks) {
  switch (command) {
    case kDisplayReportCommand:
      if (IsReportRunning()) {
        g_lastStart = ReportStart::kBusy;
        return true;
      }
      if (hooks.clearList) hooks.clearList();
      g_lastStart = Start(hooks, hooks.displayTarget, {});
      return true;
    case kPrintReportCommand:
      g_lastStart = IsReportRunning() ? ReportStart::kBusy : Start(hooks, ReportTarget::kPrinter, {});
      return true;
    case kExportReportCommand: {
      if (IsReportRunning()) {
        g_lastStart = ReportStart::kBusy;
        return true;
      }
      const ReportExportSpec& spec = hooks.exportSpec;
      std::u16string filter(spec.filterName);
      filter += u" (";
      filter += spec.pattern;
      filter += u")|";
      filter += spec.pattern;
      std::string path = LogFolder;
      if (!platform::ChooseFile(hooks.window, true, spec.title, filter, path) || path.empty()) {
        g_lastStart = ReportStart::kCancelled;
        return true;
      }
      g_lastStart = Start(hooks, ReportTarget::kExportFile, WithDefaultExtension(path, spec.defaultExtension));
      return true;
    }
    case kQuitReportCommand:
      StopReport(hooks.window);
      if (hooks.close) hooks.close();
      return true;
    default: return false;
  }
}

ReportStart LastReportMenuStart() { return g_lastStart; }
