// The "IO Board" dialog (337): the board kind, the X-432 address, the hot key
// of each input, the hot key and duration of each relay and the three options
// of ioboard.dat1 (station/integrations/io_board.h). Save closes the board and
// opens it again with the new settings. The relay test, behind a button the
// dialog creates hidden, runs from one-shot timers with the dialog disabled.
// Controls carry their identifiers as object names. UI thread.
#pragma once

#include <QDialog>
#include <functional>
#include <vector>

#include "platform/win_types.h"
#include "station/core/ui/quit_routed_dialog.h"

namespace io_board_dialog {
inline constexpr int kDisabled = 1891, kPcie1760 = 1889, kMeasurementComputing = 1890, kX432 = 1892;
inline constexpr int kAddressLabel = 1893, kAddress = 1894, kPicture = 32199, kInputs = 32200, kOutputs = 1650;
inline constexpr int kInputLists[8] = {1648, 1656, 1657, 1658, 1659, 1660, 1661, 1662};
inline constexpr int kRelayLists[8] = {1649, 1663, 1664, 1665, 1666, 1667, 1668, 1669};
inline constexpr int kDurations[8] = {1483, 1484, 1485, 1486, 1487, 1488, 1489, 1490};
inline constexpr int kHotkeyLabel1 = 1651, kHotkeyLabel2 = 1652, kDurationLabel = 31203, kDurationRange = 1503;
inline constexpr int kSupervision = 1361, kCancelLivePa = 1362, kAutoCancel = 1363;
inline constexpr int kSave = 1401, kQuit = 1211, kRelayTest = 1402;
// The relay test's one-shot timer on the dialog.
inline constexpr UINT_PTR kRelayTestTimer = 1402;
inline constexpr UINT kRelayTestStepMs = 100;
}  // namespace io_board_dialog

class IoBoardDialog : public shell::QuitRoutedDialog {
 public:
  explicit IoBoardDialog(QWidget* parent = nullptr);
  ~IoBoardDialog() override;

  template <typename T>
  T* Control(int id) const {
    return findChild<T*>(QString::number(id));
  }
  HWND Handle() const { return handle_; }
  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);  // WM_TIMER: the relay test; WM_CLOSE: as Quit

  void Save();
  void Quit() override;
  // Asks, then runs the relay test.
  void RelayTest();
  // The relay test: relays 1..8 on and off five times, then back as they were.
  void TestIoBoardRelays();
  bool RelayTestRunning() const { return !steps_.empty(); }

 private:
  void Build();
  void ShowKind(int radioId);
  void SupervisionChanged(bool on);
  void NextRelayTestStep();

  HWND handle_ = nullptr;
  // The relay test's remaining steps, each followed by a 100 ms wait.
  std::vector<std::function<void()>> steps_;
  size_t nextStep_ = 0;
};

// Runs dialog 337 modally over owner (System Setup's "IO Board").
void IoBoardDialogProc(HWND owner);
void RunIoBoardDialog(HWND owner);
// Fills the board's table of the windows above it (the public-address window).
void RegisterIoBoardUi();
