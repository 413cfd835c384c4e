/*
 * Moves one RTU's section between rtu.ini and the staging file, and lets a window edit it in
 * memory in between. StageRtuSection copies the section's raw lines out, edits reach the staging
 * file as a platform::IniEdit, and WriteStagedRtuSection reads the entries back and swaps them
 * into rtu.ini. Both take RtuIniLock around their access to the contents of rtu.ini, while the
 * staging file is used without it. StagedSection keeps its values and its unwritten edit in step,
 * so Get sees a change before Flush writes it.
 */
#include "station/rtuconfig/rtu_staging.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "station/core/link_clients.h"
#include "station/core/station_globals.h"
#include "station/link/neighbour_services.h"
#include "station/core/rtu_ini.h"

namespace {

constexpr std::string_view kUtf16Mark("\xFF\xFE", 2);

bool EnsureUtf16File(const std::string& path) {
  // A missing file reports a negative size, so it and an empty one both get the mark; a file with
  // content keeps the encoding it has.
  if (platform::FileSize(path) > 0) return true;
  return platform::WriteFileAtomic(path, kUtf16Mark);
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\v' || c == u'\f'; }

std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// The text of an ini file as the profile functions read it: UTF-16LE after
// the byte-order mark, else Windows-1252.
std::u16string DecodeIniText(const std::string& bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    // The division drops an odd last byte: 7 bytes give (7 - 2) / 2 = 2 units.
    std::u16string text((bytes.size() - 2) / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) {
      text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                      (static_cast<unsigned char>(bytes[3 + 2 * i]) << 8));
    }
    return text;
  }
  return platform::Cp1252ToU16(bytes);
}

// Every part of the file headed by `section` (each header of that name, as the
// profile functions match it, with the lines up to the next header), as
// UTF-16LE file bytes with the byte-order mark. The file is scanned once for
// its headers and never parsed as a whole, so that a large rtu.ini costs one
// read, not a parse of all its sections. A missing file gives an empty one.
std::string SectionFileBytes(std::u16string_view section, const std::string& path) {
  std::string bytes;
  std::string out(kUtf16Mark);
  if (!platform::ReadWholeFile(path, bytes)) return out;
  const std::u16string text = DecodeIniText(bytes);
  // Released once decoded, so that a large file is not held in both forms while the output grows.
  bytes.clear();
  bytes.shrink_to_fit();
  const std::u16string_view name = Trim(section);
  const std::u16string_view all(text);
  bool inside = false;
  auto append = [&out](std::u16string_view line) {
    for (char16_t c : line) {
      out.push_back(static_cast<char>(c & 0xFF));
      out.push_back(static_cast<char>(c >> 8));
    }
    // The length is given because the literal contains NULs. Each line ends in CR LF here,
    // whatever ended it in the source.
    out.append("\r\0\n\0", 4);
  };
  for (size_t pos = 0; pos < all.size();) {
    size_t end = all.find(u'\n', pos);
    if (end == std::u16string_view::npos) end = all.size();
    std::u16string_view raw = all.substr(pos, end - pos);
    pos = end + 1;
    while (!raw.empty() && raw.back() == u'\r') raw.remove_suffix(1);
    const std::u16string_view t = Trim(raw);
    if (!t.empty() && t.front() == u'[') {
      const size_t close = t.rfind(u']');
      // The last ']' closes the name and text after it is ignored, so "  [ RTU 004 ]  " compares
      // as "RTU 004". A '[' line without a ']' leaves `inside` alone and is treated as an ordinary
      // line of the section around it.
      if (close != std::u16string_view::npos) inside = EqualsNoCase(Trim(t.substr(1, close - 1)), name);
    }
    // The untrimmed line goes out, header included, so blanks and quotes are left for the profile
    // functions to interpret.
    if (inside) append(raw);
  }
  return out;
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
    // A count within two units of the buffer's end is taken as a cut-off list: the buffer doubles
    // and the section is read again, until it holds 2^24 units.
    if (n + 2 < buf.size() || buf.size() >= (1u << 24)) break;
    buf.assign(buf.size() * 2, 0);
  }
  std::vector<std::pair<std::u16string, std::u16string>> out;
  // The list is a run of NUL-ended strings closed by an empty one. Only the first '=' splits a
  // line, so "A=b=c" gives "A" and "b=c"; a line without one is skipped.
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
  std::string file;
  {
    // The lock covers the read alone; the staging file is written after its release.
    platform::CriticalSectionLock lock(RtuIniLock);
    file = SectionFileBytes(section, RtuIniPath());
  }
  return platform::WriteFileAtomic(RtuStagingPath(), file);
}

bool WriteStagedRtuSection(uint32_t rtuNumber) {
  const std::u16string section = RtuSectionName(rtuNumber);
  const std::string staging = RtuStagingPath();
  if (platform::FileSize(staging) < 0) return false;  // nothing staged: rtu.ini stays as it is
  const auto entries = SectionEntries(section, staging);
  platform::IniEdit edit;
  // Deleting first means that only staged keys survive: one removed from the staging file
  // disappears from rtu.ini too, and an empty staging file removes the whole section.
  edit.DeleteSection(section);
  for (const auto& [key, value] : entries) edit.Set(section, key, value);
  platform::CriticalSectionLock lock(RtuIniLock);
  const std::string ini = RtuIniPath();
  return EnsureUtf16File(ini) && platform::WriteIniEdit(edit, ini);
}

bool SaveStagedRtuSection(uint32_t rtuNumber) {
  // The staging file goes only after a successful write, so a failed save can be tried again with
  // the edits intact.
  if (!WriteStagedRtuSection(rtuNumber)) return false;
  platform::DeleteFile(RtuStagingPath());
  return true;
}

void PushChangedRtuToClients(uint32_t rtuNumber) {
  QueueChangedRtu(rtuNumber);
}

namespace {

std::u16string LowerKey(std::u16string_view key) {
  std::u16string k(key);
  for (char16_t& c : k) {
    // Folds ASCII letters only, as EqualsNoCase does.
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
  // Unwritten changes belonged to the entries being replaced. An open batch stays open.
  pending_ = platform::IniEdit{};
  for (const auto& [key, value] : entries) values_[LowerKey(key)] = Value{key, value};
}

std::u16string StagedSection::Get(const std::u16string& key) const {
  const auto it = values_.find(LowerKey(key));
  return it != values_.end() ? it->second.value : std::u16string();
}

void StagedSection::Set(const std::u16string& key, const std::u16string& value) {
  Value& v = values_[LowerKey(key)];
  // operator[] creates a missing entry with an empty `key`, so a new key set to "" is still
  // recorded, while an unchanged value adds nothing to the edit.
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
  // Changes made in a batch stay pending. EndBatch does not write them, so a Flush must follow it.
  if (batch_ > 0 || pending_.empty()) return true;
  const bool ok = WriteStagingEdit(pending_, path);
  pending_ = platform::IniEdit{};
  return ok;
}
