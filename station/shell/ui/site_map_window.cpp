/*
 * Shows the site map: a county bitmap with a coloured, numbered dot for each placed RTU, and the
 * menu and mouse actions that work on it. The picture and the dots are painted into an off-screen
 * image, canvas_, and the child widget only copies from it and passes mouse events on. Menu
 * actions, window messages and the Escape key all end in Command. The window works on its own copy
 * of the base record, rec_, which an edit reads afresh, changes and writes back. The chosen map
 * lives in file-level variables, so it outlasts the window, and Exit hides the window and leaves
 * its deletion to the event loop.
 */
#include "station/shell/ui/site_map_window.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QStatusBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/activation/ui/alert_assist_wizard.h"
#include "station/activation/quick_activation.h"
#include "station/activation/side_output_services.h"
#include "station/activation/ui/activation_windows.h"
#include "station/core/channel_settings.h"
#include "station/core/event_sounds.h"
#include "station/core/main_window_controls.h"
#include "station/core/record_files.h"
#include "station/core/rtu_ini.h"
#include "station/core/station_globals.h"
#include "station/core/ui/owner_drawn.h"
#include "station/core/ui/station_icons.h"
#include "station/core/ui/station_windows.h"
#include "station/core/ui/ui_text_binding.h"
#include "station/core/ui/widget_handle.h"
#include "station/core/ui_strings.h"
#include "station/link/neighbour_services.h"
#include "station/link/outgoing_queue.h"
#include "station/link/polling.h"
#include "station/link/status_windows.h"
#include "station/rtuconfig/rtu_windows.h"
#include "station/shell/ui/main_menu.h"
#include "station/shell/ui/site_map_dialogs.h"

namespace {

// UI texts.
constexpr int kTextQuit = 6;
constexpr int kTextActivate = 14;
constexpr int kTextHotkey = 15;
constexpr int kTextVarnettAssist = 16;
constexpr int kTextManualActivation = 17;
constexpr int kTextPublicAddress = 18;
constexpr int kTextAccessDenied = 31;
constexpr int kTextError = 32;
constexpr int kTextVarnett = 34;
constexpr int kTextMapSetup = 102;
constexpr int kTextErrorOpeningFile = 128;
constexpr int kTextSelectMap = 179;
constexpr int kTextPlaceSite = 180;
constexpr int kTextDeleteSite = 181;
constexpr int kTextLegend = 182;
constexpr int kTextResetStatus = 183;
constexpr int kTextPollAll = 184;
constexpr int kTextSetDotSize = 185;
constexpr int kTextDrag = 186;
constexpr int kTextMaxSites = 187;
constexpr int kTextHoverTitle = 188;
constexpr int kTextValidSite = 191;
constexpr int kTextDeleteAllWarning = 194;
constexpr int kTextWarning = 30;
constexpr int kTextCancelPoll = 352;
constexpr int kTextDisabled = 415;
constexpr int kTextEnabled = 649;
constexpr int kTextPollingCanceled = 908;

constexpr UINT_PTR kBlinkTimer = 1;
// Each tick shows one phase and flips it, so a full blink takes two ticks, or 400 ms.
constexpr UINT kBlinkMs = 200;
constexpr int kWindowIcon = 198;
constexpr int kSpriteMargin = 3;  // room for the pen around a dot's rectangle

// Survive closing the window: it reopens on the last map shown in this run.
uint32_t g_mapIndex = 0;
std::string g_bitmapName;
// While false, the next window to open takes map 0 and its name from the record.
bool g_bitmapNameSet = false;
// QPointer turns null by itself when the window is deleted, so it cannot dangle.
QPointer<SiteMapWindow> g_window;
// Null means the station's own PlayEventSound; see Alarm.
int (*g_play)(const char*) = nullptr;

QString UiText(int slot) { return QString::fromUtf16(u_strings[slot]); }
QColor Colour(MapRgb c) { return QColor(c.r, c.g, c.b); }

// SendMessage returns only after the window has handled the command, so the handles are dealt with
// one after the other.
void CloseFamilyStatusWindows() {
  for (uint8_t f = 0; f < static_cast<uint8_t>(StatusFamily::kCount); ++f) {
    if (HWND w = StatusWindowHandle(static_cast<StatusFamily>(f))) SendMessage(w, WM_COMMAND, kStatusWindowClose, 0);
  }
}

// An empty name field gives just ".bmp", four characters, which LoadBitmap turns down by its
// length test.
std::string BitmapNameOf(const BaseRecord& rec, uint32_t index) {
  return platform::FieldText(rec.mapNames[index], sizeof rec.mapNames[index]) + ".bmp";
}

}  // namespace

// ---- the client area ---------------------------------------------------------------

class SiteMapCanvas final : public QWidget {
 public:
  explicit SiteMapCanvas(SiteMapWindow* window) : QWidget(window), window_(window) {
    setObjectName(QStringLiteral("SiteMapCanvas"));
    // Without tracking, Qt reports moves only while a button is held, and neither the hover
    // highlight nor a carried dot would follow the mouse.
    setMouseTracking(true);
    // Qt then skips erasing the background, which paintEvent covers completely; this avoids
    // flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    // The canvas can still have another size than the widget, or none at all, so it is brought up
    // to date before a part of it is copied.
    window_->EnsureCanvas();
    QPainter p(this);
    p.drawImage(event->rect(), window_->canvas_, event->rect());
  }
  void resizeEvent(QResizeEvent*) override { window_->FullPaint(); }
  void mouseMoveEvent(QMouseEvent* e) override {
    const QPoint at = e->position().toPoint();
    window_->MouseMove(at.x(), at.y());
  }
  void mousePressEvent(QMouseEvent* e) override {
    const QPoint at = e->position().toPoint();
    if (e->button() == Qt::LeftButton) window_->LeftClick(at.x(), at.y());
    if (e->button() == Qt::RightButton) window_->RightClick(at.x(), at.y());
  }

 private:
  SiteMapWindow* window_;
};

// ---- free functions ----------------------------------------------------------------

QRect MapPictureRect(uint8_t drawMode, QSize picture, QSize client) {
  // A picture that failed to load has an empty size; returning here also keeps the ratios below
  // from dividing by zero.
  if (picture.isEmpty() || client.isEmpty()) return {};
  switch (drawMode) {
    case 0: {
      // The smaller ratio keeps the proportions and fits both sides. A picture of 1100 x 700 in a
      // client area of 550 x 700 has ratios 0.5 and 1.0 and is drawn at 550 x 350. The lower bound
      // of 1 keeps a very narrow result from becoming empty.
      const double ratio = std::min(static_cast<double>(client.width()) / picture.width(),
                                    static_cast<double>(client.height()) / picture.height());
      return QRect(0, 0, std::max(1, static_cast<int>(picture.width() * ratio)),
                   std::max(1, static_cast<int>(picture.height() * ratio)));
    }
    // Fills the client area without keeping the proportions.
    case 1: return QRect(QPoint(0, 0), client);
    // Other values draw the picture at its own size, and the widget cuts off what does not fit.
    default: return QRect(QPoint(0, 0), picture);
  }
}

// Gives the space between the main window's menu and its status bar in screen coordinates, 5
// pixels below the menu. With a menu 25 high, a status bar starting at 680 and a width of 1000,
// the result is 1000 wide and 680 - 25 - 5 = 650 high. A hidden menu or status bar takes no space.
// An empty rectangle means there is no main window, and callers then keep the geometry they have.
QRect MapWindowPlacement(QWidget* mainWindow) {
  if (mainWindow == nullptr) return {};
  int top = 0;
  auto* main = qobject_cast<QMainWindow*>(mainWindow);
  if (main != nullptr && main->menuWidget() != nullptr && main->menuWidget()->isVisible()) {
    // QRect::bottom() is the last row inside the rectangle, so the free space starts one further
    // down.
    top = main->menuWidget()->geometry().bottom() + 1;
  }
  int bottom = mainWindow->height();
  QWidget* bar = shell::WidgetForHandle(MainStatusBar);
  if (bar == nullptr) bar = mainWindow->findChild<QStatusBar*>();
  if (bar != nullptr && bar->isVisible()) bottom = bar->mapTo(mainWindow, QPoint(0, 0)).y();
  const QPoint origin = mainWindow->mapToGlobal(QPoint(0, top + 5));
  return QRect(origin.x(), origin.y(), mainWindow->width(), std::max(1, bottom - top - 5));
}

// The index is left as it is; the next window's constructor resets it together with the name.
void ClearMapBitmapName() {
  g_bitmapName.clear();
  g_bitmapNameSet = false;
}
std::string CurrentMapBitmapName() { return g_bitmapName; }
uint32_t CurrentMapIndex() { return g_mapIndex; }
void SetMapSoundPlayer(int (*play)(const char*)) { g_play = play; }
SiteMapWindow* OpenSiteMapWindow() { return g_window.data(); }

// Keeps to one map window at a time. An open one is put back in its place, which also ends a
// minimised state, and is brought to the front.
void OpenMapWindow(HWND parent) {
  if (g_window) {
    g_window->ShowPlaced();
    g_window->raise();
    g_window->activateWindow();
    return;
  }
  g_window = new SiteMapWindow(shell::WidgetForHandle(parent));
  g_window->show();
}

// A handle that belongs to another kind of widget, or to none, is ignored.
void DrawMapSite(HWND window, int x, int y, uint32_t rtu, uint32_t phase, bool highlight) {
  auto* map = dynamic_cast<SiteMapWindow*>(shell::WidgetForHandle(window));
  if (map == nullptr) return;
  MapPaintData data;
  LoadMapPaintData(data);
  map->DrawSite(data, x, y, rtu, phase, highlight);
}

void DrawMapSites(HWND window) {
  auto* map = dynamic_cast<SiteMapWindow*>(shell::WidgetForHandle(window));
  if (map == nullptr) return;
  MapPaintData data;
  LoadMapPaintData(data);
  map->DrawSites(data);
}

// ---- the window ----------------------------------------------------------------------

SiteMapWindow::SiteMapWindow(QWidget* parent) : QDialog(parent), rec_(std::make_unique<BaseRecord>()) {
  setObjectName(QStringLiteral("SiteMap"));
  setModal(false);
  setWindowIcon(StationIcon(kWindowIcon));
  // Exit schedules the deletion itself, so closing must not delete the window as well.
  setAttribute(Qt::WA_DeleteOnClose, false);
  // The record, with every zero dot size made 14 (and stored when any was).
  if (ReadOwnedBase(*rec_) && FillDefaultDotSizes(*rec_)) WriteOwnedBase(*rec_);
  placing_ = false;
  drag_ = MapDrag{};
  MapDragCountdown = 0;
  if (!g_bitmapNameSet) {
    g_mapIndex = 0;
    g_bitmapName = BitmapNameOf(*rec_, 0);
    g_bitmapNameSet = true;
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The canvas widget has to exist before LoadBitmap below, which paints to its size.
  canvasWidget_ = new SiteMapCanvas(this);
  layout->addWidget(canvasWidget_, 1);
  // The map list is filled from rec_ and ticks g_mapIndex, so the record must be read and the map
  // chosen by now.
  BuildMenu();
  layout->setMenuBar(menu_);
  // The handle comes before LoadBitmap and SetTimer: one uses it as the owner of its error box,
  // the other to address the blink messages that Handle receives.
  hwnd_ = shell::CreateWidgetHandle(this);
  SetStationWindowHandle(StationWindow::kSiteMap, hwnd_);
  SetLinkWindowHandle(LinkWindow::kSiteMap, hwnd_);
  LoadBitmap(true);
  SetTimer(hwnd_, kBlinkTimer, kBlinkMs, nullptr);
  ui_text::BindWindowTitle(this, kTextMapSetup);
}

// Exit lets a new map window open while this one still waits for deletion. The shared handles are
// therefore cleared only if they still name this window; otherwise the old window would wipe out
// the new one's entries.
SiteMapWindow::~SiteMapWindow() {
  KillTimer(hwnd_, kBlinkTimer);
  if (StationWindowHandle(StationWindow::kSiteMap) == hwnd_) SetStationWindowHandle(StationWindow::kSiteMap, nullptr);
  if (LinkWindowHandle(LinkWindow::kSiteMap) == hwnd_) SetLinkWindowHandle(LinkWindow::kSiteMap, nullptr);
  if (ActiveModelessWindow == hwnd_) ActiveModelessWindow = nullptr;
  shell::DestroyWidgetHandle(hwnd_);
}

QWidget* SiteMapWindow::CanvasWidget() const { return canvasWidget_; }

void SiteMapWindow::BuildMenu() {
  menu_ = new QMenuBar(this);
  // A null menu puts the action straight on the menu bar. The action runs Command with the same
  // number that a WM_COMMAND message would carry, so both ways behave alike.
  auto add = [this](QMenu* menu, UINT command, int slot) {
    QAction* a = menu != nullptr ? menu->addAction(QString()) : menu_->addAction(QString());
    ui_text::BindAction(a, slot);
    a->setData(command);
    connect(a, &QAction::triggered, this, [this, command] { Command(command, 0); });
    return a;
  };
  const auto addMenu = [this](int slot) {
    QMenu* menu = menu_->addMenu(QString());
    ui_text::Bind(menu, [menu, slot] { menu->setTitle(UiText(slot)); });
    return menu;
  };
  selectMap_ = addMenu(kTextSelectMap);
  FillSelectMap();
  add(nullptr, kMapCmdPlaceSite, kTextPlaceSite);
  add(nullptr, kMapCmdDeleteSite, kTextDeleteSite);
  QMenu* drag = addMenu(kTextDrag);
  dragEnabled_ = add(drag, kMapCmdDragEnabled, kTextEnabled);
  dragDisabled_ = add(drag, kMapCmdDragDisabled, kTextDisabled);
  dragEnabled_->setCheckable(true);
  dragDisabled_->setCheckable(true);
  // Matches MapDragCountdown, which the constructor set to 0; from here on SetDrag keeps the two
  // marks and the countdown together.
  dragDisabled_->setChecked(true);
  add(nullptr, kMapCmdDotSize, kTextSetDotSize);
  add(nullptr, kMapCmdLegend, kTextLegend);
  add(nullptr, kMapCmdResetStatus, kTextResetStatus);
  add(nullptr, kMapCmdPollAll, kTextPollAll);
  add(nullptr, kMapCmdCancelPoll, kTextCancelPoll);
  QMenu* activate = addMenu(kTextActivate);
  add(activate, kMapCmdHotkey, kTextHotkey);
  add(activate, kMapCmdVarnettAssist, kTextVarnettAssist);
  add(activate, kMapCmdManualActivation, kTextManualActivation);
  publicAddress_ = add(activate, kMapCmdPublicAddress, kTextPublicAddress);
  // Public address needs a server station with a radio or an IP link channel.
  publicAddress_->setEnabled(IsClientStation == 0 && (HasRadioChannel() || HasIpLinkChannel()));
  add(nullptr, kMapCmdExit, kTextQuit);
}

// Rebuilds the list from the record's map names. The position in the list is the map index, and
// the command number is kMapCmdSelectFirst plus that index.
void SiteMapWindow::FillSelectMap() {
  selectMap_->clear();
  const std::vector<std::string> names = MapNames(*rec_);
  for (uint32_t m = 0; m < names.size(); ++m) {
    // The names are stored in code page 1252 and must be converted, or accented letters would come
    // out wrong.
    const std::u16string text = platform::Cp1252ToU16(names[m]);
    QAction* a = selectMap_->addAction(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
    a->setCheckable(true);
    a->setChecked(m == g_mapIndex);
    a->setData(kMapCmdSelectFirst + m);
    connect(a, &QAction::triggered, this, [this, m] { Command(kMapCmdSelectFirst + m, 0); });
  }
}

void SiteMapWindow::ShowPlaced() {
  const QRect place = MapWindowPlacement(shell::WidgetForHandle(MainWindow));
  if (!place.isEmpty()) setGeometry(place);
  // Also ends a minimised or maximised state, which setGeometry alone does not do.
  showNormal();
}

// Each showing resets the title, which MouseMove may have replaced with an RTU's name, and fits
// the window to the main window's present size.
void SiteMapWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  setWindowTitle(UiText(kTextMapSetup));
  const QRect place = MapWindowPlacement(shell::WidgetForHandle(MainWindow));
  if (!place.isEmpty()) setGeometry(place);
}

int SiteMapWindow::Radius() const { return DotRadius(rec_->mapDotSize[g_mapIndex]); }

void SiteMapWindow::Alarm() { (g_play != nullptr ? g_play : &PlayEventSound)("alarm"); }

// Shows the access denied message itself, so a caller only has to stop when it gets false.
bool SiteMapWindow::CheckRight(UserRight right) {
  if (HasCommandRight(right)) return true;
  platform::MessageBoxU16(hwnd_, u_strings[kTextAccessDenied], u_strings[kTextError], MB_OK);
  return false;
}

void SiteMapWindow::LoadBitmap(bool showError) {
  // The old picture and its scaled copy go first. If the file is missing, the map is then blank
  // instead of showing the wrong county, and a new picture of the same size cannot be served from
  // the old scaled copy.
  bitmap_ = QImage();
  scaled_ = QImage();
  scaledSize_ = QSize();
  const std::string& name = g_bitmapName;
  // Map names come from settings records of other stations: a bare name in
  // the data folder only.
  if (IsBareMapName(name) && name.size() > 4) {
    // Looks the name up without regard to case and loads the file under the spelling found in the
    // folder.
    const std::string path = platform::FindFileNoCase(DataFolder, name);
    if (!path.empty()) bitmap_.load(QString::fromStdString(platform::JoinPath(DataFolder, path)));
  }
  // The reloads that follow a command pass false and stay silent; opening the window and selecting
  // a map report the failure.
  if (bitmap_.isNull() && showError) {
    platform::MessageBoxU16(hwnd_, u_strings[kTextErrorOpeningFile], u_strings[kTextError], MB_OK);
  }
  FullPaint();
}

QRect SiteMapWindow::PictureRect() const {
  return MapPictureRect(rec_->mapDrawMode, bitmap_.size(), canvasWidget_->size());
}

// The size is raised to at least 1 x 1 because a QImage of zero width or height is null and cannot
// be painted on. FullPaint uses the same rule, so the two sizes agree afterwards.
void SiteMapWindow::EnsureCanvas() {
  const QSize size = canvasWidget_->size().expandedTo(QSize(1, 1));
  if (canvas_.size() != size) FullPaint();
}

// Smooth scaling is slow and the picture is needed on each mouse move while a dot is carried, so
// the result is kept until the size changes or LoadBitmap clears it. Call it only with a loaded
// bitmap_.
const QImage& SiteMapWindow::ScaledPicture(const QRect& rect) {
  if (scaledSize_ != rect.size() || scaled_.isNull()) {
    scaled_ = rect.size() == bitmap_.size()
                  ? bitmap_.convertToFormat(QImage::Format_RGB32)
                  : bitmap_.scaled(rect.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_RGB32);
    scaledSize_ = rect.size();
  }
  return scaled_;
}

// Rebuilds the canvas from the bottom up: white, the picture, then the dots with their present
// states. The widget is only marked for repainting; its paintEvent copies the result later.
void SiteMapWindow::FullPaint() {
  const QSize size = canvasWidget_->size().expandedTo(QSize(1, 1));
  if (canvas_.size() != size) canvas_ = QImage(size, QImage::Format_RGB32);
  // The picture need not cover the whole canvas, and the uncovered part must not keep old pixels.
  canvas_.fill(Qt::white);
  if (!bitmap_.isNull()) {
    const QRect rect = PictureRect();
    // This painter ends with the block. An image takes only one active painter, and DrawSites
    // opens its own on the same canvas.
    QPainter p(&canvas_);
    p.drawImage(rect.topLeft(), ScaledPicture(rect));
  }
  MapPaintData data;
  LoadMapPaintData(data);
  DrawSites(data);
  canvasWidget_->update();
}

// Puts back the background under a carried dot without repainting the whole map. It also wipes any
// site dots inside the region, so callers draw the sites again afterwards.
void SiteMapWindow::RestoreRegion(const QRect& region) {
  if (region.isEmpty()) return;
  QPainter p(&canvas_);
  p.fillRect(region, Qt::white);
  if (!bitmap_.isNull()) {
    const QRect rect = PictureRect();
    const QRect part = region.intersected(rect);
    // The part is in canvas coordinates; shifting it by the picture's corner gives the matching
    // place in the scaled picture.
    if (!part.isEmpty()) p.drawImage(part.topLeft(), ScaledPicture(rect), part.translated(-rect.topLeft()));
  }
  canvasWidget_->update(region);
}

// One pass of dot drawing on the canvas: one painter and one label font for
// all its dots, one repaint of the rectangle they cover.
class SiteMapWindow::DotPass {
 public:
  // Holds the canvas painter for its whole life, so nothing else may paint on the canvas, and
  // FullPaint may not be called, until the pass is gone. It keeps only a reference to the data,
  // which must outlive it.
  DotPass(SiteMapWindow& window, const MapPaintData& data)
      : window_(window), data_(data), radius_(window.Radius()), painter_(&window.canvas_) {
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setFont(CreateScaledFont(&window.canvas_, "Times New Roman", DotLabelHeightTenths(radius_), 0, 0, 1));
    ascent_ = painter_.fontMetrics().ascent();
  }
  // Drawing is finished before the repaint is requested. A pass that drew no dot requests none.
  ~DotPass() {
    painter_.end();
    if (!dirty_.isEmpty()) window_.canvasWidget_->update(dirty_);
  }
  void Dot(int x, int y, uint32_t rtu, uint32_t phase, bool highlight) {
    // The state and mode tables are indexed by rtu - 1, so RTU 512 uses entry 511. A number
    // outside the valid range, such as the 0 of a site being placed, must not reach them and gets
    // an empty state instead.
    const bool numbered = IsMapRtuNumber(rtu);
    const RtuMapEntry entry = numbered ? ReadRtuMapEntry(rtu - 1) : RtuMapEntry{};
    const int32_t comm = numbered ? data_.commMode[rtu - 1] : 0;
    const DotLook look = MapDotLook(rtu, entry, comm, phase, highlight, radius_);
    // Centres the dot on (x, y). With radius 10 the image starts 13 pixels to the left and above,
    // and the circle begins 3 pixels inside it.
    painter_.drawImage(QPoint(x - look.radius - kSpriteMargin, y - look.radius - kSpriteMargin),
                       window_.DotSprite(look));
    if (look.withLabel) {
      const std::string label = MapDotLabel(data_, rtu);
      painter_.setPen(Colour(look.label));
      const int off = DotLabelOffset(radius_);
      // drawText expects the baseline, so the font's ascent is added to place the top of the label
      // at y - off.
      painter_.drawText(QPoint(x - off, y - off + ascent_),
                        QString::fromLatin1(label.data(), static_cast<qsizetype>(label.size())));
    }
    // Wider on the right than the dot, to take in the label. With radius 10 it starts at x - 13
    // and is 66 wide and 36 high.
    dirty_ |= QRect(x - radius_ - 3, y - radius_ - 3, 4 * radius_ + 26, 2 * radius_ + 16);
  }

 private:
  SiteMapWindow& window_;
  const MapPaintData& data_;
  int radius_;
  QPainter painter_;
  int ascent_ = 0;
  // The union of the rectangles drawn so far, passed to the widget in one update by the
  // destructor.
  QRect dirty_;
};

// Dots of the same look share one ready image, so a map with many sites draws each kind of circle
// only once.
const QImage& SiteMapWindow::DotSprite(const DotLook& look) {
  // The key packs the outline into the top 24 bits, the fill into the next 24, the pen kind into
  // bit 15 and the radius into the 15 bits below. The label colour is left out because the label
  // is not part of the image. A new property that changes the circle must be added here, or a
  // wrong image would be reused.
  const uint64_t key = (static_cast<uint64_t>(look.outline.r) << 56) | (static_cast<uint64_t>(look.outline.g) << 48) |
                       (static_cast<uint64_t>(look.outline.b) << 40) | (static_cast<uint64_t>(look.fill.r) << 32) |
                       (static_cast<uint64_t>(look.fill.g) << 24) | (static_cast<uint64_t>(look.fill.b) << 16) |
                       (static_cast<uint64_t>(look.defaultPen) << 15) | static_cast<uint64_t>(look.radius & 0x7FFF);
  auto it = sprites_.find(key);
  if (it != sprites_.end()) return it->second;
  // The dot drawn once, as it would be drawn in place: the ellipse's
  // rectangle at the margin, on a transparent square.
  const int side = 2 * look.radius + 2 * kSpriteMargin;
  QImage sprite(std::max(1, side), std::max(1, side), QImage::Format_ARGB32_Premultiplied);
  sprite.fill(Qt::transparent);
  QPainter p(&sprite);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(Colour(look.outline), look.defaultPen ? 1 : 2));
  p.setBrush(Colour(look.fill));
  p.drawEllipse(QRect(kSpriteMargin, kSpriteMargin, 2 * look.radius, 2 * look.radius));
  p.end();
  return sprites_.emplace(key, std::move(sprite)).first->second;
}

void SiteMapWindow::DrawSite(const MapPaintData& data, int x, int y, uint32_t rtu, uint32_t phase, bool highlight) {
  DotPass pass(*this, data);
  pass.Dot(x, y, rtu, phase, highlight);
}

// Draws in slot order, so where dots overlap the higher slot lies on top. Phase 0 is used, which
// shows blinking RTUs lit until the next tick.
void SiteMapWindow::DrawSites(const MapPaintData& data) {
  DotPass pass(*this, data);
  const MapSites& sites = rec_->mapSites[g_mapIndex];
  for (uint32_t s = 0; s < kMapSlots; ++s) {
    if (IsMapRtuNumber(sites.rtu[s])) pass.Dot(static_cast<int>(sites.x[s]), static_cast<int>(sites.y[s]), sites.rtu[s], 0, false);
  }
}

// Draws each blinking RTU of the current map in its present phase and then flips the phase for the
// next tick. Dots that do not blink are not touched, and without a blinking one nothing is
// repainted.
void SiteMapWindow::BlinkTick() {
  MapPaintData data;
  LoadMapPaintData(data);
  DotPass pass(*this, data);
  const MapSites& sites = rec_->mapSites[g_mapIndex];
  for (uint32_t s = 0; s < kMapSlots; ++s) {
    const uint32_t rtu = sites.rtu[s];
    if (!IsMapRtuNumber(rtu)) continue;
    const RtuMapEntry entry = ReadRtuMapEntry(rtu - 1);
    if (entry.blink == 0) continue;
    pass.Dot(static_cast<int>(sites.x[s]), static_cast<int>(sites.y[s]), rtu, entry.blinkPhase, false);
    // The entry above is a copy, so the flip has to go through EditRtuMapEntry to reach the shared
    // table.
    EditRtuMapEntry(rtu - 1, [](RtuMapEntry& e) { e.blinkPhase = e.blinkPhase == 0 ? 1 : 0; });
  }
}

// Draws one RTU again after its state changed, for kMapCmdRedrawRtu. Nothing happens if the RTU is
// not on the map now shown.
void SiteMapWindow::RedrawRtu(uint32_t rtu) {
  if (!IsMapRtuNumber(rtu)) return;
  MapPaintData data;
  LoadMapPaintData(data);
  DotPass pass(*this, data);
  const MapSites& sites = rec_->mapSites[g_mapIndex];
  for (uint32_t s = 0; s < kMapSlots; ++s) {
    if (sites.rtu[s] == rtu) pass.Dot(static_cast<int>(sites.x[s]), static_cast<int>(sites.y[s]), rtu, 0, false);
  }
}

void SiteMapWindow::SelectMap(uint32_t index) {
  const std::vector<std::string> names = MapNames(*rec_);
  // Command accepts the whole range of map numbers, but the record may hold fewer names.
  if (index >= names.size()) return;
  g_mapIndex = index;
  g_bitmapName = names[index].substr(0, 20) + ".bmp";
  g_bitmapNameSet = true;
  for (QAction* a : selectMap_->actions()) a->setChecked(a->data().toUInt() == kMapCmdSelectFirst + index);
  // The highlight's position belongs to the map being left; kept, the next hover would draw that
  // dot on the new map.
  highlightRtu_ = 0;
  LoadBitmap(true);
}

// Dragging is allowed only while the countdown is above zero, which RightClick checks. The menu
// marks follow the same switch.
void SiteMapWindow::SetDrag(bool enabled) {
  MapDragCountdown = enabled ? kDragAllowanceSeconds : 0;
  dragEnabled_->setChecked(enabled);
  dragDisabled_->setChecked(!enabled);
}

// ---- mouse and keys ------------------------------------------------------------------

void SiteMapWindow::MouseMove(int x, int y) {
  MapPaintData data;
  const int r = Radius();
  // A site is being carried. The background at the last position is restored, the dot is drawn at
  // the new one, and the fixed sites are drawn last because the restore may have cut into them;
  // they therefore lie above the carried dot.
  if (placing_ || drag_.active) {
    LoadMapPaintData(data);
    RestoreRegion(region_);
    DrawSite(data, x, y, placing_ ? 0 : drag_.rtu, 0, false);
    // Remembered so that the next move, the drop or Escape can erase the dot from this place.
    region_ = QRect(x - r - 2, y - r - 2, 2 * r + 4, 2 * r + 4);
    DrawSites(data);
    return;
  }
  const MapSites& sites = Sites();
  // Only RTUs within the configured count react to the mouse; the second bound keeps the number
  // within the map's own range.
  const int slot = FindMapSlot(sites, x, y, r, 1, std::min<uint32_t>(RtuCount, kMaxMapRtu));
  // Off the dots, the title and highlight of the last RTU stay as they were.
  if (slot < 0) return;
  const uint32_t rtu = sites.rtu[slot];
  char16_t name[256] = {};
  AccessRtuIni(0, rtu, u"Name", name, sizeof name);
  // Pads the title text to 60 characters, so the RTU's name starts in the same column for each
  // site.
  const std::u16string title = platform::FormatW(u"%-60s%s", static_cast<const char16_t*>(u_strings[kTextHoverTitle]),
                                                 static_cast<const char16_t*>(name));
  setWindowTitle(QString::fromUtf16(title.data(), static_cast<qsizetype>(title.size())));
  LoadMapPaintData(data);
  DotPass pass(*this, data);
  // The previous dot is drawn without its highlight first. When it is the same RTU, the
  // highlighted drawing below then covers it again.
  if (highlightRtu_ != 0) pass.Dot(highlightX_, highlightY_, highlightRtu_, 0, false);
  highlightX_ = static_cast<int>(sites.x[slot]);
  highlightY_ = static_cast<int>(sites.y[slot]);
  highlightRtu_ = rtu;
  pass.Dot(highlightX_, highlightY_, rtu, 0, true);
}

void SiteMapWindow::LeftClick(int x, int y) {
  // While a site is carried, either button sets it down, so this comes before the normal meaning
  // of a click.
  if (placing_) {
    EndPlacing(x, y);
    return;
  }
  if (drag_.active) {
    Drop(x, y);
    return;
  }
  const MapSites& sites = Sites();
  // No upper limit here: a site whose number lies above the configured count is still found, and
  // then refused below.
  const int slot = FindMapSlot(sites, x, y, Radius(), 1, 0xFFFFFFFFu);
  // While an RTU configuration window is open SelectedRtu stays on the RTU it edits.
  if (slot < 0 || LinkWindowHandle(LinkWindow::kConfig) != nullptr || GeneralParametersWindowHandle() != nullptr) {
    Alarm();
    return;
  }
  const uint32_t rtu = sites.rtu[slot];
  if (rtu > RtuCount) {
    Alarm();
    return;
  }
  // SelectedRtu counts from zero, so a click on RTU 7 stores 6.
  SelectedRtu = rtu - 1;
  OpenStatusWindow(hwnd_);
}

void SiteMapWindow::RightClick(int x, int y) {
  if (placing_) {
    EndPlacing(x, y);
    return;
  }
  if (drag_.active) {
    Drop(x, y);
    return;
  }
  if (MapDragCountdown <= 0) return;
  const int r = Radius();
  const int slot = FindMapSlot(Sites(), x, y, r, 1, 0xFFFFFFFFu);
  if (slot < 0) return;
  // The position is noted before the site is picked up, to know where its dot has to be erased.
  const int sx = static_cast<int>(Sites().x[slot]);
  const int sy = static_cast<int>(Sites().y[slot]);
  // Empties the slot in memory only. The stored record keeps the site until Drop, so Escape has
  // nothing to undo on disk.
  drag_ = PickUpMapSite(Sites(), slot);
  region_ = QRect(sx - r - 3, sy - r - 3, 2 * r + 6, 2 * r + 6);
  // Otherwise a later hover would draw the dot again at the place it was taken from.
  if (highlightRtu_ == drag_.rtu) highlightRtu_ = 0;
}

void SiteMapWindow::EndPlacing(int x, int y) {
  // Placing ends before the modal dialog runs, so mouse moves no longer carry a dot; the clicked
  // point travels on as arguments.
  placing_ = false;
  RestoreRegion(region_);
  region_ = QRect();
  FullPaint();
  RunAddSiteDialog(this, x, y);
}

// Turns the site number the user knows into the RTU number and places that RTU. False is returned
// only for an invalid number; a full map shows its message and returns true, with nothing stored.
bool SiteMapWindow::AddSite(const std::u16string& siteNumber, int x, int y) {
  char virtualNumber[4] = {};
  platform::CopyToField(virtualNumber, sizeof virtualNumber, platform::U16ToCp1252(siteNumber).substr(0, 3));
  char actual[4] = {};
  GetActualSiteNumber(actual, virtualNumber);
  const uint32_t rtu = static_cast<uint32_t>(platform::ParseInt(std::string_view(actual)));
  if (!IsMapRtuNumber(rtu)) {
    platform::MessageBoxU16(hwnd_, u_strings[kTextValidSite], u_strings[kTextError], MB_OK);
    return false;
  }
  // Starts from the stored record, so changes made elsewhere since the last read are not
  // overwritten with an old copy.
  ReadOwnedBase(*rec_);
  // The coordinates are stored unsigned. A negative one, say -3, is raised to 0, since the cast
  // would turn it into a huge value.
  if (PlaceMapSite(Sites(), rtu, static_cast<uint32_t>(std::max(0, x)), static_cast<uint32_t>(std::max(0, y))) < 0) {
    platform::MessageBoxU16(hwnd_, u_strings[kTextMaxSites], u_strings[kTextError], MB_OK);
    return true;
  }
  WriteOwnedBase(*rec_);
  FullPaint();  // the old place of a moved site goes too
  return true;
}

bool SiteMapWindow::DeleteSite(const std::u16string& siteNumber) {
  char text[8] = {};
  std::snprintf(text, sizeof text, "%04u",
                static_cast<unsigned>(platform::ParseInt(std::u16string_view(siteNumber)) % 10000));
  char actual[4] = {};
  GetActualSiteNumber(actual, text);
  const uint32_t rtu = static_cast<uint32_t>(platform::ParseInt(std::string_view(actual)));
  if (!IsMapRtuNumber(rtu)) {
    platform::MessageBoxU16(hwnd_, u_strings[kTextValidSite], u_strings[kTextError], MB_OK);
    return false;
  }
  ReadOwnedBase(*rec_);
  // The next hover would otherwise draw the deleted site once more to remove its highlight.
  if (highlightRtu_ == rtu) highlightRtu_ = 0;
  ClearMapRtu(Sites(), rtu);
  // No repaint here; Command reads the record again and repaints when the delete dialog returns.
  WriteOwnedBase(*rec_);
  return true;
}

void SiteMapWindow::DeleteAllSites() {
  Alarm();
  if (platform::MessageBoxU16(hwnd_, u_strings[kTextDeleteAllWarning], u_strings[kTextWarning], MB_OKCANCEL) != IDOK) {
    return;
  }
  // Read only after the user has confirmed, since the record may change while the message is open.
  ReadOwnedBase(*rec_);
  highlightRtu_ = 0;
  ClearAllMapRtus(Sites());
  WriteOwnedBase(*rec_);
}

void SiteMapWindow::SaveDotSize(int checkedIndex) {
  ReadOwnedBase(*rec_);
  // Indexes 0 to 10 stand for sizes 4 to 14. A value outside, such as -1 for no checked button,
  // leaves the size as it was.
  if (checkedIndex >= 0 && checkedIndex <= kLastDotSizeButton - kFirstDotSizeButton) {
    rec_->mapDotSize[g_mapIndex] = DotSizeForIndex(checkedIndex);
  }
  WriteOwnedBase(*rec_);
}

void SiteMapWindow::Drop(int x, int y) {
  RestoreRegion(region_);
  region_ = QRect();
  MapDrag drag = drag_;
  // The pick-up emptied the slot in memory only, so this read brings the site back at its old
  // place, and DropMapSite then gives it the new position. Negative coordinates become 0, as in
  // AddSite.
  ReadOwnedBase(*rec_);
  DropMapSite(Sites(), drag, static_cast<uint32_t>(std::max(0, x)), static_cast<uint32_t>(std::max(0, y)));
  drag_ = MapDrag{};
  WriteOwnedBase(*rec_);
  highlightRtu_ = 0;
  FullPaint();
}

void SiteMapWindow::keyPressEvent(QKeyEvent* event) {
  // Escape must not reach QDialog, which would take it as a request to close the window; here it
  // cancels placing or dragging.
  if (event->key() == Qt::Key_Escape) {
    Command(kMapCmdEscape, 0);
    return;
  }
  QDialog::keyPressEvent(event);
}

// ---- commands -------------------------------------------------------------------------

LRESULT SiteMapWindow::Handle(UINT msg, WPARAM wParam, LPARAM lParam) {
  // Returns 1 for a message that was dealt with and 0 for one that was not. The command number is
  // the low 16 bits of wParam.
  switch (msg) {
    case WM_COMMAND: Command(static_cast<UINT>(wParam & 0xFFFF), lParam); return 1;
    case WM_TIMER:
      if (wParam == kBlinkTimer) BlinkTick();
      return 1;
    case WM_CLOSE: Exit(); return 1;
    default: return 0;
  }
}

void SiteMapWindow::Command(UINT command, LPARAM lParam) {
  // The map entries form a block of kMapCount numbers, handled before the single commands.
  if (command >= kMapCmdSelectFirst && command < kMapCmdSelectFirst + kMapCount) {
    SelectMap(command - kMapCmdSelectFirst);
    return;
  }
  switch (command) {
    case kMapCmdEscape:
      if (drag_.active) {
        // Puts the picked-up number back into its slot in memory. Nothing is written, because the
        // pick-up was not stored either.
        CancelMapDrag(Sites(), drag_);
        RestoreRegion(region_);
        region_ = QRect();
        FullPaint();
      } else if (placing_) {
        placing_ = false;
        RestoreRegion(region_);
        region_ = QRect();
        FullPaint();
      }
      break;
    case kMapCmdPlaceSite:
      if (!CheckRight(UserRight::kConfiguration)) break;
      placing_ = true;
      drag_ = MapDrag{};
      break;
    case kMapCmdDragEnabled:
      if (CheckRight(UserRight::kConfiguration)) SetDrag(true);
      break;
    case kMapCmdDragDisabled: SetDrag(false); break;
    case kMapCmdDeleteSite:
      if (!CheckRight(UserRight::kConfiguration)) break;
      RunDeleteSiteDialog(this);
      // Takes up what was deleted through the dialog; the silent reload then paints the map
      // without those sites.
      ReadOwnedBase(*rec_);
      LoadBitmap(false);
      break;
    case kMapCmdResetStatus:
      ClearRtuMapStates();
      FullPaint();
      if (HWND list = StationWindowHandle(StationWindow::kRtuList)) PostMessage(list, WM_USER + 1, 0, 0);
      MarkRtusPending(static_cast<int32_t>(GroupAddressBase), 0, nullptr);
      break;
    case kMapCmdPollAll:
      // Old frames are purged before the new poll is requested, so the purge cannot take the
      // frames of that poll.
      PurgeNonActivationFrames();
      StandingPollRequest.mode = 0;
      PollRtus(&StandingPollRequest);
      break;
    case kMapCmdHotkey: ShowHotKeysWindow(hwnd_); break;
    case kMapCmdManualActivation:
      if (CheckRight(UserRight::kManualActivation)) ShowManualActivation(hwnd_);
      break;
    case kMapCmdPublicAddress:
      if (CheckRight(UserRight::kPublicAddress)) OpenPublicAddressDialog(hwnd_, nullptr, nullptr);
      break;
    case kMapCmdVarnettAssist:
      if (CheckRight(UserRight::kEventMenu)) RunAlertAssist();
      break;
    case kMapCmdCancelPoll:
      PurgeNonActivationFrames();
      platform::MessageBoxU16(hwnd_, u_strings[kTextPollingCanceled], u_strings[kTextVarnett], MB_ICONINFORMATION);
      break;
    case kMapCmdLegend: OpenMapLegend(hwnd_); break;
    case kMapCmdDotSize:
      if (!CheckRight(UserRight::kConfiguration)) break;
      RunDotSizeDialog(this, rec_->mapDotSize[g_mapIndex]);
      // The radius comes from the record, so a saved size shows at once.
      FullPaint();
      break;
    case kMapCmdExit: Exit(); break;
    case kMapCmdMaximise: ShowPlaced(); break;
    case kMapCmdMinimise:
      showMinimized();
      CloseFamilyStatusWindows();
      break;
    case kMapCmdReload: LoadBitmap(false); break;
    case kMapCmdRedrawRtu: RedrawRtu(static_cast<uint32_t>(lParam)); break;
    default: break;
  }
}

// The one way out, reached from the menu, from WM_CLOSE and from closeEvent. The flag makes a
// second call harmless while the deletion is still pending.
void SiteMapWindow::Exit() {
  if (closing_) return;
  closing_ = true;
  CloseMapLegend();
  CloseFamilyStatusWindows();
  KillTimer(hwnd_, kBlinkTimer);
  SetStationWindowHandle(StationWindow::kSiteMap, nullptr);
  SetLinkWindowHandle(LinkWindow::kSiteMap, nullptr);
  bitmap_ = QImage();
  scaled_ = QImage();
  canvas_ = QImage();
  sprites_.clear();
  hide();
  // Exit can run inside a menu action or message of this very window, so deleting it at once would
  // pull the object away from under its caller.
  deleteLater();
  // Cleared now and not at deletion, so that OpenMapWindow can already create a new window.
  if (g_window == this) g_window = nullptr;
}

void SiteMapWindow::closeEvent(QCloseEvent* event) {
  if (!closing_) Exit();
  event->accept();
}

// Keeps ActiveModelessWindow on this window while it is active. On losing activation it is cleared
// only if it still names this window, since the newly active one may have entered itself first.
void SiteMapWindow::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::ActivationChange) {
    if (isActiveWindow()) {
      ActiveModelessWindow = hwnd_;
    } else if (ActiveModelessWindow == hwnd_) {
      ActiveModelessWindow = nullptr;
    }
  }
  // Covers minimising through the window frame too, which does not pass through Command.
  if (event->type() == QEvent::WindowStateChange && isMinimized()) CloseFamilyStatusWindows();
}
