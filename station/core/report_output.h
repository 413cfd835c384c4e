// The report output: where the lines of a report go (printer page, export
// file, or a report window's list), the print job and the export file.
//
// Every report emits its lines one at a time through PrintReportLine; the
// report runner (report_runner.h) sets the target before a run and puts it
// back to the printer afterwards. One lock guards the whole state, so that a
// line from another thread never meets a half-changed state. While a report
// runs, only the lines that the running report itself emits (on the UI thread,
// inside one of its slices, outside any ForeignReportLines scope) reach its
// page, file or list; any other line is dropped.
//
// Qt-free: the printer is reached through ReportPrinter, which a ui folder
// implements with QPrinter (station/core/ui/qt_report_printer.h) and installs
// with SetReportPrinterFactory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ui_services.h"
#include "platform/win_types.h"

// What PrintReportLine does with a line. 0 at start-up; 1 after every report.
enum class ReportTarget : uint8_t {
  kNone = 0,            // nothing
  kPrinter = 1,         // drawn on the open print job's page (only while one is open)
  kDisplay = 2,         // nothing: the status log report fills its list itself
  kExportFile = 3,      // "%s\r\n" as UTF-16LE into the export file
  kParametersList = 4,  // a new item of the RTU Parameters Report's list 1023
  kStatusList = 5,      // a new item of the Current RTU Status Report's list 1152, with its colour
};

ReportTarget CurrentReportTarget();
void SetReportTarget(ReportTarget target);

// Colour kinds of report lines: 0, 3, 4 blue; 1 green; 2, 5 red; a value of 6
// or more is the colour itself (0x00BBGGRR, red in the low byte).
inline constexpr uint32_t kReportBlue = 0x00FF0000;   // RGB(0, 0, 255)
inline constexpr uint32_t kReportGreen = 0x0006C849;  // RGB(73, 200, 6)
inline constexpr uint32_t kReportRed = 0x000000FF;    // RGB(255, 0, 0)
uint32_t ReportLineColour(uint32_t colourKind);

// Lines on a printed page: numbers 0 to 60; after line 60 the page breaks.
inline constexpr int32_t kReportLinesPerPage = 61;
// An export line holds at most 253 characters of text; CR LF follows.
inline constexpr size_t kReportExportTextChars = 253;
// The document name of every print job.
inline constexpr std::u16string_view kReportDocumentName = u"Ossary Report";

// Outputs one report line to the current target. Any thread; a line that is
// not the running report's own is dropped (see above).
void PrintReportLine(const char16_t* text, uint32_t colour);

// While one lives on a thread, PrintReportLine calls of that thread never enter
// a running report: the system log's line-printer lines take one, so that a
// record logged during a report's slice stays out of the report.
class ForeignReportLines {
 public:
  ForeignReportLines();
  ~ForeignReportLines();
  ForeignReportLines(const ForeignReportLines&) = delete;
  ForeignReportLines& operator=(const ForeignReportLines&) = delete;
};

// ---- printer ----

// A print job's device, Qt-free. Each call returns false (and says why in
// LastError) when the device failed.
class ReportPrinter {
 public:
  virtual ~ReportPrinter() = default;
  virtual bool StartDocument(std::u16string_view documentName) = 0;
  virtual bool StartPage() = 0;
  // Draws one line at x 0, y in device units from the top of the printable area.
  virtual bool DrawLine(int32_t y, std::u16string_view text) = 0;
  virtual bool EndPage() = 0;
  virtual bool EndDocument() = 0;
  // Ends a started document without finishing it (closing or shutdown mid-report).
  virtual void AbortDocument() = 0;
  // The printer font's height plus its external leading, in device units.
  virtual int32_t LineHeight() const = 0;
  virtual std::string LastError() const = 0;
};

// Makes the device for the printer the operator chose; nullptr (with why set)
// when it cannot be made.
using ReportPrinterFactory =
    std::function<std::unique_ptr<ReportPrinter>(const platform::PrinterChoice& choice, std::string& why)>;
// Installs the factory for the process (the shell at start, tests); an empty
// one uninstalls. Without a factory no print job can start.
void SetReportPrinterFactory(ReportPrinterFactory factory);

// Mode 1: asks the print question (owner: window; one copy, no print-selection
// option) and makes the report printer; returns it, or nullptr: silently on a
// cancel, after "Windows failed to load printer resource." / "Error"
// (exclamation icon, the reason in the error log) when the question or the
// device failed. Any other mode releases the printer of the last question
// (returns nullptr). UI thread. The printer stays owned by the report output.
ReportPrinter* OpenReportPrinter(HWND window, int mode);

// Shows the print failure message and logs why (the one message of every
// print failure: no dialog, no device, no document, a failed page).
void ReportPrintFailed(HWND window, const std::string& why);

// ---- export file ----

// The save-dialog settings and byte-order mark of a report's export.
struct ReportExportSpec {
  std::u16string_view filterName;        // "Text Files"
  std::u16string_view pattern;           // "*.txt"
  std::u16string_view title;             // empty: the dialog's own title
  std::u16string_view defaultExtension;  // without the dot: "txt"
  bool byteOrderMark = false;            // FF FE first
};
inline constexpr ReportExportSpec kStatusLogExport{u"CSV Files", u"*.csv", u"Select Destination Filename", u"csv",
                                                   true};
inline constexpr ReportExportSpec kRtuParametersExport{u"Text Files", u"*.txt", u"Get destination filename",
                                                       u"txt", false};
inline constexpr ReportExportSpec kRtuStatusExport{u"txt Files", u"*.txt", u"", u"rtf", true};

// The chosen path with the report's default extension added when its file
// name has none ("report" -> "report.rtf"; "a.b/report" -> "a.b/report.rtf").
std::string WithDefaultExtension(std::string path, std::u16string_view defaultExtension);

// The bytes one export line takes: the text cut to 253 characters, CR LF,
// UTF-16LE, no terminator.
std::string ExportLineBytes(std::u16string_view text);
