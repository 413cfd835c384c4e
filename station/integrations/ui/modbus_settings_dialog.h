// The Modbus settings dialog (32204): the RTU and TCP servers' settings of
// [modbus_rtu] and [modbus_tcp] in varnett.ini (station/integrations/
// modbus_slave.h), and the "IP Filter" dialog (32205) that edits the TCP
// server's allow list ("ip1".."ip255") on varnett_staging.ini. Controls carry
// their identifiers as object names. UI thread.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

#include "platform/win_types.h"
#include "station/core/ui/quit_routed_dialog.h"

class QTreeWidget;

namespace modbus_dialog {
inline constexpr int kRtuGroup = 36076, kRtuEnabled = 1361, kPortLabel = 1837, kPort = 1836;
inline constexpr int kBaudLabel = 1838, kBaud = 1839, kSlaveLabel = 1756, kSlave = 1488;
inline constexpr int kRtuLoggingLabel = 32089, kRtuLogging = 1648, kTcpGroup = 36077, kTcpEnabled = 1362;
inline constexpr int kTcpPortLabel = 1754, kTcpPort = 1486, kTcpLoggingLabel = 32090, kTcpLogging = 1649;
inline constexpr int kIpFilter = 1840, kSave = 1401, kQuit = 1211;
// The IP Filter dialog.
inline constexpr int kList = 1761, kAddress = 1763, kAdd = 1764, kRemoveSelected = 1765, kRemoveAll = 1766;
inline constexpr int kFilterSave = 1747, kFilterQuit = 1820;
inline constexpr int kMaxAddresses = 255;
}  // namespace modbus_dialog

class ModbusSettingsDialog : public shell::QuitRoutedDialog {
 public:
  explicit ModbusSettingsDialog(QWidget* parent = nullptr);
  ~ModbusSettingsDialog() override;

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

class ModbusIpFilterDialog : public shell::QuitRoutedDialog {
 public:
  explicit ModbusIpFilterDialog(QWidget* parent = nullptr);
  ~ModbusIpFilterDialog() override;

  template <typename T>
  T* Control(int id) const {
    return findChild<T*>(QString::number(id));
  }
  HWND Handle() const { return handle_; }
  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);

  void Add();
  void RemoveSelected();
  void RemoveAll();
  void Save();
  void Quit() override;

 private:
  void Build();
  HWND handle_ = nullptr;
};

// The path of the staging copy in the data folder.
std::string ModbusStagingIniPath();
// 0 loads the list view from varnett_staging.ini, 1 adds the address of the
// address control, 2 removes the selected row, 3 removes all (message boxes
// on dialog for the refusals).
void EditModbusIpFilterList(ModbusIpFilterDialog* dialog, QTreeWidget* list, uint32_t operation);

// Run modally over owner: 32204 from System Setup's "Modbus", 32205 from 32204.
void ModbusSettingsDialogProc(HWND owner);
void ModbusIpFilterDialogProc(QWidget* owner);
void RunModbusDialog(HWND owner);
