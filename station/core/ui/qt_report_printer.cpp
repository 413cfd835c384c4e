/*
 * Prints a text report line by line with a QPainter on a QPrinter, to a PDF file, a named printer
 * or the default one. A job runs from StartDocument through StartPage, DrawLine and EndPage for
 * each page to EndDocument. Whether the painter is active is the only record of an open job: page
 * and line calls outside one fail and leave their reason for LastError.
 */
#include "station/core/ui/qt_report_printer.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

namespace report_ui {
namespace {

class QtReportPrinter final : public ReportPrinter {
 public:
  // An output file takes precedence over a printer name. With neither set, QPrinter keeps the
  // system's default printer.
  explicit QtReportPrinter(const platform::PrinterChoice& choice) : printer_(QPrinter::HighResolution) {
    if (!choice.outputFile.empty()) {
      printer_.setOutputFormat(QPrinter::PdfFormat);
      printer_.setOutputFileName(QFile::decodeName(QByteArray::fromStdString(choice.outputFile)));
    } else if (!choice.printerName.empty()) {
      printer_.setPrinterName(QString::fromStdString(choice.printerName));
    }
    printer_.setCopyCount(1);
    printer_.setPageOrientation(choice.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    font_ = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font_.setPointSize(9);
    name_ = choice.outputFile.empty() ? choice.printerName : choice.outputFile;
  }

  // A printer destroyed in the middle of a job cancels it; after EndDocument this does nothing.
  ~QtReportPrinter() override { AbortDocument(); }

  bool Valid() const { return printer_.isValid(); }

  bool StartDocument(std::u16string_view documentName) override {
    printer_.setDocName(QString::fromUtf16(documentName.data(), static_cast<qsizetype>(documentName.size())));
    if (!painter_.begin(&printer_)) return Fail("the print job did not start");
    painter_.setFont(font_);
    painter_.setPen(Qt::black);
    // Measured for the printer, not the screen, so heights are in the printer's own units.
    // LineHeight therefore returns its initial 1 until a document has been started.
    const QFontMetrics metrics(font_, &printer_);
    lineHeight_ = metrics.height() + metrics.leading();
    ascent_ = metrics.ascent();
    // StartPage asks for a new page only when this count is above 0, so it starts again with each
    // job.
    pages_ = 0;
    return true;
  }

  bool StartPage() override {
    if (!painter_.isActive()) return Fail("no print job");
    // The first page comes with the job; each later one is asked for.
    if (pages_++ > 0 && !printer_.newPage()) return Fail("a new page failed");
    return true;
  }

  bool DrawLine(int32_t y, std::u16string_view text) override {
    if (!painter_.isActive()) return Fail("no print job");
    // Callers pass the top of the line, but drawText expects the baseline, which lies one ascent
    // lower.
    painter_.drawText(0, y + ascent_, QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
    return true;
  }

  // There is nothing to close: a page ends when the next one starts or the job ends.
  bool EndPage() override { return painter_.isActive() || Fail("no print job"); }

  bool EndDocument() override {
    if (!painter_.isActive()) return Fail("no print job");
    if (!painter_.end()) return Fail("the print job did not finish");
    // The painter can end well while the printer still reports a failure, so both are checked.
    return printer_.printerState() != QPrinter::Error || Fail("the printer reported an error");
  }

  void AbortDocument() override {
    if (!painter_.isActive()) return;
    // The abort comes first, while the job is still active; ending the painter first would
    // complete the job.
    printer_.abort();
    painter_.end();
  }

  int32_t LineHeight() const override { return lineHeight_; }
  std::string LastError() const override { return error_; }

 private:
  bool Fail(const char* what) {
    error_ = std::string(what) + " (" + name_ + ")";
    return false;
  }

  QPrinter printer_;
  QPainter painter_;
  QFont font_;
  std::string name_;
  std::string error_;
  int32_t lineHeight_ = 1;
  int32_t ascent_ = 0;
  int pages_ = 0;
};

}  // namespace

std::unique_ptr<ReportPrinter> MakeQtReportPrinter(const platform::PrinterChoice& choice, std::string& why) {
  // The name is checked only when it will be used, as the constructor ignores it when there is an
  // output file.
  if (choice.outputFile.empty() && !choice.printerName.empty() &&
      !QPrinterInfo::availablePrinterNames().contains(QString::fromStdString(choice.printerName))) {
    why = "no printer named " + choice.printerName;
    return nullptr;
  }
  auto printer = std::make_unique<QtReportPrinter>(choice);
  if (!printer->Valid()) {
    why = "the printer is not valid";
    return nullptr;
  }
  return printer;
}

void InstallQtReportPrinter() { SetReportPrinterFactory(MakeQtReportPrinter); }

}  // namespace report_ui
