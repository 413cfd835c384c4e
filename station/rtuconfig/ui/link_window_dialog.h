// A modal dialog that is one of the link's windows while it lives (the
// function-table and program windows): it owns a window handle whose
// messages go to Handle, publishes it as the link's window when it opens or
// reloads, and clears that once it finishes. UI thread.
#pragma once

#include <QDialog>

#include "platform/win_types.h"
#include "station/link/neighbour_services.h"

class LinkWindowDialog : public QDialog {
 public:
  LinkWindowDialog(LinkWindow window, QWidget* parent);
  ~LinkWindowDialog() override;

  HWND handle() const { return hwnd_; }
  // The station's messages to the window.
  virtual LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) = 0;

 protected:
  // "Quit": asks before the edits are dropped. The close box and Escape act so.
  virtual void Quit() = 0;
  void reject() override;
  // Publishes the handle as the link's window.
  void Publish();
  // Clears the link's window (once) and, with a result of 0 or more, closes
  // the dialog with it.
  void Finish(int result);
  bool finished() const { return finished_; }

  HWND hwnd_ = nullptr;

 private:
  LinkWindow window_;
  bool finished_ = false;
};
