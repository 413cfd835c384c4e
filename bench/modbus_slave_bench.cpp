// The Modbus slave's answer to Read Input Registers: the last activation's
// pending, passed, failed and total counts over 512 target RTUs, the records
// read from rtu.dat in blocks (goal: under 20 ms a request).
#include <benchmark/benchmark.h>
#include <modbus.h>

#include <string>
#include <vector>

#include "bench/bench_station.h"
#include "platform/files.h"
#include "station/core/rtu_map_state.h"
#include "station/core/rtu_record.h"
#include "station/integrations/modbus_slave.h"
#include "station/link/command_log.h"

namespace {

void BM_ReadInputRegistersWith512Targets(benchmark::State& state) {
  BenchStation station;
  std::string file(512 * sizeof(RtuRecord), '\0');
  for (size_t i = 0; i < 512; i += 3) file[i * sizeof(RtuRecord) + 24857] = 4;  // a third failed by its faults
  platform::WriteFileAtomic(platform::JoinPath(station.data(), "rtu.dat"), file);
  ClearLastActivationImage();
  ClearRtuMapStates();
  for (int i = 0; i < 512; ++i) {
    LastActivationImage[kLastActivationNewFlags + i] = 1;
    RtuMapState[i].colourClass = i % 2 == 0 ? kMapGreen : kMapBlue;
  }
  modbus_mapping_t* table = modbus_mapping_new_start_address(0, kModbusCoils, 0, 0, 0, 2, 0, 4);
  // Read Input Registers 0..3 over TCP: transaction, protocol, length, unit, then the PDU.
  const std::vector<uint8_t> request{0, 1, 0, 0, 0, 6, 1, 4, 0, 0, 0, 4};
  for (auto _ : state) {
    MapModbusRequestAt(7, request.data(), request.size(), table, "127.0.0.1");
    benchmark::DoNotOptimize(table->tab_input_registers[3]);
  }
  if (table->tab_input_registers[3] != 512) state.SkipWithError("not every target counted");
  modbus_mapping_free(table);
  ClearLastActivationImage();
  ClearRtuMapStates();
}
BENCHMARK(BM_ReadInputRegistersWith512Targets)->Unit(benchmark::kMillisecond);

}  // namespace
