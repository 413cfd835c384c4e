// The station's role, folders and the values derived from its settings record.
// The program entry sets them once at start (role and folders) and again after
// each change of the settings record (RtuCount, GroupAddressBase); every other
// module only reads them.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/sync.h"
#include "platform/win_types.h"

struct BaseRecord;

// 1 on a client station: the record operations then serve the in-memory
// mirrors of the server station's files instead of the local data files.
extern uint8_t IsClientStation;

// 8-bit paths of the station folder and its sub-folders, set by the program
// entry from the role's station folder. Empty until then.
extern std::string ProgramFolder;
extern std::string StationFolder;
extern std::string DataFolder;
extern std::string LogFolder;
extern std::string MediaFolder;
extern std::string AudioCaptureFolder;
extern std::string TemplatesFolder;
extern std::string FirmwareFolder;

// [system] "UTC Time" of varnett.ini: 1 when RTUs report their times in UTC.
extern uint8_t UseUtcTime;

// Number of RTU records (1 .. RtuCount are the RTU numbers), at most 512.
extern uint32_t RtuCount;
// All-call address: 300, or 800 with the extended numbering.
extern uint32_t GroupAddressBase;

// The main window, once the program shell has created it (null until then):
// the owner of the prompts the station's logic shows.
extern HWND MainWindow;

// Index (RTU number - 1) of the RTU the status and RTU windows show.
extern uint32_t SelectedRtu;

// System Setup's "Demo Mode": not 0 while it is on (activations are then not
// sent); 0 at start and kept in no file. Any thread reads it.
extern std::atomic<uint32_t> DemoMode;
// Sets or clears it; System Setup's Save is its only writer in the program.
void SetDemoMode(bool on);

// The settings record in use: a buffer of the program on a server station,
// the mirror of the server station's record on a client station.
extern BaseRecord* ActiveSettings;
// Held while the settings record is re-read into ActiveSettings and by readers
// on other threads (the status formatters of the remote API) while they copy
// what they need of it. Recursive; taken before the ini stores' locks.
extern platform::CriticalSection ActiveSettingsLock;
