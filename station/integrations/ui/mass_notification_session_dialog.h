// The session dialog (175, "Communicating with Plexnote"): runs one
// mass-notification session (station/integrations/mass_notification_session.h)
// modally. Qt's loop keeps the station's messages and timers going, so the
// library's notifications and the session's tick reach the session while the
// dialog waits. UI thread.
#pragma once

#include <QDialog>

#include "platform/win_types.h"
#include "station/core/mass_notification_request.h"

class MassNotificationSessionDialog : public QDialog {
 public:
  explicit MassNotificationSessionDialog(QWidget* parent = nullptr);
  ~MassNotificationSessionDialog() override;

  HWND Handle() const { return handle_; }
  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);
  // The session's opening, then the modal run; the session's result.
  int32_t Run(MassNotificationRequest* request);

 protected:
  void showEvent(QShowEvent* event) override;
  void reject() override;  // Escape and the close box: the session's closing

 private:
  HWND handle_ = nullptr;
  bool ended_ = false;
  int32_t result_ = 0;
};

// Runs dialog 175 modally over owner with the request: the session's result.
int32_t MassNotificationSessionDialogProc(HWND owner, MassNotificationRequest* request);
// Sets the session runner of station/core and the session's focuser (start-up).
void RegisterMassNotificationSessionDialog();
