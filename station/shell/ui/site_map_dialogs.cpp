/*
 * Builds the map window's dialogs for adding a site, deleting sites and choosing the dot size, and
 * the colour legend. The first three are modal, live on the stack of their Run function and pass
 * the user's choice to the SiteMapWindow, which does the work. The legend is modeless and held in
 * g_legend, one at a time. It owns a window handle through which its timer and command messages
 * arrive, and deletes itself after Quit.
 */
#include "station/shell/ui/site_map_dialogs.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/messages.h"
#include "platform/ui_services.h"
#include "station/core/ui/owner_drawn.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui/station_windows.h"
#include "station/core/ui/ui_text_binding.h"
#include "station/core/ui_strings.h"
#include "station/shell/ui/site_map.h"
#include "station/shell/ui/site_map_window.h"

namespace {

constexpr int kTextQuit = 6;
constexpr int kTextOk = 115;
constexpr int kTextCancel = 141;
constexpr int kTextSiteNumber = 166;
constexpr int kTextDeleteSite = 181;
constexpr int kTextLegend = 182;
constexpr int kTextAdd = 189;
constexpr int kTextAddSite = 190;
constexpr int kTextSingleSite = 192;
constexpr int kTextAllSites = 193;
constexpr int kTextLegendHint = 195;
constexpr int kTextDotSizeHint = 203;
constexpr int kTextDotSizeTitle = 204;

constexpr UINT_PTR kLegendTimer = 1;
constexpr UINT kLegendQuit = 1073;

QString UiText(int slot) { return QString::fromUtf16(u_strings[slot]); }
// QString already holds UTF-16 and size() counts its code units, so this is a plain copy without
// conversion.
std::u16string FromQt(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

// Becomes null by itself when the legend is destroyed, for example along with its parent, so the
// functions below never meet a stale pointer.
QPointer<MapLegendWindow> g_legend;

struct LegendRow {
  MapRgb colour;
  int slot;
};
// The order matters: paintEvent draws row i from entry i and blinks rows 3 to 5 by index. Green
// and light red appear twice, once steady and once blinking.
constexpr LegendRow kLegendRows[9] = {
    {kDotBlue, 196},  {kDotGreen, 197},   {kDotLightRed, 198}, {kDotGreen, 199}, {kDotLightRed, 200},
    {kDotYellow, 201}, {kDotMagenta, 202}, {kDotBlack, 1063},   {kDotGrey, 1122},
};

QPushButton* MakeButton(QWidget* parent, int id, int slot) {
  QPushButton* b = ui_text::NewButton(slot, parent);
  // The command id serves as the object name, so a button can be looked up by its number.
  b->setObjectName(QString::number(id));
  return b;
}

}  // namespace

// ---- Add Site -----------------------------------------------------------------------

AddSiteDialog::AddSiteDialog(SiteMapWindow* window, int x, int y)
    : QDialog(window), window_(window), x_(x), y_(y), number_(new QLineEdit(this)) {
  setWindowTitle(UiText(kTextAddSite));
  number_->setMaxLength(3);
  number_->setObjectName(QStringLiteral("1063"));
  auto* add = MakeButton(this, IDOK, kTextAdd);
  auto* cancel = MakeButton(this, IDCANCEL, kTextCancel);
  add->setDefault(true);
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(UiText(kTextSiteNumber), this));
  row->addWidget(number_);
  layout->addLayout(row);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(add);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(add, &QPushButton::clicked, this, &AddSiteDialog::Add);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void AddSiteDialog::Add() {
  // The dialog closes only when the window took the number; otherwise it stays open for another
  // try.
  if (window_->AddSite(FromQt(number_->text()), x_, y_)) accept();
}

void RunAddSiteDialog(SiteMapWindow* window, int x, int y) {
  AddSiteDialog dialog(window, x, y);
  // exec returns after the dialog has closed, so the dialog can live on the stack.
  dialog.exec();
}

// ---- Delete Site -------------------------------------------------------------------------

DeleteSiteDialog::DeleteSiteDialog(SiteMapWindow* window)
    : QDialog(window), window_(window), number_(new QLineEdit(this)) {
  setWindowTitle(UiText(kTextDeleteSite));
  number_->setMaxLength(4);
  number_->setObjectName(QStringLiteral("1063"));
  auto* single = MakeButton(this, IDOK, kTextSingleSite);
  auto* all = MakeButton(this, 1065, kTextAllSites);
  auto* quit = MakeButton(this, IDCANCEL, kTextQuit);
  single->setDefault(true);  // Enter deletes the single site
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(UiText(kTextSiteNumber), this));
  row->addWidget(number_);
  layout->addLayout(row);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(single);
  buttons->addWidget(all);
  buttons->addWidget(quit);
  layout->addLayout(buttons);
  connect(single, &QPushButton::clicked, this, &DeleteSiteDialog::SingleSite);
  connect(all, &QPushButton::clicked, this, &DeleteSiteDialog::AllSites);
  connect(quit, &QPushButton::clicked, this, &QDialog::reject);
}

void DeleteSiteDialog::SingleSite() {
  if (window_->DeleteSite(FromQt(number_->text()))) accept();
}

// Unlike SingleSite this leaves the dialog open, whatever the window did.
void DeleteSiteDialog::AllSites() { window_->DeleteAllSites(); }

void RunDeleteSiteDialog(SiteMapWindow* window) {
  DeleteSiteDialog dialog(window);
  dialog.exec();
}

// ---- Set Siren Dot Size -------------------------------------------------------------------

DotSizeDialog::DotSizeDialog(SiteMapWindow* window, uint8_t currentSize) : QDialog(window), window_(window) {
  setWindowTitle(UiText(kTextDotSizeTitle));
  // Fixed, because the buttons here and the dots in paintEvent stand at absolute positions.
  setFixedSize(320, 500);
  setAutoFillBackground(true);
  // Sizes 0 to 3 check the button of radius 14; a size above 14 matches none, and the dialog opens
  // with nothing checked.
  const int checked = DotSizeButton(currentSize);
  for (int i = 0; i < 11; ++i) {
    const int r = 4 + i;
    auto* b = new QRadioButton(QString::number(r), this);
    b->setObjectName(QString::number(kFirstDotSizeButton + i));
    // 39 * r - 128 is the centre of the sample dot in paintEvent, 28 for radius 4 and 418 for
    // radius 14; the further 10 lifts the button's top edge above that line. Change both places
    // together.
    b->move(70, 39 * r - 128 - 10);
    b->setChecked(kFirstDotSizeButton + i == checked);
    buttons_[i] = b;
  }
  auto* hint = new QLabel(UiText(kTextDotSizeHint), this);
  hint->setWordWrap(true);
  hint->setGeometry(130, 20, 180, 120);
  auto* save = MakeButton(this, IDOK, kTextOk);
  auto* cancel = MakeButton(this, IDCANCEL, kTextQuit);
  save->setGeometry(150, 400, 70, 28);
  cancel->setGeometry(230, 400, 70, 28);
  connect(save, &QPushButton::clicked, this, &DotSizeDialog::Save);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Id 1305 gives buttons_[4], the button of radius 8. Ids outside the range give null, so the array
// is not overrun.
QRadioButton* DotSizeDialog::Button(int id) const {
  return id >= kFirstDotSizeButton && id <= kLastDotSizeButton ? buttons_[id - kFirstDotSizeButton] : nullptr;
}

void DotSizeDialog::Save() {
  // Stays -1 when no button is checked, and the window is given that -1.
  int index = -1;
  for (int i = 0; i < 11 && index < 0; ++i) {
    if (buttons_[i]->isChecked()) index = i;
  }
  window_->SaveDotSize(index);
  accept();
}

void DotSizeDialog::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  QPainter p(this);
  for (int r = 4; r <= 14; ++r) {
    const int x = 30;
    const int y = 39 * r - 128;
    p.setPen(QPen(QColor(0, 0, 255), 2));
    p.setBrush(QColor(0, 0, 255));
    p.drawEllipse(QRect(x - r, y - r, 2 * r, 2 * r));
    // Label height and offset come from the radius: 105 tenths of a point and 10 pixels for radius
    // 14.
    p.setFont(CreateScaledFont(this, "Times New Roman", DotLabelHeightTenths(r), 0, 0, 1));
    p.setPen(Qt::white);
    const int off = DotLabelOffset(r);
    p.drawText(QRect(x - off, y - off, 4 * r + 20, 2 * r + 10), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
               QStringLiteral("001"));
  }
}

void RunDotSizeDialog(SiteMapWindow* window, uint8_t currentSize) {
  DotSizeDialog dialog(window, currentSize);
  dialog.exec();
}

// ---- the legend -------------------------------------------------------------------------

LRESULT MapLegendDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* legend = dynamic_cast<MapLegendWindow*>(shell::WidgetForHandle(hwnd));
  return legend != nullptr ? legend->Handle(msg, wParam, lParam) : 0;
}

MapLegendWindow::MapLegendWindow(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("MapLegend"));
  setModal(false);
  // The title, the hint and the Quit button, and the rows painted anew,
  // after a language change.
  ui_text::BindWindowTitle(this, kTextLegend);
  ui_text::Bind(this, [this] { update(); });
  setFixedSize(340, 360);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  setAutoFillBackground(true);
  QLabel* hint = ui_text::NewLabel(kTextLegendHint, this);
  hint->setWordWrap(true);
  hint->setGeometry(8, 280, 324, 36);
  auto* quit = MakeButton(this, static_cast<int>(kLegendQuit), kTextQuit);
  quit->setGeometry(130, 322, 80, 28);
  connect(quit, &QPushButton::clicked, this, &MapLegendWindow::Quit);
  // The handle must exist before it can be registered, and it is registered before the timer
  // starts, so that every tick finds its widget.
  hwnd_ = platform::CreateWindowHandle(&MapLegendDialogProc);
  shell::RegisterWidgetHandle(hwnd_, this);
  SetTimer(hwnd_, kLegendTimer, 200, nullptr);
}

MapLegendWindow::~MapLegendWindow() {
  // Repeated here because a parent can delete the legend without Quit having run.
  KillTimer(hwnd_, kLegendTimer);
  if (ActiveModelessWindow == hwnd_) ActiveModelessWindow = nullptr;
  // Unregistered before the handle is destroyed, so messages sent during the destruction no longer
  // reach this half-destroyed object.
  shell::RegisterWidgetHandle(hwnd_, nullptr);
  platform::DestroyWindowHandle(hwnd_);
}

// Returns 1 for the messages it deals with and 0 for the rest. At 200 ms a tick, a full blink
// takes 400 ms.
LRESULT MapLegendWindow::Handle(UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_TIMER:
      if (wParam == kLegendTimer) {
        blinkOff_ = !blinkOff_;  // every other tick the blinking rows are white
        update();
      }
      return 1;
    case WM_COMMAND:
      // The command id is in the low 16 bits; the upper bits are ignored.
      if ((wParam & 0xFFFF) == kLegendQuit) Quit();
      return 1;
    case WM_CLOSE: Quit(); return 1;
    default: return 0;
  }
}

// The button, a quit command, WM_CLOSE, the close event and CloseMapLegend all end here, and
// closing_ lets only the first call through.
void MapLegendWindow::Quit() {
  if (closing_) return;
  closing_ = true;
  KillTimer(hwnd_, kLegendTimer);
  hide();
  // Deletion waits for the event loop, since Quit can be running inside a signal or event of this
  // very window or its button.
  deleteLater();
  // Cleared at once and not at the deferred deletion, so an OpenMapLegend in between builds a new
  // legend instead of raising the hidden one.
  if (g_legend == this) g_legend = nullptr;
}

void MapLegendWindow::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  QPainter p(this);
  for (int i = 0; i < 9; ++i) {
    const int y = 6 + 30 * i;
    // White on the white background makes the dot vanish for this half of the blink; its text
    // stays.
    const bool white = blinkOff_ && i >= 3 && i <= 5;
    const QColor c = white ? QColor(Qt::white) : QColor(kLegendRows[i].colour.r, kLegendRows[i].colour.g,
                                                        kLegendRows[i].colour.b);
    p.setPen(QPen(c, 2));
    p.setBrush(c);
    p.drawEllipse(QRect(8, y, 20, 20));
    p.setPen(Qt::black);
    p.drawText(QRect(35, y, 300, 20), Qt::AlignLeft | Qt::AlignVCenter, UiText(kLegendRows[i].slot));
  }
}

void MapLegendWindow::closeEvent(QCloseEvent* event) {
  Quit();
  event->accept();
}

void MapLegendWindow::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::ActivationChange) {
    if (isActiveWindow()) {
      ActiveModelessWindow = hwnd_;
    } else if (ActiveModelessWindow == hwnd_) {
      ActiveModelessWindow = nullptr;
    }
  }
}

// A second call brings the open legend to the front instead of making another.
void OpenMapLegend(HWND parent) {
  if (g_legend) {
    g_legend->raise();
    g_legend->activateWindow();
    return;
  }
  g_legend = new MapLegendWindow(shell::WidgetForHandle(parent));
  g_legend->show();
}

void CloseMapLegend() {
  if (g_legend) g_legend->Quit();
}

// Null while no legend is open.
QDialog* OpenMapLegendWindow() { return g_legend.data(); }
