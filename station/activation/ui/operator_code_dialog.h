// The operator-code dialog (3000): the current user's own password before an
// activation. A band along its foot is dark blue in Demo Mode and dark red
// otherwise, so that a live activation's question never looks like a drill.
#pragma once

#include <QDialog>
#include <cstdint>

#include "platform/win_types.h"

class QLineEdit;

class OperatorCodeDialog : public QDialog {
 public:
  OperatorCodeDialog(uint32_t demoMode, QWidget* parent = nullptr);

  // OK (1449): ends the dialog, accepted when the password is the user's.
  void Check();
  // After it ended: 0 accepted, 1 cancelled (Cancel 45, Escape, the close box), 2 wrong.
  int32_t Answer() const;
  QLineEdit* Password() const { return password_; }
  // The band's colour: RGB(0, 0, 128) in Demo Mode, RGB(128, 0, 0) otherwise.
  QColor BandColour() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  uint32_t demoMode_;
  QLineEdit* password_ = nullptr;
};

// Runs the dialog modally over parent: 0 accepted, 1 cancelled or closed, 2 wrong.
int32_t OperatorCodeDialogProc(HWND parent, uint32_t demoMode);
// Makes the activation ask through this dialog (SetOperatorCodeDialog).
void RegisterOperatorCodeDialog();
