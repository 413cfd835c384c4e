/*
 * Ties a dialog's lifetime to its window handle and its place as a link window, leaving message
 * handling and the quit question to subclasses.
 */
#include "station/rtuconfig/ui/link_window_dialog.h"

#include <QPointer>

#include "platform/messages.h"

LinkWindowDialog::LinkWindowDialog(LinkWindow window, QWidget* parent) : QDialog(parent), window_(window) {
  QPointer<LinkWindowDialog> self(this);
  hwnd_ = platform::CreateWindowHandle([self](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    return self.isNull() ? 0 : self->Handle(msg, w, l);
  });
}

LinkWindowDialog::~LinkWindowDialog() {
  // A negative result only withdraws the handle; done is not called on a dialog being destroyed.
  Finish(-1);
  platform::DestroyWindowHandle(hwnd_);
}

void LinkWindowDialog::Publish() { SetLinkWindowHandle(window_, hwnd_); }

void LinkWindowDialog::Finish(int result) {
  if (!finished_) {
    finished_ = true;
    if (LinkWindowHandle(window_) == hwnd_) SetLinkWindowHandle(window_, nullptr);
  }
  if (result >= 0) done(result);
}

// Until Finish has run, closing is only a request that Quit decides.
void LinkWindowDialog::reject() {
  if (!finished_) {
    Quit();
    return;
  }
  QDialog::reject();
}
