/*
 * Shows a small modal box while a mass-notification session runs and returns the session's result.
 * Messages for the box's handle are passed on to the session, and so are requests to close, so it
 * is the session that ends the box through the callback given in Run. That callback can come
 * before the box is shown, while it is open, or during the forced close after it.
 */
#include "station/integrations/ui/mass_notification_session_dialog.h"

#include <QHBoxLayout>
#include <QLabel>

#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui/station_icons.h"
#include "station/core/ui/widget_handle.h"
#include "station/integrations/mass_notification_session.h"

namespace {

constexpr char16_t kCaption[] = u"Communicating with Plexnote";

void FocusSession(HWND window) {
  if (QWidget* w = shell::WidgetForHandle(window)) {
    w->raise();
    w->activateWindow();
  }
}

}  // namespace

MassNotificationSessionDialog::MassNotificationSessionDialog(QWidget* parent) : QDialog(parent) {
  handle_ = shell::CreateWidgetHandle(this);
  setObjectName("175");
  setModal(true);
  setWindowIcon(StationIcon(174));
  auto* layout = new QHBoxLayout(this);
  auto* icon = new QLabel(this);
  icon->setObjectName("400");
  icon->setPixmap(StationIconPixmap(400, 32));
  layout->addWidget(icon);
  auto* text = new QLabel(QString::fromUtf16(kCaption), this);
  layout->addWidget(text);
}

MassNotificationSessionDialog::~MassNotificationSessionDialog() {
  // The session knows this window by its handle, so it is told before the handle goes.
  MassNotificationSessionMessage(handle_, WM_DESTROY, 0, 0);
  shell::DestroyWidgetHandle(handle_);
}

LRESULT MassNotificationSessionDialog::Handle(UINT msg, WPARAM wParam, LPARAM lParam) {
  return MassNotificationSessionMessage(handle_, msg, wParam, lParam);
}

int32_t MassNotificationSessionDialog::Run(MassNotificationRequest* request) {
  const bool begun = BeginMassNotificationSession(handle_, request, [this](int32_t result) {
    ended_ = true;
    result_ = result;
    // If the session ends while it is still being started, the box is not visible yet; only the
    // flags are set, and Run then skips exec().
    if (isVisible()) done(0);
  });
  if (!begun) return -1;  // another session runs
  if (!ended_) exec();
  // The dialog was closed without the session's closing (its window goes):
  // the session is closed here, logged off.
  if (!ended_) MassNotificationSessionMessage(handle_, WM_CLOSE, 0, 0);
  return result_;
}

void MassNotificationSessionDialog::showEvent(QShowEvent* event) {
  setWindowTitle(QString::fromUtf16(kCaption));
  QDialog::showEvent(event);
}

// Does not call QDialog::reject(): the box stays up until the session answers WM_CLOSE by ending.
void MassNotificationSessionDialog::reject() { MassNotificationSessionMessage(handle_, WM_CLOSE, 0, 0); }

int32_t MassNotificationSessionDialogProc(HWND owner, MassNotificationRequest* request) {
  MassNotificationSessionDialog dialog(shell::WidgetForHandle(owner));
  return dialog.Run(request);
}

void RegisterMassNotificationSessionDialog() {
  SetMassNotificationSessionRunner(&MassNotificationSessionDialogProc);
  SetMassNotificationSessionFocuser(&FocusSession);
}
