/*
 * Shows the two RTU report windows, which share one dialog class and differ by its Kind, with a
 * published handle per kind so that a second request finds the open window. Messages to the window
 * procedures pass through Dispatch, which checks the handle, to Handle; menu commands then go to
 * the shared report menu code with hooks bound to the window. During a run the lines collect in
 * pending_ and move into the list when a slice or the run ends. Closing goes through the quit
 * command, which releases the handle and the report before the window is deleted.
 */
#include "station/logs/ui/rtu_reports.h"

#include <QCloseEvent>
#include <QColor>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <string>
#include <utility>
#include <vector>

#include "platform/messages.h"
#include "platform/text.h"
#include "station/core/report_menu.h"
#include "station/core/station_globals.h"
#include "station/core/ui/owner_drawn.h"
#include "station/core/ui/report_menu_bar.h"
#include "station/core/ui/station_windows.h"
#include "station/core/ui/ui_text_binding.h"
#include "station/core/ui/widget_handle.h"
#include "station/core/ui_strings.h"
#include "station/logs/rtu_reports.h"

HWND RtuParametersReportWindow = nullptr;
HWND RtuStatusReportWindow = nullptr;

namespace {

enum class Kind { kParameters, kStatus };

constexpr int kTextFromRtu = 368, kTextToRtu = 369;
constexpr int kTextParametersTitle = 406, kTextStatusTitle = 410;
constexpr int kTextGreenNormal = 408, kTextRedFault = 409;
// Flush stores each line's colour under this role and ColouredLines reads it back, so both must
// use the same one.
constexpr int kColourRole = Qt::UserRole;

// The length is passed along because a string view need not end in a null.
QString Q(std::u16string_view text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }
QString UiText(int slot) { return QString::fromUtf16(u_strings[slot]); }

// List 1152: each line in the colour stored with it.
class ColouredLines : public QStyledItemDelegate {
 public:
  explicit ColouredLines(QListWidget* list) : QStyledItemDelegate(list), list_(list) {}
  // Fills in the record that the shared owner-draw code expects, with the line's colour as its
  // item data. Selection is the one state passed on; focus and the rest are dropped.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    OwnerDrawRecord r;
    r.controlKind = ODT_LISTBOX;
    r.controlId = 1152;
    r.itemId = index.row();
    r.itemState = (option.state & QStyle::State_Selected) ? ODS_SELECTED : 0;
    r.control = list_;
    r.painter = painter;
    r.itemRect = option.rect;
    r.itemData = static_cast<uintptr_t>(index.data(kColourRole).toULongLong());
    DrawListItemText(list_, r);
  }

 private:
  QListWidget* list_;
};

class RtuReportWindow : public QDialog {
 public:
  RtuReportWindow(Kind kind, QWidget* parent) : QDialog(parent), kind_(kind) {
    setWindowFlags(Qt::Window | Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint);
    setModal(false);
    // The style sheets in Build select the dialog by this name (QDialog#101, QDialog#113), so a
    // changed name would lose the background.
    setObjectName(kind == Kind::kParameters ? QStringLiteral("101") : QStringLiteral("113"));
    // Must come before Build, which hands the handle to the report menu.
    hwnd_ = shell::CreateWidgetHandle(this);
    Build();
  }

  // Covers deletion by the owner without a Quit: Release still stops the report and clears the
  // published handle. It needs hwnd_, so the handle is destroyed last.
  ~RtuReportWindow() override {
    Release();
    shell::DestroyWidgetHandle(hwnd_);
  }

  HWND handle() const { return hwnd_; }

  // Once released, the window ignores messages still queued for it. A command's number is in the
  // low 16 bits of wParam. WM_CLOSE only posts the quit command, so the window is still open when
  // the call returns.
  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM) {
    if (closed_) return 0;
    switch (msg) {
      case WM_COMMAND: return HandleReportMenuCommand(static_cast<UINT>(wParam & 0xFFFF), Hooks()) ? 1 : 0;
      case WM_CLOSE: PostMessage(hwnd_, WM_COMMAND, kQuitReportCommand, 0); return 1;
      default: return 0;
    }
  }

 protected:
  void showEvent(QShowEvent* event) override {
    // Reads the title from the string table again at each show.
    setWindowTitle(UiText(Title()));
    QDialog::showEvent(event);
  }
  void closeEvent(QCloseEvent* event) override {
    // Ignoring the event keeps Qt from hiding the dialog itself; the posted quit command closes
    // it, so the report is stopped first.
    event->ignore();
    if (!closed_) PostMessage(hwnd_, WM_COMMAND, kQuitReportCommand, 0);
  }
  void changeEvent(QEvent* event) override {
    QDialog::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || closed_) return;
    if (isActiveWindow()) {
      ActiveModelessWindow = hwnd_;
    } else if (ActiveModelessWindow == hwnd_) {
      ActiveModelessWindow = nullptr;
    }
  }
  // Escape does not close a report window; Quit does.
  void reject() override {}

 private:
  int Title() const { return kind_ == Kind::kParameters ? kTextParametersTitle : kTextStatusTitle; }

  void Build() {
    ui_text::BindWindowTitle(this, Title());
    auto* layout = new QVBoxLayout(this);
    menu_ = report_ui::AddReportMenu(this, hwnd_);
    auto* range = new QGridLayout;
    auto label = [&](const char* id, int text, int column) {
      auto* l = new QLabel(this);
      ui_text::BindLabel(l, text);
      l->setObjectName(id);
      range->addWidget(l, 0, column);
    };
    auto edit = [&](const char* id, const QString& value, int column) {
      auto* e = new QLineEdit(value, this);
      e->setObjectName(id);
      // The parameters edits take longer text, but RangeValue reads just its first three
      // characters.
      if (kind_ == Kind::kStatus) e->setMaxLength(3);
      e->setMaximumWidth(60);
      range->addWidget(e, 0, column);
      return e;
    };
    label("458", kTextFromRtu, 0);
    const bool status = kind_ == Kind::kStatus;
    from_ = edit("1406", status ? QStringLiteral("001") : QStringLiteral("1"), 1);
    label("459", kTextToRtu, 2);
    // With three RTUs the status window starts at "003" and the parameters window at "3". The
    // count is read once, here, so a window that is merely brought to the front keeps its range.
    to_ = edit("1407", Q(platform::FormatW(status ? u"%03d" : u"%d", RtuCount)), 3);
    range->setColumnStretch(4, 1);
    layout->addLayout(range);
    list_ = new QListWidget(this);
    list_->setObjectName(status ? QStringLiteral("1152") : QStringLiteral("1023"));
    list_->setUniformItemSizes(true);
    list_->setFont(QFont(QStringLiteral("Monospace"), 9));
    list_->setMinimumSize(560, 420);
    if (status) {
      // The list is the delegate's parent and deletes it. The parameters list has no such delegate
      // and takes its single blue from the style sheet.
      list_->setItemDelegate(new ColouredLines(list_));
      setStyleSheet(QStringLiteral("QDialog#113 { background: palette(button); }"));
      auto* legend = new QGridLayout;
      auto key = [&](const char* id, int text, const char* colour, int column) {
        auto* l = new QLabel(this);
        ui_text::BindLabel(l, text);
        l->setObjectName(id);
        l->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
        legend->addWidget(l, 0, column);
      };
      key("36022", kTextGreenNormal, "rgb(73, 200, 6)", 0);
      key("36023", kTextRedFault, "rgb(255, 0, 0)", 1);
      legend->setColumnStretch(2, 1);
      layout->addWidget(list_, 1);
      layout->addLayout(legend);
    } else {
      setStyleSheet(QStringLiteral("QDialog#101 { background: white; }"));
      list_->setStyleSheet(QStringLiteral("QListWidget { color: rgb(0, 0, 255); background: white; }"));
      layout->addWidget(list_, 1);
    }
  }

  // The first three characters of an edit as a number.
  static uint32_t RangeValue(const QLineEdit* edit) {
    // "1234" is read as 123.
    const QString text = edit->text().left(3);
    // QString holds UTF-16, so its buffer can be viewed as char16_t without a copy; the local text
    // keeps that buffer alive during the call.
    return static_cast<uint32_t>(platform::ParseInt(std::u16string_view(
        reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()))));
  }

  ReportWindowHooks Hooks() {
    ReportWindowHooks h;
    h.window = hwnd_;
    const bool status = kind_ == Kind::kStatus;
    h.displayTarget = status ? ReportTarget::kStatusList : ReportTarget::kParametersList;
    h.exportSpec = status ? kRtuStatusExport : kRtuParametersExport;
    // The hooks may outlive the window. The QPointer turns null when the window is deleted, and
    // each hook then does nothing.
    QPointer<RtuReportWindow> self(this);
    h.clearList = [self] {
      if (self) self->list_->clear();
    };
    // The edits are read when the run is prepared, so the range typed last counts. A deleted
    // window yields an empty function.
    h.prepare = [self, status]() -> std::function<bool()> {
      if (!self) return {};
      const uint32_t from = RangeValue(self->from_), to = RangeValue(self->to_);
      return status ? RunRtuStatusReport(self->hwnd_, from, to) : RunRtuParametersReport(self->hwnd_, from, to);
    };
    // Only gathers the line, with its report colour already converted for drawing; Flush adds it
    // to the list.
    h.listSink = [self](std::u16string_view text, uint32_t colour) {
      if (self) self->pending_.emplace_back(Q(text), ReportLineColour(colour));
    };
    h.afterSlice = [self] {
      if (self) self->Flush();
    };
    h.setRunning = [self](bool running) {
      if (self) report_ui::EnableReportMenu(self->menu_, !running);
    };
    // Moves over any lines left since the last slice, whatever the outcome.
    h.finished = [self](ReportOutcome) {
      if (self) self->Flush();
    };
    h.close = [self] {
      if (self) self->Quit();
    };
    return h;
  }

  // The lines gathered during a slice go into the list in one batch.
  void Flush() {
    if (pending_.empty()) return;
    // Repainting is held back so that a batch costs one repaint instead of one per line.
    list_->setUpdatesEnabled(false);
    for (auto& [text, colour] : pending_) {
      auto* item = new QListWidgetItem(text);
      item->setData(kColourRole, static_cast<qulonglong>(colour));
      list_->addItem(item);
    }
    list_->setUpdatesEnabled(true);
    pending_.clear();
  }

  // Runs once, from Quit or the destructor. closed_ is set before StopReport so that messages
  // arriving meanwhile are dropped. The shared handles are cleared only if they still name this
  // window; after that, Show makes a new window instead of raising this one.
  void Release() {
    if (closed_) return;
    closed_ = true;
    StopReport(hwnd_);
    HWND& published = kind_ == Kind::kParameters ? RtuParametersReportWindow : RtuStatusReportWindow;
    if (published == hwnd_) published = nullptr;
    if (ActiveModelessWindow == hwnd_) ActiveModelessWindow = nullptr;
  }

  // Called from a hook while Handle may still be running on this object, so deletion waits for the
  // event loop.
  void Quit() {
    Release();
    hide();
    deleteLater();
  }

  Kind kind_;
  HWND hwnd_ = nullptr;
  bool closed_ = false;
  QMenuBar* menu_ = nullptr;
  QLineEdit* from_ = nullptr;
  QLineEdit* to_ = nullptr;
  QListWidget* list_ = nullptr;
  std::vector<std::pair<QString, uint32_t>> pending_;
};

// Gives null when the handle has no widget or its widget is of another class.
RtuReportWindow* OpenWindow(HWND handle) {
  return dynamic_cast<RtuReportWindow*>(shell::WidgetForHandle(handle));
}

void Show(Kind kind, HWND parent) {
  HWND& published = kind == Kind::kParameters ? RtuParametersReportWindow : RtuStatusReportWindow;
  if (RtuReportWindow* open = published != nullptr ? OpenWindow(published) : nullptr) {
    open->show();
    open->raise();
    open->activateWindow();
    return;
  }
  QWidget* owner = parent != nullptr ? shell::WidgetForHandle(parent) : nullptr;
  auto* window = new RtuReportWindow(kind, owner);
  // Published before the window is shown, so that Dispatch accepts messages sent to it during the
  // show.
  published = window->handle();
  window->show();
}

// A null handle is rejected separately, because it would equal the published handle while the
// window is closed.
LRESULT Dispatch(HWND published, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (hwnd == nullptr || hwnd != published) return 0;
  RtuReportWindow* window = OpenWindow(hwnd);
  return window != nullptr ? window->Handle(msg, wParam, lParam) : 0;
}

}  // namespace

void ShowRtuParametersReport(HWND parent) { Show(Kind::kParameters, parent); }
void ShowRtuStatusReport(HWND parent) { Show(Kind::kStatus, parent); }

LRESULT RtuParametersReportProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return Dispatch(RtuParametersReportWindow, hwnd, msg, wParam, lParam);
}

LRESULT RtuStatusReportProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return Dispatch(RtuStatusReportWindow, hwnd, msg, wParam, lParam);
}
