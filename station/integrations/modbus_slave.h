// The Modbus slave: a Modbus master (a PLC or another control system) starts
// the station's hot keys, templates and cancel-all over Modbus RTU on a serial
// port or Modbus TCP, and reads how the last activation went from the input
// registers. Each server runs on its own thread over libmodbus and hands every
// order to the UI thread as a remote order of its own (source "Modbus").
//
// Data table of each server, from address 0: coils 0..9998 (0 cancel all,
// 1..30 hot keys, 31..9998 templates 0..9967), no discrete inputs, holding
// registers 0..1, input registers 0..3 (pending, passed, failed, total of the
// last activation). Settings: [modbus_rtu] and [modbus_tcp] of varnett.ini.
#pragma once

#include <modbus.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr int kModbusCoils = 9999;
inline constexpr int kModbusHoldingRegisters = 2;
inline constexpr int kModbusInputRegisters = 4;

// The [modbus_rtu] settings. ok is false (with error the log line) when a
// value does not hold: that server then stays down.
struct ModbusRtuSettings {
  bool enabled = false;
  std::string serialPort = "COM1";
  uint32_t baudRate = 9600;
  int slave = 1;
  int logLevel = 0;  // 0 none, 1 error, 2 info
  bool ok = true;
  std::string error;
};
struct ModbusTcpSettings {
  bool enabled = false;
  int port = 502;
  int logLevel = 0;
  bool ok = true;
  std::string error;
};
ModbusRtuSettings ReadModbusRtuSettings();
ModbusTcpSettings ReadModbusTcpSettings();

// The whole text as a decimal number in range, or nothing (shared with the
// settings dialog, which refuses what the servers would refuse).
std::optional<int> ParseModbusSlaveId(std::string_view text);   // 1..247
std::optional<int> ParseModbusPort(std::string_view text);      // 1..65535
std::optional<uint32_t> ParseModbusBaudRate(std::string_view text);

// 1 starts the servers the settings enable; 0 stops both.
void StartModbusSlave(uint8_t start);
// 1 (re)starts one server with fresh settings, 0 stops it. Returns 0.
int32_t StartModbusRtuServer(uint8_t start);
void StartModbusTcpServer(uint8_t start);
// Whether a server thread is running (for the tests and the dialog).
bool ModbusRtuServerRunning();
bool ModbusTcpServerRunning();

// Looks at one request before the library answers it: posts the order a write
// asks for, refreshes the input registers for a read of them. request holds
// length bytes (headerLength of them the transport's header); peer is the TCP
// peer's dotted address or null. Bytes beyond length are never read.
void MapModbusRequest(modbus_t* ctx, const uint8_t* request, int length, modbus_mapping_t* table,
                      const char* peer);
void MapModbusRequestAt(int headerLength, const uint8_t* request, size_t length, modbus_mapping_t* table,
                        const char* peer);

// Adds the last activation's pending, passed, failed and total RTU counts to
// counts[0..3] (the caller clears them).
void CountLastActivationResults(uint32_t counts[4]);

// 1 when the TCP peer (dotted IPv4) may connect: its address is one of
// [modbus_tcp] "ip1".."ip255" (the list ends at the first empty key); with no
// list only loopback peers (127.0.0.0/8) are admitted. One read of varnett.ini.
int32_t IsModbusPeerAllowed(const char* peer);
