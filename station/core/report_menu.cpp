/*
 * Turns the report menu's commands into calls on the report runner. The three commands that start
 * a report first check that none is running, then go through Start, which asks the window for a
 * step function, wraps its hooks into a ReportRun and hands that over. Export settles the file
 * name before that point, so a cancelled dialog never reaches the window's prepare hook. Each
 * start attempt, refused and cancelled ones included, leaves its result in g_lastStart.
 */
#include "station/core/report_menu.h"

#include "platform/files.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/core/station_globals.h"

namespace {

ReportStart g_lastStart = ReportStart::kCancelled;

ReportStart Start(const ReportWindowHooks& hooks, ReportTarget target, std::string exportPath) {
  // A missing prepare hook and an empty step function both end as kCancelled, before setRunning
  // has been called, so the window's menu state is untouched.
  std::function<bool()> step = hooks.prepare ? hooks.prepare() : std::function<bool()>();
  if (!step) return ReportStart::kCancelled;
  ReportRun run;
  run.window = hooks.window;
  run.target = target;
  run.step = std::move(step);
  run.listSink = hooks.listSink;
  run.afterSlice = hooks.afterSlice;
  // Copied out because the lambda outlives this call, while hooks is only a reference.
  auto setRunning = hooks.setRunning;
  auto finished = hooks.finished;
  run.finished = [setRunning, finished](ReportOutcome outcome) {
    if (setRunning) setRunning(false);
    if (finished) finished(outcome);
  };
  run.exportPath = std::move(exportPath);
  run.byteOrderMark = hooks.exportSpec.byteOrderMark;
  // Set before StartReport, so that the false sent when the run ends cannot be overwritten by a
  // late true. A refused start has to take it back itself.
  if (setRunning) setRunning(true);
  const ReportStart started = StartReport(std::move(run));
  if (started != ReportStart::kStarted && setRunning) setRunning(false);
  return started;
}

// The save dialog asked about the name as typed; the file its default
// extension names is replaced only when the operator says so.
bool ReplaceConfirmed(HWND window, const std::string& file) {
  const size_t slash = file.find_last_of('/');
  const std::u16string name = platform::Utf8ToU16(slash == std::string::npos ? file : file.substr(slash + 1));
  return platform::MessageBoxU16(window, name + u" already exists.\nDo you want to replace it?", u"Confirm Save As",
                                 MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) == IDYES;
}

}  // namespace

bool HandleReportMenuCommand(UINT command, const ReportWindowHooks& hooks) {
  switch (command) {
    case kDisplayReportCommand:
      if (IsReportRunning()) {
        g_lastStart = ReportStart::kBusy;
        return true;
      }
      // Follows the busy check, so a refused command leaves the running report's list alone.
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
      // A filter name of "Text" with the pattern "*.txt" gives "Text (*.txt)|*.txt".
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
      const std::string file = WithDefaultExtension(path, spec.defaultExtension);
      // The names differ only when an extension was added: "daily" may become "daily.txt", which
      // the dialog never saw, while "daily.old" stays as typed and needs no second question.
      if (file != path && platform::FileExists(file) && !ReplaceConfirmed(hooks.window, file)) {
        g_lastStart = ReportStart::kCancelled;
        return true;
      }
      g_lastStart = Start(hooks, ReportTarget::kExportFile, file);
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
