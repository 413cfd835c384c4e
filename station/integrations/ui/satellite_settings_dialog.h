// The SkyWave Setup dialog (32086): the satellite client's access identifier,
// password, broadcast group, receive interval, logging mode and gateway URL
// (station/integrations/satellite_settings.h keeps what it edits). Controls
// carry their identifiers as object names. UI thread.
#pragma once

#include <QDialog>

#include "platform/win_types.h"
#include "station/core/ui/quit_routed_dialog.h"

namespace satellite_setup {
inline constexpr int kGroupBox = 1785, kAccessIdLabel = 32212, kAccessId = 32211, kPasswordLabel = 32214;
inline constexpr int kPassword = 32213, kGroupLabel = 32088, kGroup = 32087, kIntervalLabel = 32086;
inline constexpr int kInterval = 32082, kIntervalNote = 31205, kLoggingLabel = 32089, kLogging = 1648;
inline constexpr int kUrlLabel = 32091, kUrl = 32090, kSave = 1, kQuit = 2;
}  // namespace satellite_setup

class SatelliteSettingsDialog : public shell::QuitRoutedDialog {
 public:
  explicit SatelliteSettingsDialog(QWidget* parent = nullptr);
  ~SatelliteSettingsDialog() override;

  template <typename T>
  T* Control(int id) const {
    return findChild<T*>(QString::number(id));
  }
  HWND Handle() const { return handle_; }
  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);  // WM_CLOSE: as Quit

  void Save();
  void Quit() override;

 private:
  void Build();
  HWND handle_ = nullptr;
};

// Runs dialog 32086 modally over owner (System Setup's "SkyWave Setup").
void SatelliteSettingsDialogProc(HWND owner);
void RunSatelliteSetupDialog(HWND owner);
