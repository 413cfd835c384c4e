/*
 * Carries a report's lines to the printer, the export file or the window's list, whichever the
 * current target names. PrintReportLine is the entry: under the state lock it drops lines that
 * don't belong to the running report, then passes the rest to one writer. The writers return
 * nothing; a failure sets a flag in the shared OutputState, and later lines are then skipped. The
 * printer in that state is created through an installed factory after the operator has chosen one,
 * and is released through OpenReportPrinter.
 */
#include "station/core/report_output.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform/text.h"
#include "station/core/error_log.h"
#include "station/core/report_output_state.h"
#include "station/core/ui_strings.h"

namespace report_detail {
namespace {

// Both are per thread and start as "not in a slice", so a line from any other thread counts as
// foreign without further marking.
thread_local bool t_insideSlice = false;
thread_local int t_foreignDepth = 0;

std::mutex& FactoryMutex() {
  static std::mutex m;
  return m;
}
ReportPrinterFactory& Factory() {
  static ReportPrinterFactory factory;
  return factory;
}

constexpr int kTextError = 32;
constexpr int kTextPrinterFailed = 1238;

bool ForeignLine() { return !t_insideSlice || t_foreignDepth > 0; }

}  // namespace

OutputState& State() {
  static OutputState state;
  return state;
}

void SetInsideSlice(bool inside) { t_insideSlice = inside; }

// A depth rather than a flag, so guards can nest: after two enters and one leave the depth is 1
// and lines are still foreign.
void EnterForeignLines() { ++t_foreignDepth; }
void LeaveForeignLines() { --t_foreignDepth; }

platform::PrintAnswer AskReportPrinter(HWND window) {
  platform::PrinterChoice choice;
  std::string why;
  const platform::PrintAnswer answer = platform::ChoosePrinter(window, choice, why);
  if (answer == platform::PrintAnswer::kCancel) return answer;
  if (answer == platform::PrintAnswer::kFailed) {
    ReportPrintFailed(window, "print dialog failed: " + why);
    return answer;
  }
  // The factory is copied under its mutex and called after the mutex is released, so a slow
  // factory doesn't block SetReportPrinterFactory.
  ReportPrinterFactory factory;
  {
    std::lock_guard hold(FactoryMutex());
    factory = Factory();
  }
  std::unique_ptr<ReportPrinter> printer;
  if (factory) {
    printer = factory(choice, why);
  } else {
    why = "no printer device is installed";
  }
  if (printer == nullptr) {
    ReportPrintFailed(window, "printer not usable: " + why);
    return platform::PrintAnswer::kFailed;
  }
  OutputState& s = State();
  platform::CriticalSectionLock hold(s.lock);
  s.printer = std::move(printer);
  return platform::PrintAnswer::kPrint;
}

}  // namespace report_detail

using report_detail::State;

ReportTarget CurrentReportTarget() {
  platform::CriticalSectionLock hold(State().lock);
  return State().target;
}

void SetReportTarget(ReportTarget target) {
  platform::CriticalSectionLock hold(State().lock);
  State().target = target;
}

// Kinds 0 to 5 map to fixed colours; any other value is taken as a colour already and returned
// unchanged.
uint32_t ReportLineColour(uint32_t colourKind) {
  switch (colourKind) {
    case 1: return kReportGreen;
    case 2:
    case 5: return kReportRed;
    case 0:
    case 3:
    case 4: return kReportBlue;
    default: return colourKind;
  }
}

std::string ExportLineBytes(std::u16string_view text) {
  if (text.size() > kReportExportTextChars) {
    text = text.substr(0, kReportExportTextChars);
    // Never leave half a surrogate pair at the cut.
    if ((text.back() & 0xFC00) == 0xD800) text.remove_suffix(1);
  }
  std::string bytes;
  bytes.reserve((text.size() + 2) * 2);
  // Low byte first, that is UTF-16LE. "AB" becomes 41 00 42 00 0D 00 0A 00, the 8 bytes reserved
  // above.
  auto put = [&bytes](char16_t c) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  };
  for (char16_t c : text) put(c);
  put(u'\r');
  put(u'\n');
  return bytes;
}

std::string WithDefaultExtension(std::string path, std::u16string_view defaultExtension) {
  const size_t slash = path.find_last_of("/\\");
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  // The search starts after the last separator, so a dot in a folder name doesn't count:
  // "/logs.d/daily" still gets the extension. "daily." has a dot and stays as it is, and so does a
  // path ending in a separator.
  const size_t dot = path.find('.', nameStart);
  if (dot == std::string::npos && nameStart < path.size() && !defaultExtension.empty()) {
    path += '.';
    path += platform::U16ToUtf8(defaultExtension);
  }
  return path;
}

ForeignReportLines::ForeignReportLines() { report_detail::EnterForeignLines(); }
ForeignReportLines::~ForeignReportLines() { report_detail::LeaveForeignLines(); }

namespace {

// Under the state lock.
void PrintOnPage(report_detail::OutputState& s, std::u16string_view text) {
  if (s.printer == nullptr || !s.pageOpen || s.printFailed) return;
  ReportPrinter& p = *s.printer;
  // Lines count from 0 at the top of the page: with a line height of 20, the line at count 3 is
  // drawn at 60.
  if (!p.DrawLine(s.lineCount * p.LineHeight(), text)) {
    s.printFailed = true;
    s.printWhy = "drawing failed: " + p.LastError();
    return;
  }
  // The page turns as soon as it is full, not when the next line arrives. If a page held 60 lines,
  // the 60th would raise the count to 60, above 59, and a new page would start at once.
  if (++s.lineCount > kReportLinesPerPage - 1) {
    s.lineCount = 0;
    if (!p.EndPage() || !p.StartPage()) {
      s.pageOpen = false;
      s.printFailed = true;
      s.printWhy = "page break failed: " + p.LastError();
    }
  }
}

// Under the state lock.
void WriteExportLine(report_detail::OutputState& s, std::u16string_view text) {
  if (s.exportFd < 0 || s.exportFailed) return;
  const std::string bytes = ExportLineBytes(text);
  size_t done = 0;
  // write may take only part of the bytes, so the loop goes on from where it stopped. An
  // interrupted call is repeated; any other error, or a result of 0, ends the export output.
  while (done < bytes.size()) {
    const ssize_t n = ::write(s.exportFd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      s.exportFailed = true;
      return;
    }
    done += static_cast<size_t>(n);
  }
}

}  // namespace

void PrintReportLine(const char16_t* text, uint32_t colour) {
  report_detail::OutputState& s = State();
  // Null text counts as an empty line, which still takes up a line on the page or in the file.
  const std::u16string_view line = text != nullptr ? std::u16string_view(text) : std::u16string_view();
  platform::CriticalSectionLock hold(s.lock);
  // Only the running report's own lines enter its output; with no report
  // running no print job, export file or list is open either.
  if (!s.running || report_detail::ForeignLine()) return;
  switch (s.target) {
    case ReportTarget::kPrinter: PrintOnPage(s, line); break;
    case ReportTarget::kExportFile: WriteExportLine(s, line); break;
    case ReportTarget::kParametersList:
    case ReportTarget::kStatusList:
      // The sink runs with the state lock held, and its text view borrows the caller's buffer, so
      // a sink that keeps the line must copy it.
      if (s.listSink) s.listSink(line, colour);
      break;
    default: break;
  }
}

void SetReportPrinterFactory(ReportPrinterFactory factory) {
  std::lock_guard hold(report_detail::FactoryMutex());
  report_detail::Factory() = std::move(factory);
}

// Mode 1 asks for a printer and returns a pointer that the state still owns, good only until the
// printer is released or replaced. Any other mode releases the printer and returns null, so null
// is not a failure there.
ReportPrinter* OpenReportPrinter(HWND window, int mode) {
  report_detail::OutputState& s = State();
  if (mode == 1) {
    if (report_detail::AskReportPrinter(window) != platform::PrintAnswer::kPrint) return nullptr;
    platform::CriticalSectionLock hold(s.lock);
    return s.printer.get();
  }
  // Declared outside the locked block so that the printer is destroyed after the lock is given up.
  // Clearing pageOpen in the same block keeps it in step with the missing printer.
  std::unique_ptr<ReportPrinter> released;
  {
    platform::CriticalSectionLock hold(s.lock);
    released = std::move(s.printer);
    s.pageOpen = false;
  }
  return nullptr;
}

// The detailed reason goes only to the log; the operator sees a fixed text. AskReportPrinter calls
// this without the state lock, so the open message box doesn't hold up other users of the state.
void ReportPrintFailed(HWND window, const std::string& why) {
  LogError(("print job failed: " + why).c_str(), __LINE__, "report_output");
  platform::MessageBoxU16(window, u_strings[report_detail::kTextPrinterFailed], u_strings[report_detail::kTextError],
                          MB_OK | MB_ICONEXCLAMATION);
}
