/*
 * Keeps the zone records in zone.dat and in ZoneTable, and turns them into the text lines that the
 * setup dialog edits. A zone stores its members as actual RTU numbers, while the lines start with
 * virtual numbers, so ZoneSiteLine converts on the way out and StoreZone on the way back.
 * StoreZone writes the file first and replaces the table in memory only when that worked.
 * NoteZoneFileChanged then passes the change to the other stations.
 */
#include "station/activation/zones.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/files.h"
#include "platform/text.h"
#include "station/activation/site_numbers.h"
#include "station/core/base_record.h"
#include "station/core/link_command.h"
#include "station/core/record_files.h"
#include "station/core/site_mapping.h"
#include "station/core/station_globals.h"
#include "station/core/rtu_ini.h"

HWND ZoneDialogWindow = nullptr;

namespace {

std::string ZoneFilePath() { return platform::ResolveDataPath(DataFolder, kZoneFileName); }

// The decimal value of a member slot, as atoi reads it.
int64_t SlotNumber(const char* slot) { return platform::ParseInt(platform::FieldText(slot, 4)); }

// The text goes through a zeroed local buffer of the field's full size, so a shorter name leaves
// nothing of the old one behind and the packed field is written only as bytes.
void PutZoneName(ZoneRecord& z, std::u16string_view text) {
  char16_t name[128] = {};
  platform::CopyU16(name, sizeof name, text);
  std::memcpy(z.name, name, sizeof name);
}

// Takes the table as a parameter so that StoreZone can write its private copy before ZoneTable
// changes.
bool WriteZoneFile(const ZoneRecord* table) {
  return platform::WriteFileAtomic(ZoneFilePath(),
                                   std::string_view(reinterpret_cast<const char*>(table), kZoneFileSize));
}

}  // namespace

bool LoadZoneTable() {
  // Held over both the clearing and the reading, so code that takes the lock does not meet a
  // half-loaded table.
  platform::CriticalSectionLock lock(ZoneTableLock);
  std::memset(ZoneTable, 0, sizeof ZoneTable);
  return platform::ReadAt(ZoneFilePath(), 0, ZoneTable, sizeof ZoneTable) >= 0;
}

bool WriteZoneTable() { return WriteZoneFile(ZoneTable); }

std::u16string ZoneName(uint32_t zone) {
  // Zones count from 1. Without this test, zone 0 would wrap in zone - 1 and index far outside the
  // table.
  if (zone < 1 || zone > kZoneCount) return {};
  char16_t name[128];
  std::memcpy(name, ZoneTable[zone - 1].name, sizeof name);
  return platform::FieldTextU16(name, std::size(name));
}

// Changes the table in memory only; the name reaches zone.dat with the next WriteZoneTable.
void SetZoneName(uint32_t zone, std::u16string_view text) {
  if (zone < 1 || zone > kZoneCount) return;
  platform::CriticalSectionLock lock(ZoneTableLock);
  PutZoneName(ZoneTable[zone - 1], text);
}

// While no settings record is loaded, the lower limit of 16 applies.
uint32_t ZoneNumberLimit() { return ZoneNumberLimit(ActiveSettings != nullptr && ActiveSettings->dynamicZoning); }

uint32_t ZoneBeyondLimit(const ActivationRecord& rec) {
  const uint32_t limit = ZoneNumberLimit();
  const uint32_t count = CountDestinations(rec);
  for (uint32_t i = 0; i < count; ++i) {
    const ActivationDestination& d = rec.destinations[i];
    // With a limit of 16, a destination of zone 17 in either group returns 17. The limit is at
    // least 16, so a returned zone can't be confused with the 0 for none.
    if ((d.kind == kDestinationZoneA || d.kind == kDestinationZoneB) && d.value > limit) return d.value;
  }
  return 0;
}

std::u16string ZoneSiteLine(uint32_t actualRtu) {
  char16_t name[256] = {};
  AccessRtuIni(0, actualRtu, u"Name", name, sizeof name);
  // The padding to three digits matters: StoreZone reads the number back from the first three
  // characters, as in "007 North".
  return platform::FormatW(u"%03d %s", VirtualSiteNumberOf(actualRtu), name);
}

std::vector<std::u16string> ZoneSiteLines(bool hideOutOfService) {
  std::vector<std::u16string> lines;
  const bool extended = ActiveSettings != nullptr && ActiveSettings->extendedRange == 1;
  for (uint32_t i = 0; i < std::min(RtuCount, kMaxRtus); ++i) {
    if (!extended && i >= 299 && i <= 315) continue;  // the group addresses 300..316
    if (hideOutOfService) {
      char16_t mode[16] = {};
      AccessRtuConfigIni(0, i + 1, u"CommunicationMode", mode, sizeof mode);
      // Only the exact text "1" hides a site. If the key yields no text, mode stays empty and the
      // site is listed.
      if (std::u16string_view(mode) == u"1") continue;
    }
    lines.push_back(ZoneSiteLine(i + 1));
  }
  return lines;
}

std::vector<std::u16string> ZoneMemberLines(uint32_t zone) {
  std::vector<std::u16string> lines;
  if (zone < 1 || zone > kZoneCount) return lines;
  for (uint32_t s = 0; s < kZoneDialogMembers; ++s) {
    const int64_t m = SlotNumber(ZoneTable[zone - 1].members[s]);
    // An unusable slot is skipped and does not end the loop, so members after a gap are still
    // shown.
    if (ZoneTable[zone - 1].members[s][0] == '\0' || m < 1 || m > kMaxRtus) continue;
    lines.push_back(ZoneSiteLine(static_cast<uint32_t>(m)));
  }
  return lines;
}

uint32_t ZoneLineNumber(std::u16string_view line) {
  const int64_t n = platform::ParseInt(line);
  return n > 0 ? static_cast<uint32_t>(n) : 0;
}

bool AddZoneMemberLines(std::vector<std::u16string>& members, const std::vector<std::u16string>& selected) {
  for (const auto& line : selected) {
    // Tested before the duplicate check: with 255 members, even a selected line that is already
    // present returns false. An empty selection returns true.
    if (members.size() >= kZoneDialogMembers) return false;
    const uint32_t number = ZoneLineNumber(line);
    // Compares numbers and not whole lines, so a site whose name has changed since is still
    // recognised.
    const bool present = std::any_of(members.begin(), members.end(),
                                     [&](const std::u16string& m) { return ZoneLineNumber(m) == number; });
    if (!present) members.push_back(line);
  }
  return true;
}

bool StoreZone(uint32_t zone, std::u16string_view name, const std::vector<std::u16string>& memberLines, bool groupA) {
  if (zone < 1 || zone > kZoneCount) return false;
  const std::string path = ZoneFilePath();
  if (!platform::CreateEmptyFileIfMissing(path)) return false;
  // The zones are built in a copy: the activation routine reads ZoneTable, so
  // a file that cannot be read or written must leave it as it was.
  auto table = std::make_unique<ZoneRecord[]>(kZoneCount);
  // The copy starts zeroed, so whatever a newly created, empty file does not supply stays an empty
  // zone.
  if (platform::ReadAt(path, 0, table.get(), kZoneFileSize) < 0) return false;

  ZoneRecord& z = table[zone - 1];
  PutZoneName(z, name);
  const size_t count = std::min<size_t>(memberLines.size(), kZoneDialogMembers);
  for (size_t s = 0; s < kZoneDialogMembers; ++s) {
    // Every slot up to 254 is cleared, also those past the new list, or a shortened zone would
    // keep its old last members.
    std::memset(z.members[s], 0, sizeof z.members[s]);
    if (s >= count) continue;
    char virtualText[4] = {};
    // Three digits and the terminator fill the 4-byte buffer.
    platform::CopyA(virtualText, sizeof virtualText, platform::U16ToCp1252(memberLines[s].substr(0, 3)));
    GetActualSiteNumber(z.members[s], virtualText);
  }
  z.group = groupA ? 1 : 0;
  if (!WriteZoneFile(table.get())) return false;
  // The lock covers only the copying, so readers of the table don't wait for the file work.
  platform::CriticalSectionLock lock(ZoneTableLock);
  std::memcpy(ZoneTable, table.get(), kZoneFileSize);
  return true;
}

// Passes on a file name or a change mark, not the table, so zone.dat must already hold the new
// zones.
void NoteZoneFileChanged() {
  if (IsClientStation) {
    LinkCommand(kLinkSendFile, kZoneFileName);
  } else {
    MarkFileChanged(kChangedZones);
  }
}
