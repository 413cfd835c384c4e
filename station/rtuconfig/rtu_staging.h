// rtu_temp.ini, the staging copy of rtu.ini that the function-table windows
// edit and the configuration read-backs write: it holds only the section of
// the RTU being edited. Both files are UTF-16LE with the byte-order mark;
// neither is ever created as 8-bit text. UI thread.
#pragma once

#include <cstdint>
#include <unordered_map>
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
// (its lines as they stand, every header of that name; read under RtuIniLock
// in one pass over the file, without parsing the other sections). False when
// it could not be written.
bool StageRtuSection(uint32_t rtuNumber);
// Replaces the RTU's section of rtu.ini by the staged one in one atomic
// write under RtuIniLock; rtu_temp.ini stays. False, with rtu.ini as it was,
// when nothing is staged or rtu.ini could not be written.
bool WriteStagedRtuSection(uint32_t rtuNumber);
// WriteStagedRtuSection, then deletes rtu_temp.ini. False, with rtu.ini and
// rtu_temp.ini as they were, when rtu.ini could not be written.
bool SaveStagedRtuSection(uint32_t rtuNumber);

// Puts the RTU's number at the front of the changed-RTU list of every
// registered client station (the others move down one place), so that each
// fetches the record again.
void PushChangedRtuToClients(uint32_t rtuNumber);

// One RTU's section of rtu_temp.ini held in memory while a function-table
// window edits it: keys are looked up without regard to case, and changes
// collect in one edit that Flush writes at once (a window rewrites the file
// once per operation, never once per key).
class StagedSection {
 public:
  // Reads the section from the file; pending changes are dropped.
  void Load(const std::u16string& section, const std::string& path);
  // Takes the section's entries as given (no file is read).
  void Assign(const std::u16string& section, const std::vector<std::pair<std::u16string, std::u16string>>& entries);
  const std::u16string& section() const { return section_; }
  // The value of a key, "" when absent.
  std::u16string Get(const std::u16string& key) const;
  void Set(const std::u16string& key, const std::u16string& value);
  void Delete(const std::u16string& key);
  // While a batch is open (they nest), Flush writes nothing.
  void BeginBatch() { ++batch_; }
  void EndBatch() { batch_ = batch_ > 0 ? batch_ - 1 : 0; }
  // Writes the pending changes to the file in one edit; true when nothing
  // was pending, a batch is open, or the write succeeded.
  bool Flush(const std::string& path);

 private:
  struct Value {
    std::u16string key;
    std::u16string value;
  };
  std::u16string section_;
  std::unordered_map<std::u16string, Value> values_;  // by lower-case key (looked up only, never walked)
  platform::IniEdit pending_;
  int batch_ = 0;
};
