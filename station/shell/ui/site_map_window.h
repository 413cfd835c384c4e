// The site map window (dialog 18000, menu 166): one of up to 20 map pictures
// with a coloured dot per placed RTU, its menu of site and poll commands, and
// the legend window (dialog 111). The logic it runs is site_map.h.
#pragma once

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <map>
#include <memory>
#include <string>

#include "platform/win_types.h"
#include "station/core/base_record.h"
#include "station/core/users.h"
#include "station/shell/ui/site_map.h"

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

// Window commands.
inline constexpr UINT kMapCmdEscape = 2;
inline constexpr UINT kMapCmdSelectFirst = 30;  // + map index
inline constexpr UINT kMapCmdDragEnabled = 127;
inline constexpr UINT kMapCmdDragDisabled = 128;
inline constexpr UINT kMapCmdVarnettAssist = 154;
inline constexpr UINT kMapCmdManualActivation = 160;
inline constexpr UINT kMapCmdPublicAddress = 161;
inline constexpr UINT kMapCmdCancelPoll = 169;
inline constexpr UINT kMapCmdMaximise = 195;
inline constexpr UINT kMapCmdMinimise = 197;
inline constexpr UINT kMapCmdExit = 1048;
inline constexpr UINT kMapCmdDotSize = 1049;
inline constexpr UINT kMapCmdPlaceSite = 1062;
inline constexpr UINT kMapCmdDeleteSite = 1070;
inline constexpr UINT kMapCmdResetStatus = 1071;
inline constexpr UINT kMapCmdLegend = 1072;
inline constexpr UINT kMapCmdPollAll = 1075;
inline constexpr UINT kMapCmdHotkey = 1076;
inline constexpr UINT kMapCmdReload = 18008;
inline constexpr UINT kMapCmdRedrawRtu = 18009;

// Restores the window when it exists, else creates it modeless and keeps its
// handle (as StationWindow::kSiteMap and LinkWindow::kSiteMap).
void OpenMapWindow(HWND parent);
// Draws one dot of the open map window (see DotLook); nothing when closed.
void DrawMapSite(HWND window, int x, int y, uint32_t rtu, uint32_t phase, bool highlight);
// Draws the dot of every slot of the current map holding RTU 1 .. 512.
void DrawMapSites(HWND window);
// Focuses the legend window or creates it modeless.
void OpenMapLegend(HWND parent);
// The legend's message procedure: its timer, Quit (1073) and close.
LRESULT MapLegendDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Forgets the current bitmap name, so that the window shows map 0 at its next
// opening (Map Setup does this when it opens).
void ClearMapBitmapName();
// The current bitmap file name ("<map name>.bmp") and map index.
std::string CurrentMapBitmapName();
uint32_t CurrentMapIndex();

// The sound player the window uses (PlayEventSound unless a test replaced
// it; null restores it).
void SetMapSoundPlayer(int (*play)(const char* eventName));

// Where the picture is drawn in a client area by the draw mode: 0 scaled by the
// smaller ratio (aspect kept), 1 the whole area, 2 its own size at the top-left.
QRect MapPictureRect(uint8_t drawMode, QSize picture, QSize client);
// The window's place over the main window: its client area from 5 pixels below
// its top down to the top of its status bar.
QRect MapWindowPlacement(QWidget* mainWindow);

class SiteMapCanvas;

class SiteMapWindow final : public QDialog {
 public:
  explicit SiteMapWindow(QWidget* parent);
  ~SiteMapWindow() override;

  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);
  HWND hwnd() const { return hwnd_; }

  // What the tests look at.
  const BaseRecord& Record() const { return *rec_; }
  const QImage& Canvas() const { return canvas_; }
  QRect PictureRect() const;
  bool BitmapLoaded() const { return !bitmap_.isNull(); }
  bool Placing() const { return placing_; }
  const MapDrag& Drag() const { return drag_; }
  QMenuBar* Menu() const { return menu_; }
  QWidget* CanvasWidget() const;

  // The mouse in canvas coordinates, as the canvas reports it.
  void MouseMove(int x, int y);
  void LeftClick(int x, int y);
  void RightClick(int x, int y);
  // Add of the Add Site dialog: true when the site was placed (the dialog closes).
  bool AddSite(const std::u16string& siteNumber, int x, int y);
  // Single Site of the Delete Site dialog: true when the number was valid.
  bool DeleteSite(const std::u16string& siteNumber);
  // All Sites of the Delete Site dialog (asks first).
  void DeleteAllSites();
  // Save of the Set Siren Dot Size dialog: the first checked index, -1 for none.
  void SaveDotSize(int checkedIndex);

  void DrawSite(const MapPaintData& data, int x, int y, uint32_t rtu, uint32_t phase, bool highlight);
  void DrawSites(const MapPaintData& data);
  void FullPaint();
  // Shown over the main window's client area (the window's maximised place).
  void ShowPlaced();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  friend class SiteMapCanvas;
  class DotPass;
  void BuildMenu();
  void FillSelectMap();
  void Command(UINT command, LPARAM lParam);
  bool CheckRight(UserRight right);
  void LoadBitmap(bool showError);
  void SelectMap(uint32_t index);
  void BlinkTick();
  void RedrawRtu(uint32_t rtu);
  void RestoreRegion(const QRect& region);
  void EndPlacing(int x, int y);
  void Drop(int x, int y);
  void SetDrag(bool enabled);
  void Exit();
  MapSites& Sites() { return rec_->mapSites[CurrentMapIndex()]; }
  int Radius() const;
  void Alarm();
  void EnsureCanvas();
  const QImage& ScaledPicture(const QRect& rect);
  // The dot of a look, drawn once and kept for the window's life.
  const QImage& DotSprite(const DotLook& look);

  std::unique_ptr<BaseRecord> rec_;
  HWND hwnd_ = nullptr;
  QMenuBar* menu_ = nullptr;
  QMenu* selectMap_ = nullptr;
  QAction* dragEnabled_ = nullptr;
  QAction* dragDisabled_ = nullptr;
  QAction* publicAddress_ = nullptr;
  SiteMapCanvas* canvasWidget_ = nullptr;
  QImage bitmap_;
  QImage scaled_;  // the picture at the size it was last drawn
  QSize scaledSize_;
  QImage canvas_;  // what the client area shows
  std::map<uint64_t, QImage> sprites_;
  bool placing_ = false;
  MapDrag drag_;
  QRect region_;  // drawn around the dragged or placing dot, to repaint
  int highlightX_ = 0, highlightY_ = 0;
  uint32_t highlightRtu_ = 0;
  bool closing_ = false;
};

// The open window, for tests; null while closed.
SiteMapWindow* OpenSiteMapWindow();
