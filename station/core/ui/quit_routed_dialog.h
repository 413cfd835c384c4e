// A setup dialog whose Escape key and close box do what its Quit button does:
// each dialog's Quit asks "Changes will not be saved" or saves, as it must, so
// neither closes the dialog behind Quit's back.
#pragma once

#include <QCloseEvent>
#include <QDialog>

namespace shell {

class QuitRoutedDialog : public QDialog {
 public:
  using QDialog::QDialog;

  void reject() override { Quit(); }  // Escape

 protected:
  virtual void Quit() = 0;
  void closeEvent(QCloseEvent* event) override {  // the close box
    event->ignore();
    Quit();
  }
};

}  // namespace shell
