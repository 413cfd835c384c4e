// rtu_temp.ini, the staging copy of rtu.ini that the function-table windows
// edit and the configuration read-backs write: it holds only the section of
// the RTU being edited. Both files are UTF-16LE with the byte-order mark;
// neither is ever created as 8-bit text. UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/ini.h"

// <DataFolder>/rtu_temp.ini and <DataFolder>/rtu.ini.
std::string RtuStagingPath();
std::string RtuIniPath();
// "RTU %03u".
std::u16string RtuSectionName(uint32_t rtuNumber);

// The keys and values of a section, in file order.
std::vector<std::pair<std::u16string, std::u16string>> SectionEntries(const std::u16string& section,
                                                                      const std::string& path);
std::vector<std::u16string> SectionKeys(const std::u16string& section, const std::string& path);

// Applies edit to the staging file, creating it first as an empty UTF-16
// file when it is missing or empty. False when it could not be written.
bool WriteStagingEdit(const platform::IniEdit& edit, const std::string& path);

// Replaces rtu_temp.ini by a file holding only the RTU's section of rtu.ini
// (read under RtuIniLock). False when it could not be written.
bool StageRtuSection(uint32_t rtuNumber);
// Replaces the RTU's section of rtu.ini by the staged one in one atomic
// write under RtuIniLock, then deletes rtu_temp.ini. False, with rtu.ini
// and rtu_temp.ini as they were, when rtu.ini could not be written.
bool SaveStagedRtuSection(uint32_t rtuNumber);

// Puts the RTU's number at the front of the changed-RTU list of every
// registered client station (the others move down one place), so that each
// fetches the record again.
void PushChangedRtuToClients(uint32_t rtuNumber);
