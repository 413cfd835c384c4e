#include "station/rtuconfig/rtu_staging.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "station/core/link_clients.h"
#include "station/core/station_globals.h"
#include "station/link/neighbour_stand_ins.h"
#include "station/core/rtu_ini.h"

namespace {

constexpr std::string_view kUtf16Mark("\xFF\xFE", 2);

bool EnsureUtf16File(const std::string& path) {
  if (platform::FileSize(path) > 0) return true;
  return platform::WriteFileAtomic(path, kUtf16Mark);
}

}  // namespace

std::string RtuStagingPath() { return platform::ResolveDataPath(DataFolder, "rtu_temp.ini"); }
std::string RtuIniPath() { return platform::ResolveDataPath(DataFolder, "rtu.ini"); }
std::u16string RtuSectionName(uint32_t rtuNumber) { return platform::FormatW(u"RTU %03u", rtuNumber); }

std::vector<std::pair<std::u16string, std::u16string>> SectionEntries(const std::u16string& section,
                                                                      const std::string& path) {
  // Room for the whole file at once (its UTF-16 units), so that one read does.
  const int64_t fileBytes = platform::FileSize(path);
  std::vector<char16_t> buf(std::max<size_t>(1024, fileBytes > 0 ? static_cast<size_t>(fileBytes) + 16 : 0));
  for (;;) {
    const uint32_t bytes = static_cast<uint32_t>(buf.size() * sizeof(char16_t));
    const uint32_t n = platform::GetIniSection(section.c_str(), buf.data(), bytes, path);
    if (n + 2 < buf.size() || buf.size() >= (1u << 24)) break;
    buf.assign(buf.size() * 2, 0);
  }
  std::vector<std::pair<std::u16string, std::u16string>> out;
  for (size_t at = 0; at < buf.size() && buf[at] != 0;) {
    const std::u16string line(buf.data() + at);
    at += line.size() + 1;
    const size_t eq = line.find(u'=');
    if (eq == std::u16string::npos) continue;
    out.emplace_back(line.substr(0, eq), line.substr(eq + 1));
  }
  return out;
}

std::vector<std::u16string> SectionKeys(const std::u16string& section, const std::string& path) {
  std::vector<std::u16string> keys;
  for (auto& [key, value] : SectionEntries(section, path)) keys.push_back(std::move(key));
  return keys;
}

bool WriteStagingEdit(const platform::IniEdit& edit, const std::string& path) {
  if (!EnsureUtf16File(path)) return false;
  return platform::WriteIniEdit(edit, path);
}

bool StageRtuSection(uint32_t rtuNumber) {
  const std::u16string section = RtuSectionName(rtuNumber);
  std::vector<std::pair<std::u16string, std::u16string>> entries;
  {
    platform::CriticalSectionLock lock(RtuIniLock);
    entries = SectionEntries(section, RtuIniPath());
  }
  const std::string staging = RtuStagingPath();
  if (!platform::WriteFileAtomic(staging, kUtf16Mark)) return false;
  platform::IniEdit edit;
  for (const auto& [key, value] : entries) edit.Set(section, key, value);
  return platform::WriteIniEdit(edit, staging);
}

bool SaveStagedRtuSection(uint32_t rtuNumber) {
  const std::u16string section = RtuSectionName(rtuNumber);
  const std::string staging = RtuStagingPath();
  if (platform::FileSize(staging) < 0) return false;  // nothing staged: rtu.ini stays as it is
  const auto entries = SectionEntries(section, staging);
  platform::IniEdit edit;
  edit.DeleteSection(section);
  for (const auto& [key, value] : entries) edit.Set(section, key, value);
  {
    platform::CriticalSectionLock lock(RtuIniLock);
    const std::string ini = RtuIniPath();
    if (!EnsureUtf16File(ini) || !platform::WriteIniEdit(edit, ini)) return false;
  }
  platform::DeleteFile(staging);
  return true;
}

void PushChangedRtuToClients(uint32_t rtuNumber) {
  QueueChangedRtu(rtuNumber);
}

namespace {

std::u16string LowerKey(std::u16string_view key) {
  std::u16string k(key);
  for (char16_t& c : k) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  return k;
}

}  // namespace

void StagedSection::Load(const std::u16string& section, const std::string& path) {
  Assign(section, SectionEntries(section, path));
}

void StagedSection::Assign(const std::u16string& section,
                           const std::vector<std::pair<std::u16string, std::u16string>>& entries) {
  section_ = section;
  values_.clear();
  pending_ = platform::IniEdit{};
  for (const auto& [key, value] : entries) values_[LowerKey(key)] = Value{key, value};
}

std::u16string StagedSection::Get(const std::u16string& key) const {
  const auto it = values_.find(LowerKey(key));
  return it != values_.end() ? it->second.value : std::u16string();
}

void StagedSection::Set(const std::u16string& key, const std::u16string& value) {
  Value& v = values_[LowerKey(key)];
  if (!v.key.empty() && v.value == value) return;
  v = Value{key, value};
  pending_.Set(section_, key, value);
}

void StagedSection::Delete(const std::u16string& key) {
  const auto it = values_.find(LowerKey(key));
  if (it == values_.end()) return;
  values_.erase(it);
  pending_.DeleteKey(section_, key);
}

bool StagedSection::Flush(const std::string& path) {
  if (batch_ > 0 || pending_.empty()) return true;
  const bool ok = WriteStagingEdit(pending_, path);
  pending_ = platform::IniEdit{};
  return ok;
}
