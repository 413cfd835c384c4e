/*
 * Serves Modbus masters over a serial line and over TCP, each on a thread of its own. Both threads
 * receive a request, let MapModbusRequest act on it and then have libmodbus answer from the data
 * table. Writes become orders handed to PostRemoteOrder; reads of input registers are filled with
 * counts of the last activation. The start functions first stop a running server, then read the
 * ini file, start the thread and wait until it signals that it is set up or gave up. The serial
 * server is stopped by libmodbus's terminate flag, the TCP server by ModbusTcpStop and a shutdown
 * of its listening socket.
 */
#include "station/integrations/modbus_slave.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ini.h"
#include "platform/modbus_additions.h"
#include "platform/serial_port.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/activation/activation_record.h"
#include "station/activation/function_codes.h"
#include "station/core/error_log.h"
#include "station/core/record_files.h"
#include "station/core/rtu_map_state.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/core/ui_strings.h"
#include "station/link/channel_ports.h"
#include "station/link/command_log.h"
#include "station/network/remote_requests.h"

namespace {

constexpr const char* kModule = "modbuslib";
constexpr int kTextModbus = 1047;
constexpr int kTextRtuConnectFailed = 1053;
constexpr int kTextError = 32;
constexpr uint32_t kStopWaitMs = 5000;
constexpr uint8_t kFunctionReadInputRegisters = 4;
constexpr uint8_t kFunctionWriteCoil = 5;
constexpr uint8_t kFunctionWriteRegister = 6;
constexpr uint8_t kFunctionWriteCoils = 15;
constexpr uint8_t kFunctionWriteRegisters = 16;

// ---- settings ----

template <typename T>
std::optional<T> ParseWhole(std::string_view text, T low, T high) {
  if (text.empty()) return std::nullopt;
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the whole text: "9600" passes, while "9600x", " 9600" and "+9600" do not.
  // Overflow is reported through ec.
  if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
  return value;
}

bool IsOne(const std::string& text) { return text == "1"; }  // "1" has no letter case

int LogLevel(const std::string& text) {
  int value = 0;
  // More lenient than ParseWhole: "2x" gives 2, and text without a leading number leaves 0, which
  // is silence.
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// ---- log lines ----

void ErrorLine(int level, const char* format, const char* detail = "") {
  // Errors are written at every level but 0, progress lines only from 2 up. A format without %s
  // simply leaves detail unused.
  if (level == 0) return;
  platform::modbus_logger(format, detail);
  platform::modbus_logger("\n");
}
void InfoLine(int level, const char* text) {
  if (level <= 1) return;
  platform::modbus_logger("%s\n", text);
}

// ---- orders ----

void PostOrder(uint32_t action, uint32_t index, const char* peer, std::unique_ptr<ActivationRecord> record) {
  auto order = std::make_unique<RemoteOrder>();
  order->action = action;
  order->index = index;
  order->sourceKind = kRemoteSourceModbus;
  // A null peer means the serial line, which has no address; the order then carries an empty
  // source name.
  order->sourceName = peer != nullptr ? std::string(peer).substr(0, 50) : std::string();
  order->record = std::move(record);
  PostRemoteOrder(std::move(order));
}

void CancelAll(const char* peer) {
  auto record = std::make_unique<ActivationRecord>();
  std::memset(record.get(), 0, sizeof(ActivationRecord));
  record->function = kCodeCancel;
  record->destinations[0] = {kDestinationAllCall, 0};
  // Closes the destination list after its single all-call entry.
  record->destinations[1] = {kDestinationEnd, 0};
  record->flags |= 0x01;
  const char16_t* name = u_strings[kTextModbus];
  // Stops one short of the array, so the last character keeps its zero from the memset and a cut
  // name is still terminated.
  for (size_t i = 0; i + 1 < std::size(record->name) && name[i] != u'\0'; ++i) record->name[i] = name[i];
  PostOrder(kRemoteActionActivate, 0, peer, std::move(record));
}

// Hot keys count from 1 on the wire and from 0 in the order: number 30 becomes index 29.
void HotKey(uint32_t number, const char* peer) { PostOrder(kRemoteActionHotKey, number - 1, peer, nullptr); }
void Template(uint32_t index, const char* peer) { PostOrder(kRemoteActionTemplate, index, peer, nullptr); }

void CoilOn(uint32_t address, const char* peer) {
  // Coil 0 cancels, coils 1 to 30 are hot keys and 31 to 9998 templates, so coil 31 is template 0
  // and coil 9998 template 9967. Higher addresses do nothing.
  if (address == 0) {
    CancelAll(peer);
  } else if (address <= 30) {
    HotKey(address, peer);
  } else if (address <= 9998) {
    Template(address - 31, peer);
  }
}

void RegisterWritten(uint32_t address, uint32_t value, const char* peer) {
  // Here the value chooses the target, not the address. Register 0 cancels with 0, presses hot
  // keys 1 to 30 and ignores more; register 1 takes a template number from 1, so writing 5 posts
  // index 4.
  if (address == 0) {
    if (value == 0) {
      CancelAll(peer);
    } else if (value <= 30) {
      HotKey(value, peer);
    }
  } else if (address == 1 && value >= 1) {
    Template(value - 1, peer);
  }
}

// ---- server state ----

struct ServerThread {
  std::unique_ptr<platform::Event> stopped;
  // Set once the new thread listens (or has its serial port), or has given up.
  platform::Event ready{false};
  std::thread thread;
  // Set by the starter before the thread exists and cleared by the thread just before it sets
  // stopped.
  std::atomic<bool> running{false};
};

ServerThread g_rtu;
ServerThread g_tcp;
// The starter raises and clears it; the TCP thread tests it between steps and passes it to its
// accept and receive calls.
std::atomic<uint32_t> ModbusTcpStop{0};
// Guards ModbusListenSocket, which the TCP thread sets and closes while the starter may be
// shutting it down. The number is -1 while there is no socket.
std::mutex g_listenMutex;
int ModbusListenSocket = -1;

platform::Event& StoppedEvent(ServerThread& server) {
  // Created once and kept, so the reference a server thread holds stays valid across restarts.
  if (!server.stopped) server.stopped = std::make_unique<platform::Event>(false);
  return *server.stopped;
}

// Waits at most 5 s for the thread's stopped event (set at every end, also
// one that failed, so that a restart after a failed start does not wait); a
// thread that ended is joined, one that did not is left to end by itself.
void AwaitStop(ServerThread& server) {
  // Not joinable means never started, already joined, or detached by an earlier stop that ran out
  // of time.
  if (!server.thread.joinable()) return;
  if (!server.running.load() || StoppedEvent(server).Wait(kStopWaitMs)) {
    server.thread.join();
  } else {
    server.thread.detach();
  }
}

modbus_mapping_t* NewDataTable() {
  // Every range starts at address 0, and there are no discrete inputs.
  return modbus_mapping_new_start_address(0, kModbusCoils, 0, 0, 0, kModbusHoldingRegisters, 0,
                                          kModbusInputRegisters);
}

// Tells the starter that the server is set up or gave up, once.
struct ReadySignal {
  platform::Event& event;
  // Covers every early return, so a failed start does not keep the starter waiting for the full 5
  // s.
  ~ReadySignal() { event.Set(); }
  void Now() { event.Set(); }
};

int modbusRTUThread(ModbusRtuSettings settings) {
  ReadySignal ready{g_rtu.ready};
  const int level = settings.logLevel;
  InfoLine(level, "modbusRxThread starting");
  modbus_mapping_t* table = NewDataTable();
  if (table == nullptr) {
    ErrorLine(level, "Failed to allocate the mapping: %s", modbus_strerror(errno));
    InfoLine(level, "modbusRTUThread ending");
    return -1;
  }
  LoadSerialPortDevices();
  const std::string device = platform::SerialDevicePath(settings.serialPort);
  // An unknown port gives an empty path and shares the error branch below. The line runs with no
  // parity, 8 data bits and 1 stop bit.
  modbus_t* ctx = device.empty() ? nullptr
                                 : modbus_new_rtu(device.c_str(), static_cast<int>(settings.baudRate), 'N', 8, 1);
  if (ctx == nullptr) {
    ErrorLine(level, "Unable to create the libmodbus context");
    InfoLine(level, "modbusRTUThread ending");
    modbus_mapping_free(table);
    return -1;
  }
  modbus_set_debug(ctx, level != 0 ? 1 : 0);
  // The stop before a restart left the flag at 1; uncleared, it would end the new thread at its
  // first failed read.
  platform::modbus_set_terminate(0);
  modbus_set_slave(ctx, settings.slave);
  if (modbus_connect(ctx) == -1) {
    ErrorLine(level, "Unable to connect: %s", modbus_strerror(errno));
    InfoLine(level, "modbusRTUThread ending");
    ready.Now();  // the starter on the UI thread goes on while the box shows
    // The thread holds its table and context, and counts as running, until the box is closed.
    platform::MessageBoxU16(MainWindow, u_strings[kTextRtuConnectFailed], u_strings[kTextError],
                            MB_ICONEXCLAMATION | MB_OK);
    modbus_mapping_free(table);
    modbus_free(ctx);
    return -1;
  }
  ready.Now();
  uint8_t request[MODBUS_RTU_MAX_ADU_LENGTH];
  for (;;) {
    for (;;) {
      const int length = platform::modbus_receive_request(ctx, request, nullptr);
      // A failed receive or reply ends only the inner loop. Unless termination was asked for,
      // reading goes on with the same context.
      if (length == -1) break;
      if (length == 0) continue;
      // Must come before the reply, which is built from the table: a read of input registers would
      // otherwise return the counts of an earlier request.
      MapModbusRequest(ctx, request, length, table, nullptr);
      if (modbus_reply(ctx, request, length, table) == -1) break;
    }
    InfoLine(level, "modbusRTUThread read loop ending");
    if (platform::modbus_get_terminate() != 0) break;
  }
  modbus_mapping_free(table);
  modbus_close(ctx);
  modbus_free(ctx);
  InfoLine(level, "modbusRTUThread ending");
  return 0;
}

// The UI thread's stop: shuts the listening socket down, which ends the
// accept; the server thread itself closes it, so that its number cannot be
// reused under the thread. True when there was a socket.
bool ShutDownListenSocket() {
  std::lock_guard<std::mutex> lock(g_listenMutex);
  if (ModbusListenSocket == -1) return false;
  ::shutdown(ModbusListenSocket, SHUT_RDWR);
  return true;
}

int modbusTCPThread(ModbusTcpSettings settings) {
  ReadySignal ready{g_tcp.ready};
  const int level = settings.logLevel;
  InfoLine(level, "modbusTCPThread starting");
  modbus_mapping_t* table = NewDataTable();
  if (table == nullptr) {
    ErrorLine(level, "Failed to allocate the mapping: %s", modbus_strerror(errno));
    InfoLine(level, "modbusTCPThread ending");
    return -1;
  }
  modbus_t* ctx = modbus_new_tcp(nullptr, settings.port);
  if (ctx == nullptr) {
    ErrorLine(level, "Unable to create the libmodbus context");
    InfoLine(level, "modbusTCPThread ending");
    modbus_mapping_free(table);
    return -1;
  }
  modbus_set_debug(ctx, level != 0 ? 1 : 0);
  char peer[64] = {};
  // The accept call writes the client's address into this local buffer, so the context has to let
  // go of it before the thread returns.
  platform::modbus_set_addr(ctx, peer, sizeof peer);
  int listenSocket = modbus_tcp_listen(ctx, 1);
  {
    std::lock_guard<std::mutex> lock(g_listenMutex);
    ModbusListenSocket = listenSocket;
  }
  // Not an exit: the thread still goes on to the accept loop, and the cleanup skips the close when
  // the socket is -1.
  if (listenSocket == -1) ErrorLine(level, "Unable to listen: %s", modbus_strerror(errno));
  ready.Now();
  uint8_t request[MODBUS_TCP_MAX_ADU_LENGTH];
  for (;;) {
    if (ModbusTcpStop.load() != 0) {
      InfoLine(level, "tcp terminate");
      break;
    }
    // Gets the address of the local copy, so ModbusListenSocket keeps the number that the cleanup
    // closes, whatever the call does to its argument.
    if (platform::modbus_accept_peer(ctx, &listenSocket, &ModbusTcpStop) == -1) {
      InfoLine(level, "socket closed");
      break;
    }
    if (IsModbusPeerAllowed(peer) == 0) {
      InfoLine(level, "client not in friends list");
      // Closes only this client's connection; the server goes on listening.
      modbus_close(ctx);
      continue;
    }
    for (;;) {
      const int length = platform::modbus_receive_request(ctx, request, &ModbusTcpStop);
      if (length == -1) break;
      // A request that arrives while the server is being stopped is neither acted on nor answered.
      if (ModbusTcpStop.load() != 0) break;
      if (length == 0) continue;
      MapModbusRequest(ctx, request, length, table, peer);
      // One client is served until it leaves or fails; only then is the next one accepted.
      if (modbus_reply(ctx, request, length, table) == -1) break;
    }
    InfoLine(level, "modbusTCPThread read loop ending");
    modbus_close(ctx);
  }
  InfoLine(level, "modbusTCPThread connection loop ending");
  {
    std::lock_guard<std::mutex> lock(g_listenMutex);
    // Closed and set to -1 under the lock, so that ShutDownListenSocket cannot act on a number
    // that is already free.
    if (ModbusListenSocket != -1) ::close(ModbusListenSocket);
    ModbusListenSocket = -1;
  }
  platform::modbus_set_addr(ctx, nullptr, 0);
  modbus_mapping_free(table);
  modbus_free(ctx);
  InfoLine(level, "modbusTCPThread ending");
  return 0;
}

}  // namespace

// Slave addresses of single devices run from 1 to 247; 0 is the Modbus broadcast address.
std::optional<int> ParseModbusSlaveId(std::string_view text) { return ParseWhole<int>(text, 1, 247); }
std::optional<int> ParseModbusPort(std::string_view text) { return ParseWhole<int>(text, 1, 65535); }
std::optional<uint32_t> ParseModbusBaudRate(std::string_view text) {
  return ParseWhole<uint32_t>(text, 1, 4'000'000);
}

ModbusRtuSettings ReadModbusRtuSettings() {
  const std::string ini = MainIniPath();
  ModbusRtuSettings s;
  s.enabled = IsOne(platform::IniString("modbus_rtu", "enabled", "0", ini));
  s.serialPort = platform::IniString("modbus_rtu", "serialport", "COM1", ini);
  s.logLevel = LogLevel(platform::IniString("modbus_rtu", "loggingMode", "0", ini));
  const std::string baud = platform::IniString("modbus_rtu", "baudrate", "9600", ini);
  const std::string slave = platform::IniString("modbus_rtu", "slave", "1", ini);
  // A missing key falls back to its default and is valid; only text that is present but unusable
  // clears ok.
  if (const auto b = ParseModbusBaudRate(baud)) {
    s.baudRate = *b;
  } else {
    s.ok = false;
    s.error = "Invalid baudrate: " + baud;
  }
  // Checked even after a bad baud rate, and error keeps the last problem: baudrate "fast" with
  // slave "300" reports "Invalid slave: 300".
  if (const auto id = ParseModbusSlaveId(slave)) {
    s.slave = *id;
  } else {
    s.ok = false;
    s.error = "Invalid slave: " + slave;
  }
  return s;
}

ModbusTcpSettings ReadModbusTcpSettings() {
  const std::string ini = MainIniPath();
  ModbusTcpSettings s;
  s.enabled = IsOne(platform::IniString("modbus_tcp", "enabled", "0", ini));
  s.logLevel = LogLevel(platform::IniString("modbus_tcp", "loggingMode", "0", ini));
  const std::string port = platform::IniString("modbus_tcp", "port", "502", ini);
  if (const auto p = ParseModbusPort(port)) {
    s.port = *p;
  } else {
    s.ok = false;
    s.error = "Invalid port: " + port;
  }
  return s;
}

void MapModbusRequest(modbus_t* ctx, const uint8_t* request, int length, modbus_mapping_t* table,
                      const char* peer) {
  if (ctx == nullptr || length <= 0) return;
  // The header differs by transport, 1 byte on the serial line and 7 over TCP; past it both carry
  // the same function code and data.
  MapModbusRequestAt(modbus_get_header_length(ctx), request, static_cast<size_t>(length), table, peer);
}

void MapModbusRequestAt(int headerLength, const uint8_t* request, size_t length, modbus_mapping_t* table,
                        const char* peer) {
  if (request == nullptr || headerLength < 0) return;
  const size_t at = static_cast<size_t>(headerLength);
  // All handled functions need the function code and two 16-bit fields, 5 bytes. Over TCP that
  // makes at least 12 in all.
  if (length < at + 5) return;
  const uint8_t* pdu = request + at;
  const size_t pduLength = length - at;
  // Modbus sends the high byte first: 00 1F is address 31, which as a coil means template 0.
  const uint32_t address = (uint32_t{pdu[1]} << 8) | pdu[2];
  const uint32_t value = (uint32_t{pdu[3]} << 8) | pdu[4];
  switch (pdu[0]) {
    case kFunctionReadInputRegisters:
      // A read starting at any valid address refreshes registers 0 to 3, so the table must hold at
      // least four.
      if (address < kModbusInputRegisters && table != nullptr && table->nb_input_registers >= 4) {
        uint32_t counts[4] = {0, 0, 0, 0};
        CountLastActivationResults(counts);
        for (int i = 0; i < 4; ++i) table->tab_input_registers[i] = static_cast<uint16_t>(counts[i]);
      }
      break;
    case kFunctionWriteCoil:
      // FF00 is the protocol's "on"; switching a coil off triggers nothing.
      if (value == 0xFF00) CoilOn(address, peer);
      break;
    case kFunctionWriteRegister: RegisterWritten(address, value, peer); break;
    case kFunctionWriteCoils:
      // For this function value is the number of coils, pdu[5] the byte count and pdu[6] the data.
      // Only a single coil switched on is taken: 0F 00 05 00 01 01 01 presses hot key 5, index 4.
      if (value == 1 && pduLength >= 7 && pdu[6] == 1) CoilOn(address, peer);
      break;
    case kFunctionWriteRegisters:
      // Again only a quantity of one, with the register's value in pdu[6] and pdu[7]: 10 00 01 00
      // 01 02 00 03 writes 3 to register 1 and posts template 2.
      if (value == 1 && pduLength >= 8) RegisterWritten(address, (uint32_t{pdu[6]} << 8) | pdu[7], peer);
      break;
    default: break;
  }
}

void CountLastActivationResults(uint32_t counts[4]) {
  std::vector<uint8_t> targets(kMapStateEntries, 0);
  {
    platform::CriticalSectionLock lock(LastActivationLock);
    // Copied under the lock so that the record reads below can run without holding it.
    std::memcpy(targets.data(), LastActivationImage + kLastActivationNewFlags, targets.size());
  }
  const uint32_t rtus = std::min<uint32_t>(RtuCount, kMapStateEntries);
  constexpr uint32_t kBlock = 32;
  std::vector<RtuRecord> block(kBlock);
  for (uint32_t first = 0; first < rtus; first += kBlock) {
    // The last block may be shorter: 70 RTUs are handled as 32, 32 and 6.
    const uint32_t n = std::min(kBlock, rtus - first);
    bool any = false;
    for (uint32_t i = 0; i < n; ++i) any = any || targets[first + i] != 0;
    // Blocks without a target are not read at all.
    if (!any) continue;
    const int32_t read = read_rtu_records(false, first, n, block.data());
    for (uint32_t i = 0; i < n; ++i) {
      if (targets[first + i] == 0) continue;
      // A short read matters only when a target's record is missing. The count then stops, and
      // what was added so far stays in counts.
      if (read < 0 || static_cast<uint32_t>(read) <= i) {
        LogError("read_rtu error", __LINE__, kModule);
        return;
      }
      // Counts every target, so after a complete run it equals the sum of the other three.
      ++counts[3];
      const RtuMapEntry entry = ReadRtuMapEntry(first + i);
      // The order decides: a blue entry with a communication failure is not counted here but falls
      // through to counts[2]. counts[1] gets those with neither blue, flags nor failure.
      if (entry.colourClass == kMapBlue && entry.commFail == 0) {
        ++counts[0];
      } else if (block[i].lastActivationFlags != 0 || entry.commFail != 0) {
        ++counts[2];
      } else {
        ++counts[1];
      }
    }
  }
}

int32_t IsModbusPeerAllowed(const char* peer) {
  if (peer == nullptr) return 0;
  const std::string address(peer);
  // Read anew for each accepted connection, so an edited list applies to the next client without a
  // restart.
  const platform::IniSnapshot ini(MainIniPath());
  for (int n = 1; n <= 255; ++n) {
    const std::u16string key = u"ip" + platform::Utf8ToU16(std::to_string(n));
    const std::u16string entry = ini.Value(u"modbus_tcp", key, u"");
    if (entry.empty()) {
      // The entries must be numbered without gaps: with ip1 and ip3 but no ip2 the search ends at
      // 2 and refuses. An empty ip1 means there is no list, and then only loopback clients get in.
      if (n > 1) return 0;
      in_addr a{};
      return ::inet_pton(AF_INET, address.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127 ? 1 : 0;
    }
    // Compared as text, so an entry must be written exactly as the peer address is, without spaces
    // or leading zeros.
    if (platform::U16ToUtf8(entry) == address) return 1;
  }
  return 0;
}

void StartModbusSlave(uint8_t start) {
  if (start == 0) {
    StartModbusRtuServer(0);
    StartModbusTcpServer(0);
    return;
  }
  const bool rtu = ReadModbusRtuSettings().enabled;
  const bool tcp = ReadModbusTcpSettings().enabled;
  // Set before either thread starts, since both write to this log from their first lines.
  if (rtu || tcp) platform::modbus_set_logfile(ErrorLogFolder());
  if (rtu) StartModbusRtuServer(1);
  if (tcp) StartModbusTcpServer(1);
}

int32_t StartModbusRtuServer(uint8_t start) {
  // A start is always a restart: the old thread is asked to end before the settings are even read,
  // so invalid settings leave the server stopped.
  if (g_rtu.thread.joinable()) {
    platform::modbus_set_terminate(1);
    AwaitStop(g_rtu);
  }
  if (start == 0) return 0;
  const ModbusRtuSettings settings = ReadModbusRtuSettings();
  if (!settings.ok) {
    LogError(settings.error.c_str(), __LINE__, kModule);
    if (settings.logLevel != 0) platform::modbus_logger("%s\n", settings.error.c_str());
    return 0;
  }
  // The flag and both events are prepared before the thread exists; done later, they could wipe
  // out what a quickly failing thread has already signalled.
  g_rtu.running = true;
  g_rtu.ready.Reset();
  StoppedEvent(g_rtu).Reset();
  platform::Event& stopped = StoppedEvent(g_rtu);
  g_rtu.thread = std::thread([settings, &stopped] {
    modbusRTUThread(settings);
    // Cleared before the event is set, so whoever wakes from the wait finds the server no longer
    // running.
    g_rtu.running = false;
    stopped.Set();
  });
  // The outcome is not checked: after 5 s the caller goes on even if the thread is still opening
  // its port.
  g_rtu.ready.Wait(kStopWaitMs);
  return 0;
}

void StartModbusTcpServer(uint8_t start) {
  if (g_tcp.thread.joinable()) {
    // Raised before the shutdown, which wakes the accept, so that the woken thread already finds
    // the stop request.
    ModbusTcpStop = 1;
    ShutDownListenSocket();
    AwaitStop(g_tcp);
  }
  if (start == 0) return;
  const ModbusTcpSettings settings = ReadModbusTcpSettings();
  if (!settings.ok) {
    LogError(settings.error.c_str(), __LINE__, kModule);
    if (settings.logLevel != 0) platform::modbus_logger("%s\n", settings.error.c_str());
    return;
  }
  // Cleared here, after the old thread was waited for, while the serial thread clears its
  // terminate flag itself.
  ModbusTcpStop = 0;
  g_tcp.running = true;
  g_tcp.ready.Reset();
  StoppedEvent(g_tcp).Reset();
  platform::Event& stopped = StoppedEvent(g_tcp);
  g_tcp.thread = std::thread([settings, &stopped] {
    modbusTCPThread(settings);
    g_tcp.running = false;
    stopped.Set();
  });
  g_tcp.ready.Wait(kStopWaitMs);
}

// Already true while the server is still opening its port, and until its thread function has
// returned.
bool ModbusRtuServerRunning() { return g_rtu.running.load(); }
bool ModbusTcpServerRunning() { return g_tcp.running.load(); }
