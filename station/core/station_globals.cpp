/*
 * Defines the station's shared variables with the values they hold until start-up code assigns
 * them.
 */
#include "station/core/station_globals.h"

uint8_t IsClientStation = 0;

std::string ProgramFolder;
std::string StationFolder;
std::string DataFolder;
std::string LogFolder;
std::string MediaFolder;
std::string AudioCaptureFolder;
std::string TemplatesFolder;
std::string FirmwareFolder;

uint8_t UseUtcTime = 0;

uint32_t RtuCount = 0;
uint32_t GroupAddressBase = 300;

HWND MainWindow = nullptr;
uint32_t SelectedRtu = 0;
std::atomic<uint32_t> DemoMode{0};
void SetDemoMode(bool on) { DemoMode.store(on ? 1 : 0); }

// Null until pointed at a record, so it must be set before anything reads through it.
BaseRecord* ActiveSettings = nullptr;
platform::CriticalSection ActiveSettingsLock;
