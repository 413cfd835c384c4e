// The Modbus slave's look at a request before the library answers it, on any
// bytes with the RTU (1 byte) or the TCP (7 bytes) header, chosen by the first
// byte: the request lies in a buffer of its own length, so a read past it is
// caught; orders go nowhere (no main window) and are freed.
#include <modbus.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "station/integrations/modbus_slave.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > MODBUS_TCP_MAX_ADU_LENGTH + 1) return 0;
  static modbus_mapping_t* table = modbus_mapping_new(kModbusCoils, 0, kModbusHoldingRegisters, kModbusInputRegisters);
  if (table == nullptr) std::abort();
  const int headerLength = (data[0] & 1) != 0 ? 7 : 1;
  std::vector<uint8_t> request(data + 1, data + size);
  const char* peer = (data[0] & 2) != 0 ? "127.0.0.5" : nullptr;
  MapModbusRequestAt(headerLength, request.data(), request.size(), table, peer);
  // With no RTUs the last activation counts nothing.
  for (int i = 0; i < kModbusInputRegisters; ++i) {
    if (table->tab_input_registers[i] != 0) std::abort();
  }
  return 0;
}
