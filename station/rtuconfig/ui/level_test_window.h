// The SINAD window (dialog 26006): the level test between two RTUs. Modeless;
// its handle is the station's kLevelTest window and the level test's result
// window while it is open. "Start Test" (26000) sends the test, "Quit"
// (26001, also as WM_COMMAND from the main window) and WM_CLOSE destroy it;
// the level of the answering reply arrives in field 26004. Object names are
// the control ids. UI thread.
#pragma once

#include <QDialog>

#include "platform/win_types.h"

class QLineEdit;

inline constexpr int kLevelTestStart = 26000;
inline constexpr int kLevelTestQuit = 26001;

class LevelTestWindow : public QDialog {
 public:
  explicit LevelTestWindow(QWidget* parent = nullptr);
  ~LevelTestWindow() override;

  HWND handle() const { return hwnd_; }
  // The station's messages to the window.
  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void reject() override;

 private:
  void Start();
  void Destroy();
  void Unregister();

  HWND hwnd_ = nullptr;
  bool closed_ = false;
  QLineEdit* source_ = nullptr;
  QLineEdit* destination_ = nullptr;
  QLineEdit* result_ = nullptr;
};

// Shows the SINAD window, creating it when it is not open (main-menu command 90).
void ShowLevelTestWindow(HWND parent);
