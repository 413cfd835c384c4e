/*
 * Turns the platform's questions into modal Qt dialogs. The methods convert their texts to Qt
 * strings where they have any, then run the dialog through OnQtThread, which keeps the asking
 * thread blocked until the operator has answered. Because of that wait, the dialog code can use
 * the caller's variables by reference. A cancelled question leaves the caller's output arguments
 * as they were.
 */
#include "station/shell/ui/qt_ui_services.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QThread>
#include <vector>

#include "station/core/ui/qt_window_registry.h"

namespace shell {
namespace {

// Copies by length, so the view needs no terminating zero.
QString Q(std::u16string_view text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }

std::u16string U16(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

// A control's handle leads to its top-level window. Without a widget the dialog gets no parent.
QWidget* OwnerWidget(HWND owner) {
  QWidget* widget = WidgetForHandle(owner);
  return widget != nullptr ? widget->window() : nullptr;
}

// Runs f on the Qt thread and waits for it there.
template <class F>
auto OnQtThread(F f) -> decltype(f()) {
  // The direct call is required: a blocking queued call to the current thread would deadlock.
  if (QThread::currentThread() == qApp->thread()) return f();
  // Needs a result type that can be default-constructed and assigned, so f cannot return void.
  decltype(f()) result{};
  QMetaObject::invokeMethod(qApp, [&] { result = f(); }, Qt::BlockingQueuedConnection);
  return result;
}

struct BoxButton {
  QMessageBox::StandardButton button;
  int id;
};

// The order counts, because ShowBox picks the default button by its index. Unknown types get OK
// alone, so the list is never empty.
std::vector<BoxButton> ButtonsOf(UINT flags) {
  switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
      return {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case MB_RETRYCANCEL: return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    default: return {{QMessageBox::Ok, IDOK}};
  }
}

QMessageBox::Icon IconOf(UINT flags) {
  // The icon bits form one value and are not separate flags: 0x10 (stop) and 0x20 (question)
  // together make 0x30, the exclamation icon. They must be compared whole.
  switch (flags & 0xF0) {
    case MB_ICONSTOP: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

int ShowBox(HWND owner, const QString& text, const QString& caption, UINT flags) {
  QWidget* parent = OwnerWidget(owner);
  QMessageBox box(parent);
  box.setText(text);
  box.setWindowTitle(caption);
  box.setIcon(IconOf(flags));
  const std::vector<BoxButton> buttons = ButtonsOf(flags);
  QMessageBox::StandardButtons set;
  for (const BoxButton& b : buttons) set |= b.button;
  box.setStandardButtons(set);
  // MB_DEFBUTTON2 is 0x100, which gives index 1. MB_DEFBUTTON4 gives 3, which a two-button box
  // caps to 1.
  const size_t defaultIndex = std::min<size_t>((flags >> 8) & 0xF, buttons.size() - 1);
  box.setDefaultButton(buttons[defaultIndex].button);
  // Escape answers Cancel where the box has it, and OK on a box of OK alone.
  for (const BoxButton& b : buttons) {
    // Yes/No and Abort/Retry/Ignore boxes match neither condition, so their escape button is left
    // to Qt.
    if (b.id == IDCANCEL || buttons.size() == 1) box.setEscapeButton(b.button);
  }
  // Window modality blocks only the parent's windows, so a box without a parent has to block the
  // whole application.
  const bool taskWide = (flags & (MB_SYSTEMMODAL | MB_TASKMODAL)) != 0 || parent == nullptr;
  box.setWindowModality(taskWide ? Qt::ApplicationModal : Qt::WindowModal);
  // Set before show(), because changing window flags hides a widget that is already visible.
  if ((flags & (MB_SYSTEMMODAL | MB_TOPMOST)) != 0) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  if ((flags & MB_SETFOREGROUND) != 0) {
    box.show();
    box.raise();
    box.activateWindow();
  }
  box.exec();
  const QMessageBox::StandardButton clicked = box.standardButton(box.clickedButton());
  for (const BoxButton& b : buttons) {
    if (b.button == clicked) return b.id;
  }
  // Reached when the box closed without one of the listed buttons being clicked.
  return platform::SafeDefaultAnswer(flags);
}

}  // namespace

int QtUiServices::MessageBox(HWND owner, std::u16string_view text, std::u16string_view caption, UINT flags) {
  const QString t = Q(text);
  const QString c = Q(caption);
  return OnQtThread([&] { return ShowBox(owner, t, c, flags); });
}

bool QtUiServices::PromptText(HWND owner, std::u16string_view prompt, std::u16string_view caption, bool password,
                              std::u16string& answer) {
  const QString p = Q(prompt);
  const QString c = Q(caption);
  const QString initial = Q(answer);
  QString result;
  const bool ok = OnQtThread([&] {
    bool accepted = false;
    result = QInputDialog::getText(OwnerWidget(owner), c, p, password ? QLineEdit::Password : QLineEdit::Normal,
                                   password ? QString() : initial, &accepted);
    return accepted;
  });
  // An accepted empty text counts as an answer; only cancelling leaves answer unchanged.
  if (ok) answer = U16(result);
  return ok;
}

bool QtUiServices::ChooseFile(HWND owner, bool save, std::u16string_view title, std::u16string_view filter,
                              std::string& path) {
  const QString t = Q(title);
  const QString f = Q(QtFileFilter(filter));
  // path is both the starting point and the result. decodeName and encodeName convert between the
  // file system's 8-bit names and QString.
  const QString start = QFile::decodeName(QByteArray::fromStdString(path));
  QString chosen;
  OnQtThread([&] {
    chosen = save ? QFileDialog::getSaveFileName(OwnerWidget(owner), t, start, f)
                  : QFileDialog::getOpenFileName(OwnerWidget(owner), t, start, f);
    // A dummy value, because OnQtThread has to have a result to store.
    return 0;
  });
  // Qt reports a cancelled dialog as an empty name.
  if (chosen.isEmpty()) return false;
  path = QFile::encodeName(chosen).toStdString();
  return true;
}

bool QtUiServices::ChooseFolder(HWND owner, std::u16string_view title, std::string& path) {
  const QString t = Q(title);
  const QString start = QFile::decodeName(QByteArray::fromStdString(path));
  QString chosen;
  OnQtThread([&] {
    chosen = QFileDialog::getExistingDirectory(OwnerWidget(owner), t, start);
    return 0;
  });
  if (chosen.isEmpty()) return false;
  path = QFile::encodeName(chosen).toStdString();
  return true;
}

// choice is filled only with kPrint, and why only with kFailed.
platform::PrintAnswer QtUiServices::ChoosePrinter(HWND owner, platform::PrinterChoice& choice, std::string& why) {
  return OnQtThread([&] {
    QPrinter printer(QPrinter::HighResolution);
    if (!printer.isValid() && QPrinterInfo::availablePrinterNames().isEmpty()) {
      // Without any printer the dialog can still print into a PDF file.
      printer.setOutputFormat(QPrinter::PdfFormat);
    }
    QPrintDialog dialog(&printer, OwnerWidget(owner));
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    printer.setCopyCount(1);
    if (dialog.exec() != QDialog::Accepted) return platform::PrintAnswer::kCancel;
    // Checked again, since the dialog may have switched to another printer.
    if (!printer.isValid()) {
      why = "the chosen printer is not valid";
      return platform::PrintAnswer::kFailed;
    }
    // Starts from a blank choice, so an outputFile from an earlier question does not survive when
    // a real printer is chosen.
    choice = platform::PrinterChoice{};
    choice.printerName = printer.printerName().toStdString();
    if (printer.outputFormat() == QPrinter::PdfFormat) {
      choice.outputFile = QFile::encodeName(printer.outputFileName()).toStdString();
    }
    choice.copies = 1;
    choice.landscape = printer.pageLayout().orientation() == QPageLayout::Landscape;
    return platform::PrintAnswer::kPrint;
  });
}

bool HasOperatorDisplay() {
  const QString name = QGuiApplication::platformName();
  // An empty platform name counts as no display.
  return !name.isEmpty() && name != QLatin1String("offscreen") && name != QLatin1String("minimal");
}

std::u16string QtFileFilter(std::u16string_view filter) {
  std::vector<std::u16string_view> parts;
  size_t start = 0;
  // The <= lets a trailing bar produce a last empty part: "Pictures|*.bmp;*.png|" gives three
  // parts.
  while (start <= filter.size()) {
    const size_t bar = filter.find(u'|', start);
    const size_t end = bar == std::u16string_view::npos ? filter.size() : bar;
    parts.push_back(filter.substr(start, end - start));
    if (bar == std::u16string_view::npos) break;
    start = bar + 1;
  }
  std::u16string out;
  // Goes by pairs, so a single part left over at the end is ignored.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    // "Text|*.txt||" splits into four parts, and its empty second pair is dropped here.
    if (parts[i].empty() && parts[i + 1].empty()) continue;
    if (!out.empty()) out += u";;";
    out += parts[i];
    // "Text (*.txt)" already contains "*.txt" and stays as it is. An empty pattern is found in
    // every name, so it adds no empty brackets.
    if (parts[i].find(parts[i + 1]) == std::u16string_view::npos) {
      std::u16string patterns(parts[i + 1]);
      for (char16_t& ch : patterns) {
        // Qt separates patterns with spaces, so "*.bmp;*.png" becomes "(*.bmp *.png)".
        if (ch == u';') ch = u' ';
      }
      out += u" (" + patterns + u")";
    }
  }
  return out;
}

}  // namespace shell
