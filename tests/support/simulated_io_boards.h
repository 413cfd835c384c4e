// Simulated I/O boards behind the vendor libraries' function tables
// (platform/io_board_libraries.h): a PCIe-1760 behind biodaq.dll and a
// Measurement Computing board behind cbw32.dll. The test sets the inputs,
// reads the calls recorded and makes any step fail. One simulation at a time:
// constructing it puts it behind the board libraries, destroying it restores
// the program folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

class SimulatedIoBoards {
 public:
  SimulatedIoBoards();
  ~SimulatedIoBoards();
  SimulatedIoBoards(const SimulatedIoBoards&) = delete;
  SimulatedIoBoards& operator=(const SimulatedIoBoards&) = delete;

  // ---- PCIe-1760 (biodaq.dll) ----
  bool daqPresent = true;        // false: the library cannot be loaded
  bool daqDoCreates = true;      // false: AdxInstantDoCtrlCreate gives none
  bool daqDiCreates = true;
  uint32_t daqSelectResult = 0;  // what selecting the device answers (both controls)
  uint32_t daqReadResult = 0;
  uint8_t daqInputs = 0;
  std::vector<uint8_t> daqPortWrites;  // each byte written to output port 0
  std::string daqDescription;          // the device last selected, as "text/mode/module"
  int daqLiveControls = 0;             // created and not yet released
  int daqLoads = 0;

  // ---- Measurement Computing (cbw32.dll) ----
  bool ulPresent = true;
  bool ulConfigPortPresent = true;  // whether cbDConfigPort is exported
  std::string ulBoardName = "USB-1024LS";
  int ulProbeResult = 0;       // cbDIn on AUXPORT while opening
  int ulReadResult = 0;        // later cbDIn reads
  uint16_t ulInputs = 0;
  int ulLoads = 0;
  int ulUnloads = 0;
  float ulRevision = 0;        // declared by the station
  // Calls in order, as "cbDIn(0,1)", "cbDBitOut(0,10,3,1)", "cbDOut(0,1,0)", "cbDConfigPort(0,10,1)".
  std::vector<std::string> ulCalls;

  // The calls recorded so far, taken.
  std::vector<std::string> TakeUlCalls();
};

}  // namespace testing_support
