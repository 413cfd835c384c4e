// The REST settings dialog (32196): every setting of the REST server and the
// REST client (station/api/rest_settings.h keeps what it edits), and the
// station's registration with the cloud service; and the registration dialog
// (375) where the security code the service sent is typed and validated.
// Register and Validate run their request on a worker thread: the dialog is
// busy (its controls disabled, its close refused) until the answer is posted
// back. Controls carry their identifiers as object names. UI thread.
#pragma once

#include <QDialog>
#include <functional>
#include <thread>

#include "platform/win_types.h"
#include "station/api/rest_settings.h"
#include "station/core/ui/quit_routed_dialog.h"

class QButtonGroup;
class QComboBox;

namespace rest_settings {
inline constexpr int kServer = 1361, kPortLabel = 1754, kPort = 1486, kRouteLabel = 36029, kRoute = 1483;
inline constexpr int kUserLabel = 1752, kUser = 1485, kPasswordLabel = 1753, kPassword = 1484, kSsl = 1363;
inline constexpr int kClient = 1362, kUrlLabel = 36030, kUrl = 1487, kClientUserLabel = 1755, kClientUser = 1489;
inline constexpr int kClientPasswordLabel = 1756, kClientPassword = 1490, kTokenMode = 1783, kBasicMode = 1784;
inline constexpr int kOssaryIdLabel = 36032, kOssaryId = 1491, kCodeLabel = 36031, kCode = 1488;
inline constexpr int kRegister = 1775, kLoggingLabel = 32089, kLogging = 1648, kSave = 1401, kQuit = 1211;
// Dialog 375.
inline constexpr int kMessage = 36036, kValidate = 1776;
}  // namespace rest_settings

// Runs a request off the UI thread and hands its status back on it.
class RestRequestRunner {
 public:
  explicit RestRequestRunner(QObject* owner) : owner_(owner) {}
  ~RestRequestRunner();  // waits for the request in flight
  RestRequestRunner(const RestRequestRunner&) = delete;
  RestRequestRunner& operator=(const RestRequestRunner&) = delete;

  // False while a request is in flight.
  bool Start(std::function<int32_t()> request, std::function<void(int32_t)> done);
  bool Busy() const { return busy_; }

 private:
  QObject* owner_;
  std::thread worker_;
  bool busy_ = false;
};

// What both dialogs share: controls by identifier, a window handle, Quit for
// Escape and the close box, and the request runner.
class RestDialog : public shell::QuitRoutedDialog {
 public:
  explicit RestDialog(QWidget* parent);
  ~RestDialog() override;

  template <typename T>
  T* Control(int id) const {
    return findChild<T*>(QString::number(id));
  }
  HWND Handle() const { return handle_; }
  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);
  bool Busy() const { return runner_.Busy(); }
  void Quit() override = 0;

 protected:
  HWND handle_ = nullptr;
  RestRequestRunner runner_{this};
};

class RestSettingsDialog : public RestDialog {
 public:
  explicit RestSettingsDialog(QWidget* parent = nullptr);

  // Save's failure mark: set by a check that stopped the last Save.
  bool SaveFailed() const { return failed_; }

  void Save(bool closing = true);
  void Register();
  void Quit() override;
  void ApplyMode();

 private:
  void Build();
  void Fill(const RestSettingsForm& form);
  RestSettingsForm Collected() const;
  void SetBusy(bool busy);
  void Registered(int32_t status);

  QComboBox* logging_ = nullptr;
  QButtonGroup* mode_ = nullptr;
  bool failed_ = false;
};

class SecurityCodeDialog : public RestDialog {
 public:
  explicit SecurityCodeDialog(QWidget* parent = nullptr);

  void Validate();
  void Quit() override;

 private:
  void Validated(int32_t status);
};

// True once Validate was pressed in this run of the program.
bool RestRegistrationValidated();

// Runs dialog 32196 modally over owner (System Setup's "Rest API").
void RestSettingsDialogProc(HWND owner);
void RunRestSettingsDialog(HWND owner);
// Runs dialog 375 modally over owner (the REST settings dialog).
void SecurityCodeDialogProc(HWND owner);
