/*
 * Builds the main window's toolbar from a table, turns a click into a WM_COMMAND for the owner
 * window, and answers hide and is-hidden requests by command number. CreateMainToolbar first tears
 * down any earlier bar, then makes the images, adds the buttons and places the bar. The command is
 * stored as the action's data, which is how Handle finds the button again. g_toolbar tracks the
 * bar and ToolbarImageList its images; DestroyMainToolbar releases both.
 */
#include "station/shell/ui/toolbar.h"

#include <QAction>
#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <QToolBar>
#include <QToolButton>

#include "platform/messages.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui/station_icons.h"
#include "station/core/ui/widget_handle.h"
#include "station/core/ui_strings.h"

ToolbarImages* ToolbarImageList = nullptr;

namespace {

constexpr int kSeparatorWidth = 15;
constexpr int kImageSize = 32;

// The image field indexes ToolbarImages without a bounds check, so a new row also needs its
// picture in MakeImages.
struct ToolbarButton {
  int image;
  UINT command;
  int toolTipSlot;
};

// Left to right; each follows a 15-pixel separator.
constexpr ToolbarButton kButtons[] = {
    {0, 31, 14},       // Activate
    {1, 31197, 42},    // Cancel All
    {2, 138, 44},      // Send Plexnote
    {3, 30, 13},       // Map
    {4, 31198, 184},   // Poll All
    {5, 140, 20},      // RTU
    {6, 139, 19},      // System Setup
    {7, 31207, 21},    // Logout
    {8, 47, 23},       // Orvalent
    {9, 154, 16},      // VarnettAssist
    {10, 36160, 1206}, // Update Varnett Software
};

QString UiText(int slot) { return QString::fromUtf16(u_strings[slot]); }

// Ten images from the strip of bitmap 252, the update picture from bitmap 443.
ToolbarImages* MakeImages() {
  auto* list = new ToolbarImages;
  const QPixmap strip = StationBitmap(252);
  // Image i starts at x = i * 32, so image 3 covers x 96 to 127 of the strip.
  for (int i = 0; i < 10; ++i) list->images.emplace_back(strip.copy(i * kImageSize, 0, kImageSize, kImageSize));
  list->images.emplace_back(StationBitmap(443));
  return list;
}

class StationToolbar : public QToolBar {
 public:
  StationToolbar(QWidget* parent, HWND owner) : QToolBar(parent), owner_(owner) {
    setMovable(false);
    setFloatable(false);
    setIconSize(QSize(kImageSize, kImageSize));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setContextMenuPolicy(Qt::PreventContextMenu);
    handle_ = shell::CreateWidgetHandle(this);
  }

  ~StationToolbar() override { shell::DestroyWidgetHandle(handle_); }

  HWND handle() const { return handle_; }

  void AddButtons(const ToolbarImages& images) {
    for (const ToolbarButton& entry : kButtons) {
      auto* gap = new QWidget(this);
      gap->setFixedWidth(kSeparatorWidth);
      // The gap's action carries no data, so Handle passes over it and the gap stays when its
      // button is hidden.
      addWidget(gap);
      QAction* action = addAction(images.images[entry.image], QString());
      action->setData(entry.command);
      const UINT command = entry.command;
      connect(action, &QAction::triggered, this, [this, command] {
        SendMessage(owner_, WM_COMMAND, command, reinterpret_cast<LPARAM>(handle_));
      });
      // The tip is the UI text at the moment it shows, so a language file applies at once.
      if (QWidget* button = widgetForAction(action)) {
        button->setProperty("toolTipSlot", entry.toolTipSlot);
        button->installEventFilter(this);
      }
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ToolTip) {
      if (auto* button = qobject_cast<QToolButton*>(watched); button != nullptr && button->defaultAction()) {
        button->defaultAction()->setToolTip(UiText(button->property("toolTipSlot").toInt()));
      }
    }
    // The tip is replaced before the button sees the event, which then goes on to the button and
    // shows the new text.
    return QToolBar::eventFilter(watched, event);
  }

 public:
  // The station's requests to the control.
  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != TB_HIDEBUTTON && msg != TB_ISBUTTONHIDDEN) return 0;
    for (QAction* action : actions()) {
      if (action->data().isValid() && action->data().toUInt() == wParam) {
        if (msg == TB_ISBUTTONHIDDEN) return action->isVisible() ? 0 : 1;
        action->setVisible(lParam == 0);
        return 1;
      }
    }
    // No button has this command: it counts as hidden (1), while a hide request reports failure
    // (0).
    return msg == TB_ISBUTTONHIDDEN ? 1 : 0;
  }

 private:
  HWND owner_;
  HWND handle_ = nullptr;
};

// Clears itself when Qt deletes the bar along with its parent window, so DestroyMainToolbar cannot
// delete it a second time.
QPointer<StationToolbar> g_toolbar;

}  // namespace

HWND CreateMainToolbar(HWND parent) {
  // The earlier bar goes even when the parent turns out to have no widget and null is returned.
  DestroyMainToolbar();
  QWidget* parentWidget = shell::WidgetForHandle(parent);
  if (parentWidget == nullptr) return nullptr;

  auto* toolbar = new StationToolbar(parentWidget, parent);
  toolbar->hide();
  ToolbarImageList = MakeImages();
  toolbar->AddButtons(*ToolbarImageList);
  if (auto* mainWindow = qobject_cast<QMainWindow*>(parentWidget)) {
    mainWindow->addToolBar(Qt::TopToolBarArea, toolbar);
  } else {
    // A plain widget has no toolbar area, so the bar is laid across its top by hand, at the width
    // the parent has now.
    toolbar->setGeometry(0, 0, parentWidget->width(), toolbar->sizeHint().height());
  }
  toolbar->show();
  g_toolbar = toolbar;
  return toolbar->handle();
}

void DestroyMainToolbar() {
  if (!g_toolbar.isNull()) {
    // removeToolBar only takes the bar out of the window's layout; the delete below frees it, and
    // its destructor releases the handle.
    if (auto* mainWindow = qobject_cast<QMainWindow*>(g_toolbar->parentWidget())) mainWindow->removeToolBar(g_toolbar);
    delete g_toolbar.data();
  }
  g_toolbar = nullptr;
  MainToolbar = nullptr;
  delete ToolbarImageList;
  ToolbarImageList = nullptr;
}
