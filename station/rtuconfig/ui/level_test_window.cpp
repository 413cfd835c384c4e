/*
 * Runs the modeless level test between two RTUs, typed as source and destination. Button clicks
 * and station messages, which come in through the window handle and Handle, end in the same Start
 * and Destroy. Start passes the handle to StartLevelTest, and the level comes back later as a
 * message carrying text. Destroy first withdraws the handle from the station's globals, then hides
 * the window and leaves deletion to the event loop. The closed_ flag makes that teardown happen
 * once and turns later messages away.
 */
#include "station/rtuconfig/ui/level_test_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/messages.h"
#include "station/core/station_globals.h"
#include "station/core/ui/station_windows.h"
#include "station/core/ui/ui_text_binding.h"
#include "station/core/ui_strings.h"
#include "station/rtuconfig/level_test_frames.h"
#include "station/rtuconfig/ui/ui_text.h"

namespace {

QString UiText(int slot) { return QString::fromUtf16(u_strings[slot]); }

template <typename W>
W* Named(W* widget, int id) {
  widget->setObjectName(QString::number(id));
  return widget;
}

}  // namespace

LevelTestWindow::LevelTestWindow(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("26006"));
  setModal(false);
  // Destroy schedules the deletion itself, so Qt must not delete the window on close as well.
  setAttribute(Qt::WA_DeleteOnClose, false);
  // The handler can be called after the widget is gone; the guarded pointer then reads null and
  // the message is answered with 0.
  QPointer<LevelTestWindow> self(this);
  hwnd_ = platform::CreateWindowHandle([self](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    return self.isNull() ? 0 : self->Handle(msg, w, l);
  });

  ui_text::BindWindowTitle(this, 7);
  auto* root = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  grid->addWidget(Named(ui_text::NewLabel(617, this), 31129), 0, 0);
  source_ = Named(new QLineEdit(this), 26002);
  source_->setMaxLength(4);
  grid->addWidget(source_, 0, 1);
  grid->addWidget(Named(ui_text::NewLabel(618, this), 31132), 0, 2);
  grid->addWidget(Named(ui_text::NewLabel(583, this), 31130), 1, 0);
  destination_ = Named(new QLineEdit(this), 26003);
  destination_->setMaxLength(4);
  grid->addWidget(destination_, 1, 1);
  grid->addWidget(Named(ui_text::NewLabel(7, this), 31131), 2, 0);
  result_ = Named(new QLineEdit(this), 26004);
  result_->setReadOnly(true);
  grid->addWidget(result_, 2, 1);
  root->addLayout(grid);
  auto* buttons = new QHBoxLayout;
  auto* start = Named(ui_text::NewButton(616, this), kLevelTestStart);
  auto* quit = Named(ui_text::NewButton(6, this), kLevelTestQuit);
  // Push buttons in a QDialog are auto-default, so without this Enter in an address field would
  // press one of them.
  start->setAutoDefault(false);
  quit->setAutoDefault(false);
  buttons->addWidget(start);
  buttons->addWidget(quit);
  root->addLayout(buttons);
  connect(start, &QPushButton::clicked, this, [this] { Start(); });
  connect(quit, &QPushButton::clicked, this, [this] { Destroy(); });

  // Published last, when the fields that Handle writes to exist.
  SetLevelTestWindowHandle(hwnd_);
  SetStationWindowHandle(StationWindow::kLevelTest, hwnd_);
}

LevelTestWindow::~LevelTestWindow() {
  Unregister();
  platform::DestroyWindowHandle(hwnd_);
}

// Clears a global only while it still holds this handle, so a window that registered later keeps
// its place. Both Destroy and the destructor call this; the second call returns at once.
void LevelTestWindow::Unregister() {
  if (closed_) return;
  closed_ = true;
  // Nobody reaches the window once it is closing.
  if (LevelTestWindowHandle() == hwnd_) SetLevelTestWindowHandle(nullptr);
  if (StationWindowHandle(StationWindow::kLevelTest) == hwnd_) SetStationWindowHandle(StationWindow::kLevelTest, nullptr);
  if (ActiveModelessWindow == hwnd_) ActiveModelessWindow = nullptr;
}

void LevelTestWindow::Start() {
  // Emptied before sending, so a level left from an earlier test cannot pass for the new answer.
  result_->clear();
  StartLevelTest(hwnd_, rtu_ui::U16(source_->text().left(4)), rtu_ui::U16(destination_->text().left(4)));
}

void LevelTestWindow::Destroy() {
  if (closed_) return;
  Unregister();
  hide();
  // Destroy can run inside the Quit button's own signal or inside Handle, so the object has to
  // survive until those calls return.
  deleteLater();
}

LRESULT LevelTestWindow::Handle(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (closed_) return 0;
  switch (msg) {
    case kLevelTestResultMessage:
      // lParam points to zero-terminated UTF-16 text. A null pointer leaves the field as it is,
      // yet the message still counts as handled.
      if (lParam != 0) result_->setText(QString::fromUtf16(reinterpret_cast<const char16_t*>(lParam)));
      return 1;
    case WM_COMMAND:
      if (wParam == kLevelTestStart) Start();
      if (wParam == kLevelTestQuit) Destroy();
      return 1;
    case WM_CLOSE:
      Destroy();
      return 1;
    default:
      return 0;
  }
}

void LevelTestWindow::showEvent(QShowEvent* event) {
  setWindowTitle(UiText(7));
  QDialog::showEvent(event);
}

void LevelTestWindow::closeEvent(QCloseEvent* event) {
  // The close is refused because Destroy does the hiding and deleting.
  event->ignore();
  Destroy();
}

void LevelTestWindow::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // Hiding the window changes its activation too; the closed_ check keeps a withdrawn handle from
  // being reported again.
  if (event->type() == QEvent::ActivationChange && !closed_) NoteModelessActivation(hwnd_, isActiveWindow());
}

// Escape does not close the window; Quit and the close box do.
void LevelTestWindow::reject() {}

void ShowLevelTestWindow(HWND) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* window = dynamic_cast<LevelTestWindow*>(w);
    // A window that is closing may still be listed until its deferred deletion, but it is hidden
    // and unregistered, so it is passed over and a new one is made.
    if (window != nullptr && window->isVisible() && StationWindowHandle(StationWindow::kLevelTest) == window->handle()) {
      window->raise();
      window->activateWindow();
      return;
    }
  }
  auto* window = new LevelTestWindow(nullptr);
  window->show();
}
