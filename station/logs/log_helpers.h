// Small helpers shared by the system log, the CSV logs and the system alarms:
// UI texts, the settings values they read, raw fields of the RTU record and
// the paths of the data files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct BaseRecord;
struct RtuRecord;

// UI text number n of the string table (empty for a number outside it).
const char16_t* UiText(int n);

// The settings record in use, or null before the program has one.
const BaseRecord* Settings();
// The station's own number text (at most three characters), "" without settings.
std::string OwnStationNumberText();
// Its decimal value.
uint32_t OwnStationNumberOfSettings();

// Raw fields of an RTU record by their file offsets.
uint8_t RtuByte(const RtuRecord& rec, size_t offset);
int8_t RtuSignedByte(const RtuRecord& rec, size_t offset);
uint16_t RtuU16(const RtuRecord& rec, size_t offset);
int16_t RtuI16(const RtuRecord& rec, size_t offset);
uint32_t RtuU32(const RtuRecord& rec, size_t offset);
// The NUL-terminated 8-bit text of a field of the given size.
std::string RtuText(const RtuRecord& rec, size_t offset, size_t size);
// The unit type text (byte 556) and the RTU number (decimal value of byte 0).
std::string RtuUnitType(const RtuRecord& rec);
uint32_t RtuNumber(const RtuRecord& rec);

// A file of the data folder, looked up without regard to case.
std::string DataFilePath(std::string_view name);

// True when text holds part somewhere.
bool Contains(std::string_view text, std::string_view part);
