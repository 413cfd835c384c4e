/*
 * Draws the main window's status bar and answers the requests sent to its handle. Text, icons and
 * edges come in as messages through Handle, which stores them and schedules a repaint; paintEvent
 * and mouseReleaseEvent both take a part's place from PartSpan, so drawing and clicking agree. One
 * bar exists at a time, held by g_statusBar, with its handle in MainStatusBar. Creation and
 * resizing both derive the edges from the parent's width.
 */
#include "station/shell/ui/status_bar.h"

#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui/station_icons.h"
#include "station/core/ui/widget_handle.h"
#include "station/core/ui_strings.h"

namespace {

// Matches the low byte that SB_SETTEXTW takes as part number, 0 to 255, and sizes the text and
// icon arrays.
constexpr int kMaxParts = 256;
constexpr int kIconSize = 16;
constexpr int kTextUnlimited = 38;

class StationStatusBar : public QStatusBar {
 public:
  StationStatusBar(QWidget* parent, HWND owner) : QStatusBar(parent), owner_(owner) {
    setSizeGripEnabled(true);
    // A font 16 pixels high gives 24; one of 12 would give 20 and is raised to 22.
    setMinimumHeight(std::max(22, fontMetrics().height() + 8));
    handle_ = shell::CreateWidgetHandle(this);
  }

  ~StationStatusBar() override { shell::DestroyWidgetHandle(handle_); }

  HWND handle() const { return handle_; }

  // The left and right edges of a part in pixels.
  std::pair<int, int> PartSpan(size_t part) const {
    // A negative edge reaches to the bar's right end. With edges 100, 200, -1 and a width of 700,
    // part 2 spans 200 to 700; at a width of 150 its right end would fall left of its start, so
    // the span becomes empty at 200.
    const int left = part == 0 ? 0 : std::max(0, static_cast<int>(edges_[part - 1]));
    const int right = edges_[part] < 0 ? width() : std::min(width(), static_cast<int>(edges_[part]));
    return {left, std::max(left, right)};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    for (size_t part = 0; part < edges_.size(); ++part) {
      const auto [left, right] = PartSpan(part);
      const QRect rect(left, 0, right - left, height());
      QStyleOption option;
      option.initFrom(this);
      option.rect = rect.adjusted(0, 1, -2, -1);
      style()->drawPrimitive(QStyle::PE_FrameStatusBarItem, &option, &painter, this);
      // With an icon the text starts 3 + 16 + 3 = 22 pixels into the part, without one 3 pixels.
      int textLeft = rect.left() + 3;
      const QPixmap icon = StationIconPixmap(icons_[part], kIconSize);
      if (!icon.isNull()) {
        painter.drawPixmap(textLeft, rect.top() + (rect.height() - kIconSize) / 2, icon);
        textLeft += kIconSize + 3;
      }
      const QRect textRect(textLeft, rect.top(), std::max(0, rect.right() - 2 - textLeft), rect.height());
      painter.setPen(palette().color(QPalette::WindowText));
      painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       QString::fromUtf16(texts_[part].data(), static_cast<qsizetype>(texts_[part].size())));
    }
  }

  void resizeEvent(QResizeEvent* event) override {
    QStatusBar::resizeEvent(event);
    // The parts follow the client width of the window the bar belongs to.
    if (parentWidget() != nullptr) SetParts(StatusBarPartEdges(static_cast<uint16_t>(parentWidget()->width())));
  }

  void mouseReleaseEvent(QMouseEvent* event) override {
    QStatusBar::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const int x = static_cast<int>(event->position().x());
    for (size_t part = 0; part < edges_.size(); ++part) {
      const auto [left, right] = PartSpan(part);
      // The right edge is exclusive: with edges 100, 200, 300 a click at x 200 belongs to part 2,
      // not part 1.
      if (x >= left && x < right) {
        const StatusBarNotify notify{handle_, kStatusBarId, NM_CLICK, static_cast<uint32_t>(part)};
        // The notification lives on this stack, so the receiver has to copy what it wants to keep.
        SendMessage(owner_, WM_NOTIFY, kStatusBarId, reinterpret_cast<LPARAM>(&notify));
        return;
      }
    }
  }

 public:
  // The station's requests to the control.
  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
      case SB_SETPARTS: {
        const auto count = static_cast<size_t>(wParam);
        // Refusing zero keeps at least one part, and the upper limit keeps part numbers inside
        // texts_ and icons_.
        if (count == 0 || count > kMaxParts || lParam == 0) return FALSE;
        const auto* edges = reinterpret_cast<const int32_t*>(lParam);
        edges_.assign(edges, edges + count);
        update();
        return TRUE;
      }
      case SB_GETPARTS: {
        // The result is the full count even if the caller's array is shorter: room for 3 of seven
        // parts gets 3 edges and the answer 7.
        if (lParam != 0) {
          auto* out = reinterpret_cast<int32_t*>(lParam);
          std::copy_n(edges_.begin(), std::min(static_cast<size_t>(wParam), edges_.size()), out);
        }
        return static_cast<LRESULT>(edges_.size());
      }
      case SB_SETTEXTW: {
        // Higher bits are dropped, so 0x0102 names part 2. Null text empties the part.
        const size_t part = wParam & 0xFF;
        if (part >= edges_.size()) return FALSE;
        texts_[part] = lParam != 0 ? reinterpret_cast<const char16_t*>(lParam) : u"";
        update();
        return TRUE;
      }
      case SB_GETTEXTLENGTHW:
        return wParam < edges_.size() ? static_cast<LRESULT>(texts_[wParam].size()) : 0;
      case SB_GETTEXTW: {
        if (wParam >= edges_.size()) return 0;
        // Unlike Win32, lParam points to a std::u16string and not to a character buffer; null asks
        // for the length alone.
        if (lParam != 0) *reinterpret_cast<std::u16string*>(lParam) = texts_[wParam];
        return static_cast<LRESULT>(texts_[wParam].size());
      }
      case SB_SETICON: {
        if (wParam >= edges_.size()) return FALSE;
        icons_[wParam] = static_cast<int>(lParam);
        update();
        return TRUE;
      }
      case SB_GETICON:
        return wParam < edges_.size() ? icons_[wParam] : 0;
      default:
        return 0;
    }
  }

 private:
  template <size_t N>
  void SetParts(const std::array<int32_t, N>& edges) {
    edges_.assign(edges.begin(), edges.end());
    update();
  }

  HWND owner_;
  HWND handle_ = nullptr;
  std::vector<int32_t> edges_{-1};  // one part until the parts are set
  std::u16string texts_[kMaxParts];
  int icons_[kMaxParts] = {};
};

// Turns null by itself when Qt deletes the bar together with its parent, so DestroyMainStatusBar
// does not delete it twice.
QPointer<StationStatusBar> g_statusBar;

}  // namespace

HWND CreateMainStatusBar(HWND parent) {
  // Runs before the parent is looked up, so a failed call also leaves no bar and a null
  // MainStatusBar.
  DestroyMainStatusBar();
  QWidget* parentWidget = shell::WidgetForHandle(parent);
  if (parentWidget == nullptr) return nullptr;

  auto* bar = new StationStatusBar(parentWidget, parent);
  g_statusBar = bar;
  MainStatusBar = bar->handle();
  // Part 0 exists from the start, but the icon of part 1 would be refused before SetStatusBarParts
  // has run.
  SendMessage(MainStatusBar, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(u_strings[kTextUnlimited]));
  SetStatusBarParts(MainStatusBar, static_cast<uint16_t>(parentWidget->width()));
  SendMessage(MainStatusBar, SB_SETICON, 0, kIconUser);
  SendMessage(MainStatusBar, SB_SETICON, 1, kIconLinkActivity);
  if (auto* mainWindow = qobject_cast<QMainWindow*>(parentWidget)) {
    mainWindow->setStatusBar(bar);
  } else {
    bar->setGeometry(0, parentWidget->height() - bar->minimumHeight(), parentWidget->width(), bar->minimumHeight());
  }
  bar->show();
  return MainStatusBar;
}

void DestroyMainStatusBar() {
  // The main window's layout lets go of a status bar that is deleted.
  if (!g_statusBar.isNull()) delete g_statusBar.data();
  g_statusBar = nullptr;
  MainStatusBar = nullptr;
}

void SetStatusBarParts(HWND statusBar, uint16_t clientWidth) {
  const std::array<int32_t, kStatusBarParts> edges = StatusBarPartEdges(clientWidth);
  SendMessage(statusBar, SB_SETPARTS, kStatusBarParts, reinterpret_cast<LPARAM>(edges.data()));
}
