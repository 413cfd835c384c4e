// The status window of the NX400 family (Orvalent-NX400, Orvalent-NX35, LN300;
// dialog 32198) on the status-window frame: the header between the small
// picture 32183 and the unit's picture 36045, status list 1696, the amplifier
// group 31074 with the voltage bar 32211 (0 to 30,000) and current bar 1368 (0
// to 5,000), the ambient group 36043 with bar 1787 (40 to 80), the "Activate"
// group 31076 with the six function buttons, Quiet Test and Select Function,
// and the legends (red in 178, 34, 34). FormatNx400Status fills it. UI thread.
#pragma once

#include <QImage>

#include "platform/win_types.h"
#include "station/controllers/ui/status_window.h"

// Creates or focuses the NX400 / NX35 / LN300 detail window over parent (as
// OpenStatusWindow opens it); 1 when the window exists afterwards. UI thread.
int32_t ShowNx400DetailWindow(HWND parent);

namespace status_ui {

inline constexpr int kNx400SmallPicture = 32183;
inline constexpr int kNx400UnitPicture = 36045;
inline constexpr int kNx400AmplifierGroup = 31074;
inline constexpr int kNx400AmbientGroup = 36043;
inline constexpr int kNx400ActivateGroup = 31076;
inline constexpr int kNx400VoltageLabel = 1793;
inline constexpr int kNx400CurrentLabel = 1794;
// The pictures: the station's small picture, the NX35 and the other models.
inline constexpr int kNx400SmallBitmap = 308;
inline constexpr int kNx400Bitmap = 377;
inline constexpr int kNx35Bitmap = 36081;

class Nx400StatusWindow : public StatusWindow {
 public:
  explicit Nx400StatusWindow(QWidget* parent);
  void Refresh() override;
  // The bitmap resource the unit picture shows (377 or 36081).
  int UnitBitmap() const { return unitBitmap_; }
  // "%s %s" of UI text 603 "Status Detail" and the unit type.
  QString TitleText() const override;

 private:
  // Scales the two pictures for the record shown (a new unit picture only
  // when the model's picture changes).
  void MakePictures();
  int unitBitmap_ = 0;
};

// The pictures of the window at their own size (the artwork of resources
// 308, 377 and 36081); null for another number.
QImage Nx400Bitmap(int resource);

}  // namespace status_ui

// The parent the opener was last given; a step with the up-down control
// re-opens through it.
extern HWND Nx400WindowParent;
// The open window (StatusWindowHandle of the family), null while closed.
HWND Nx400StatusWindowHandle();

// The window's dialog procedure and refresh, by handle.
LRESULT Nx400StatusDialogProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
void RefreshNx400StatusWindow(HWND window);
