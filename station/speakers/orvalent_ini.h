// orvalent.ini of the data folder: the per-unit input options of the IP
// speaker units, one section "RTU %03d" per unit (a UTF-16LE file with its
// byte-order mark, created at start-up). Every read goes through the profile
// functions; a value is at most 255 characters, and a missing file or key
// gives the default the caller passes. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/ini.h"

// The file's path in DataFolder.
std::string OrvalentIniPath();
// "RTU %03d" of the RTU number.
std::u16string OrvalentSection(uint32_t rtu);

// UTF-16 reads.
std::u16string OrvalentInputName(uint32_t rtu, uint32_t input, const std::u16string& def);
// The same from the file parsed once (null: read from the file).
std::u16string OrvalentInputName(const platform::IniSnapshot* file, uint32_t rtu, uint32_t input,
                                 const std::u16string& def);
// The file for the reads of several names: given when not null, else the file
// parsed once into own (the same values as a read of each, one look at the
// file instead of one a name).
const platform::IniSnapshot* OrvalentIniOnce(const platform::IniSnapshot* given,
                                             std::optional<platform::IniSnapshot>& own);
std::u16string OrvalentActivationTemplate(uint32_t rtu, uint32_t input);     // default empty
std::u16string OrvalentOutputName(uint32_t rtu, uint32_t output, const std::u16string& def);

// 8-bit reads (Windows-1252; the profile functions convert from the file).
std::string OrvalentCallRequest(uint32_t rtu, uint32_t input);   // default "no"
std::string OrvalentAudibleAlarm(uint32_t rtu, uint32_t input);  // default empty
std::string OrvalentTemplate(uint32_t rtu, uint32_t input);      // default empty
