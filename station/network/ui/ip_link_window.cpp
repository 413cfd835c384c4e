/*
 * Gives an IP link its visible window, while the decisions stay with the link's own window
 * procedure. The button and the activation of the frame are turned into messages to the link's
 * handle, and the IpLinkView calls change the widgets in return. The constructor registers the
 * frame under that handle, and the destructor takes the registrations back before it deletes the
 * frame.
 */
#include "station/network/ui/ip_link_window.h"

#include <QEvent>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui/station_windows.h"

namespace {

// The window itself: its activation goes to the procedure as WM_ACTIVATE.
class LinkFrame final : public QWidget {
 public:
  LinkFrame(QWidget* owner, HWND link) : QWidget(owner, Qt::Window), link_(link) {}

 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::WindowActivate) SendMessage(link_, kIpLinkActivate, 1, 0);
    if (e->type() == QEvent::WindowDeactivate) SendMessage(link_, kIpLinkActivate, 0, 0);
    return QWidget::event(e);
  }

 private:
  HWND link_;
};

class IpLinkWidget final : public IpLinkView {
 public:
  IpLinkWidget(HWND parent, HWND link, uint32_t index) : link_(link), index_(index) {
    QWidget* owner = shell::WidgetForHandle(parent);
    widget_ = new LinkFrame(owner, link);
    widget_->setWindowTitle(QStringLiteral("Ferralin Connection"));
    // Closing the frame must not delete it, because the view keeps using widget_ and deletes it in
    // its destructor.
    widget_->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(widget_);
    list_ = new QListWidget(widget_);
    list_->setObjectName(QStringLiteral("traffic1042"));
    button_ = new QPushButton(widget_);
    button_->setObjectName(QStringLiteral("sendAudio1423"));
    layout->addWidget(list_);
    layout->addWidget(button_);
    widget_->resize(220, 260);
    QObject::connect(button_, &QPushButton::clicked,
                     [link] { SendMessage(link, WM_COMMAND, kIpLinkSendAudioButton, 0); });
    shell::RegisterWidgetHandle(link, widget_);
    // Station window entries exist for links 0 and 1 here; a link with a higher index is reachable
    // through its handle alone.
    if (index_ < 2) SetStationWindowHandle(index_ == 0 ? StationWindow::kIpLink1 : StationWindow::kIpLink2, link);
  }
  ~IpLinkWidget() override {
    if (index_ < 2) {
      const StationWindow w = index_ == 0 ? StationWindow::kIpLink1 : StationWindow::kIpLink2;
      // The entry is cleared only while it still names this link, so the handle of a newer window
      // is not wiped out.
      if (StationWindowHandle(w) == link_) SetStationWindowHandle(w, nullptr);
    }
    if (ActiveModelessWindow == link_) ActiveModelessWindow = nullptr;
    // Unregistered before the delete, so that a lookup by handle cannot return a destroyed widget.
    shell::RegisterWidgetHandle(link_, nullptr);
    delete widget_;
  }

  void SetTitle(const std::u16string& title) override { widget_->setWindowTitle(QString::fromStdU16String(title)); }
  void SetButtonText(const std::u16string& text) override { button_->setText(QString::fromStdU16String(text)); }
  void SetPosition(int x, int y) override { widget_->move(x, y); }
  void SetShown(bool shown) override {
    if (shown) {
      // The procedure is told before the frame appears. Hiding sends no such message.
      SendMessage(link_, kIpLinkShowWindow, 1, 0);
      widget_->show();
    } else {
      widget_->hide();
    }
  }
  void SetEnabled(bool enabled) override { widget_->setEnabled(enabled); }
  void SetActive(bool active) override {
    if (active) {
      ActiveModelessWindow = link_;
    } else if (ActiveModelessWindow == link_) {
      ActiveModelessWindow = nullptr;
    }
  }
  void FocusMainWindow() override {
    if (QWidget* main = widget_->parentWidget()) main->activateWindow();
  }
  // Adds just the newest line, so it has to be called once for each line. With 1,000 lines kept
  // and 1,000 rows shown, the new row makes 1,001 and the loop after it drops the oldest. When the
  // lines have been emptied, the first loop removes every row.
  void TrafficChanged() override {
    const auto& lines = IpLinkTrafficLines(index_);
    // The list follows the link's lines: the first goes once it holds more than 1,000.
    while (list_->count() > 0 && static_cast<size_t>(list_->count()) >= lines.size() + 1) delete list_->takeItem(0);
    if (!lines.empty()) list_->addItem(QString::fromStdU16String(lines.back()));
    while (static_cast<size_t>(list_->count()) > lines.size()) delete list_->takeItem(0);
    // Keeps the newest line current and in view; for an empty list this is row -1, which means no
    // current row.
    list_->setCurrentRow(list_->count() - 1);
  }

  QWidget* widget() const { return widget_; }

 private:
  HWND link_;
  uint32_t index_;
  QWidget* widget_ = nullptr;
  QListWidget* list_ = nullptr;
  QPushButton* button_ = nullptr;
};

}  // namespace

// Nothing here keeps the pointer, so the receiver has to delete the view, and that also removes
// the window and its registrations.
IpLinkView* CreateIpLinkView(HWND parent, HWND link, uint32_t index) { return new IpLinkWidget(parent, link, index); }
