// The modeless "Configure RTU General Parameters" window (dialog 13000): the
// general settings of one RTU, the one at SelectedRtu when it opened, stepped
// through the RTUs with its spin control, with a menu of the per-RTU
// sub-editors. It keeps the number of the RTU it shows and loads and saves
// that RTU only, whatever other windows do with SelectedRtu. At most one; its
// handle is GeneralParametersWindowHandle() while it exists. Its handle takes
// WM_INITDIALOG, WM_USER+1 (reload from the stores; unsaved edits are lost),
// WM_COMMAND (the menu commands, 201 "Quit" saves and closes; the channel
// check boxes), WM_HSCROLL (the spin's position in the high word) and WM_CLOSE
// (posts "Quit", so every close saves).
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <string>

#include "platform/messages.h"
#include "station/core/rtu_record.h"
#include "station/rtuconfig/general_parameters.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QToolButton;

// Shows the modeless "Configure RTU General Parameters" window (dialog 13000)
// for SelectedRtu, or focuses the open one; true when it exists afterwards.
// The caller sets SelectedRtu first. An open window that shows another RTU
// saves it and loads SelectedRtu, as its spin does. UI thread.
bool ShowGeneralParametersWindow(HWND parent);

// Menu commands.
inline constexpr int kGpRtuConfiguration = 488;
inline constexpr int kGpProgram = 493;
inline constexpr int kGpDigitalVoice = 738;
inline constexpr int kGpInputOptions = 178;
inline constexpr int kGpSend = 199;
inline constexpr int kGpQuit = 201;
inline constexpr UINT kGpReloadMessage = WM_USER + 1;
inline constexpr UINT kGpHScroll = 0x0114;  // WM_HSCROLL

// The window procedure: the station's messages to the open window.
LRESULT GeneralParametersDialogProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
// Reads the window's RTU into the window's record and fills every control,
// the menu states and the enable states.
void LoadGeneralParameters(HWND window);
// Reads every control back into the window's RTU: its record and both ini files.
void SaveGeneralParameters(HWND window);

// The alarm sound of a command without a loaded RTU (tests replace it).
void SetGeneralParametersSoundPlayer(int (*play)(const char* eventName));

class GeneralParametersDialog : public QDialog {
 public:
  explicit GeneralParametersDialog(QWidget* parent = nullptr);
  ~GeneralParametersDialog() override;

  HWND Handle() const { return handle_; }
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  void Load();
  void Save();
  // The values the controls hold now.
  GeneralParameterValues ControlValues() const;
  // The spin's position, and a click on one of its arrows (+1 or -1).
  int SpinPosition() const { return spinPosition_; }
  void StepSpin(int delta);
  // Shows RTU index: saves the shown RTU first; nothing for the shown one or
  // an index not below RtuCount.
  void ShowRtu(uint32_t index);
  QAction* MenuAction(int command) const;

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void Open();
  void Refresh();
  void Command(int id);
  void ChannelBoxClicked(int id);
  void Scroll(int position);
  void Program();
  void Quit();
  void ShowValues(const GeneralParameterValues& v, const GeneralParameterEnables& e);
  void SetPeer(QComboBox* list, int32_t station);
  // Whether the window's RTU names a record (the commands that need one play
  // the "alarm" sound otherwise).
  bool HasRtu() const;
  // The sub-editors edit the RTU at SelectedRtu: the one this window shows.
  void AimSubEditors();

  HWND handle_ = nullptr;
  uint32_t rtu_ = 0;  // index of the RTU the window shows, loads and saves
  RtuRecord record_{};  // the window's own copy of the RTU's record
  int spinLower_ = 0, spinUpper_ = 0, spinPosition_ = 0;
  bool closing_ = false;
  uint32_t busy_ = 0;  // commands running (each may wait for a modal dialog)

  QLineEdit* number_ = nullptr;
  QLineEdit* name_ = nullptr;
  QLineEdit* address_ = nullptr;
  QLineEdit* latitude_ = nullptr;
  QLineEdit* longitude_ = nullptr;
  QCheckBox* autoUpdate_ = nullptr;
  QLineEdit* frontPorch_ = nullptr;
  QLineEdit* allCall_ = nullptr;
  QLabel* satelliteLabel_ = nullptr;
  QLineEdit* satellite_ = nullptr;
  std::array<QLabel*, 4> ipLabel_{};
  std::array<QLineEdit*, 4> ip_{};
  std::array<std::array<QLineEdit*, 4>, 2> hops_{};
  std::array<QLabel*, 4> heading_{};
  std::array<QCheckBox*, 4> enabled_{};
  std::array<QCheckBox*, 4> fault_{};
  QCheckBox* localActivation_ = nullptr;
  QCheckBox* autoReporting_ = nullptr;
  QCheckBox* powerReporting_ = nullptr;
  QCheckBox* timeEncryption_ = nullptr;
  QCheckBox* trunking_ = nullptr;
  QCheckBox* sdCard_ = nullptr;
  QCheckBox* motorFuse_ = nullptr;
  QCheckBox* spare1_ = nullptr;
  QCheckBox* lineFault_ = nullptr;
  QCheckBox* batteryBuss_ = nullptr;
  QCheckBox* chargerBuss_ = nullptr;
  QCheckBox* dtmf_ = nullptr;
  QCheckBox* charger_ = nullptr;
  QCheckBox* audioCurrent_ = nullptr;
  QButtonGroup* modeGroup_ = nullptr;
  std::array<QRadioButton*, 4> mode_{};
  QComboBox* primary_ = nullptr;
  QComboBox* secondary_ = nullptr;
  QAction* digitalVoice_ = nullptr;
  QAction* inputOptions_ = nullptr;
};

// The open window, or null.
GeneralParametersDialog* OpenGeneralParametersDialog();
