/*
 * Holds activation records in memory and on disk. Hot keys live in one global table that is loaded
 * and written as a whole under HotKeyTableLock, while templates stay in their file and are read,
 * appended or replaced one fixed-size record at a time. Records are sealed on the way to either
 * file, so their text fields end in a terminator. Small helpers count and extend the lists inside
 * a record, and KeptActivationRecord reuses heap records per thread.
 */
#include "station/activation/activation_record.h"

#include <cstring>

#include "platform/files.h"
#include "platform/pages.h"
#include "platform/text.h"
#include "station/core/station_globals.h"

// A reference to the array, not a pointer, so sizeof HotKeyTable below is the size of the whole
// table.
ActivationRecord (&HotKeyTable)[kHotKeyCount] = platform::ZeroedTable<ActivationRecord[kHotKeyCount]>();
platform::CriticalSection HotKeyTableLock;

namespace {

// Each thread keeps up to two released records for itself, so taking and returning them needs no
// lock.
thread_local std::unique_ptr<ActivationRecord> spareRecords[2];

// The record returned holds old or uninitialised bytes, so both constructors overwrite all of it.
// Moving out of a slot leaves it null and free for the next release.
std::unique_ptr<ActivationRecord> TakeSpareRecord() {
  for (auto& spare : spareRecords) {
    if (spare != nullptr) return std::move(spare);
  }
  return std::make_unique_for_overwrite<ActivationRecord>();
}

}  // namespace

KeptActivationRecord::KeptActivationRecord() : rec_(TakeSpareRecord()) {
  std::memset(rec_.get(), 0, sizeof(ActivationRecord));
}

KeptActivationRecord::KeptActivationRecord(const ActivationRecord& from) : rec_(TakeSpareRecord()) {
  std::memcpy(rec_.get(), &from, sizeof(ActivationRecord));
}

// When both slots are taken, rec_ keeps the record and frees it as the member is destroyed.
KeptActivationRecord::~KeptActivationRecord() {
  for (auto& spare : spareRecords) {
    if (spare == nullptr) {
      spare = std::move(rec_);
      return;
    }
  }
}

// Copies under the lock, so a caller cannot get a record half replaced by a load. An index out of
// range leaves out untouched.
bool CopyHotKey(uint32_t index, ActivationRecord& out) {
  if (index >= kHotKeyCount) return false;
  platform::CriticalSectionLock lock(HotKeyTableLock);
  out = HotKeyTable[index];
  return true;
}

// The list ends at the first kDestinationEnd, or at kMaxActivationEntries when full; entries after
// the first end mark are not counted.
uint32_t CountDestinations(const ActivationRecord& rec) {
  uint32_t n = 0;
  while (n < kMaxActivationEntries && rec.destinations[n].kind != kDestinationEnd) ++n;
  return n;
}

uint32_t CountRecipients(const ActivationRecord& rec) {
  uint32_t n = 0;
  while (n < kMaxActivationEntries && rec.recipients[n].name[0] != '\0') ++n;
  return n;
}

// The count is also the index of the first free slot: with two entries, the new one goes to
// destinations[2]. No end mark is written after it, so the slots behind must already be clear.
// Adding kDestinationEnd is refused because the entry would not count.
bool AddDestination(ActivationRecord& rec, uint32_t kind, uint32_t value) {
  const uint32_t n = CountDestinations(rec);
  if (n >= kMaxActivationEntries || kind == kDestinationEnd) return false;
  rec.destinations[n] = {kind, value};
  return true;
}

std::u16string ActivationName(const ActivationRecord& rec) {
  return platform::FieldTextU16(rec.name, std::size(rec.name));
}

void SetActivationName(ActivationRecord& rec, std::u16string_view name) {
  // Clears the whole field first, so a shorter name leaves no tail of the old one.
  std::memset(rec.name, 0, sizeof rec.name);
  platform::CopyU16(rec.name, sizeof rec.name, name);
}

// Both lists have one slot beyond kMaxActivationEntries, which is zeroed here. A text that fills
// its field completely loses its last character to the terminator.
void SealActivationRecord(ActivationRecord& rec) {
  rec.destinations[kMaxActivationEntries] = {};
  std::memset(&rec.recipients[kMaxActivationEntries], 0, sizeof(RecipientEntry));
  for (auto& r : rec.recipients) r.name[sizeof r.name - 1] = '\0';
  rec.messageText[sizeof rec.messageText - 1] = '\0';
  rec.customResponse[sizeof rec.customResponse - 1] = '\0';
  rec.marker[sizeof rec.marker - 1] = '\0';
  rec.tones.dtmfDigits[sizeof rec.tones.dtmfDigits - 1] = '\0';
  rec.tones.digitTimeMs[sizeof rec.tones.digitTimeMs - 1] = '\0';
  rec.tones.gapTimeMs[sizeof rec.tones.gapTimeMs - 1] = '\0';
  rec.tones.aToneHz[sizeof rec.tones.aToneHz - 1] = '\0';
  rec.tones.bToneHz[sizeof rec.tones.bToneHz - 1] = '\0';
  rec.tones.aToneSeconds[sizeof rec.tones.aToneSeconds - 1] = '\0';
  rec.tones.bToneSeconds[sizeof rec.tones.bToneSeconds - 1] = '\0';
  rec.name[std::size(rec.name) - 1] = u'\0';
  rec.wavePath[sizeof rec.wavePath - 1] = '\0';
  rec.sign.text[sizeof rec.sign.text - 1] = '\0';
  rec.speechText[std::size(rec.speechText) - 1] = u'\0';
}

namespace {

std::string DataFilePath(std::string_view name) { return platform::ResolveDataPath(DataFolder, name); }

}  // namespace

bool LoadHotKeyTable() {
  platform::CriticalSectionLock lock(HotKeyTableLock);
  std::memset(HotKeyTable, 0, sizeof HotKeyTable);
  const int64_t got = platform::ReadAt(DataFilePath(kHotKeyFileName), 0, HotKeyTable, sizeof HotKeyTable);
  if (got < 0) return false;
  // A trailing partial record is not a hot key.
  const auto whole = static_cast<size_t>(got) / kActivationRecordSize * kActivationRecordSize;
  std::memset(reinterpret_cast<uint8_t*>(HotKeyTable) + whole, 0, sizeof HotKeyTable - whole);
  return true;
}

bool WriteHotKeyTable() {
  platform::CriticalSectionLock lock(HotKeyTableLock);
  // Seals the live table in place, so the records in memory change too, not just the bytes
  // written.
  for (auto& rec : HotKeyTable) SealActivationRecord(rec);
  return platform::WriteFileAtomic(DataFilePath(kHotKeyFileName),
                                   std::string_view(reinterpret_cast<const char*>(HotKeyTable), sizeof HotKeyTable));
}

// Only zeroes the records; the storage stays, so HotKeyTable remains valid to use.
void FreeHotKeyTable() {
  platform::CriticalSectionLock lock(HotKeyTableLock);
  std::memset(HotKeyTable, 0, sizeof HotKeyTable);
}

// Gives 0 when the size is zero or negative, and leaves a trailing partial record out of the
// count.
uint32_t CountTemplates() {
  const int64_t size = platform::FileSize(DataFilePath(kTemplatesFileName));
  return size > 0 ? static_cast<uint32_t>(size / kActivationRecordSize) : 0;
}

bool ReadTemplate(uint32_t index, ActivationRecord& out) {
  // Read into a local first, so a short read, such as an index past the end, leaves out unchanged.
  ActivationRecord rec;
  const int64_t got = platform::ReadAt(DataFilePath(kTemplatesFileName),
                                       static_cast<int64_t>(index) * kActivationRecordSize, &rec, sizeof rec);
  if (got != static_cast<int64_t>(sizeof rec)) return false;
  out = rec;
  return true;
}

bool AppendTemplate(const ActivationRecord& rec) {
  const std::string path = DataFilePath(kTemplatesFileName);
  if (!platform::CreateEmptyFileIfMissing(path)) return false;
  ActivationRecord sealed = rec;
  SealActivationRecord(sealed);
  // The offset comes from whole records, so a partial one at the end is overwritten: with two and
  // a half records, the new one starts where the half did.
  const int64_t offset = static_cast<int64_t>(CountTemplates()) * kActivationRecordSize;
  return platform::WriteAtExisting(path, offset, &sealed, sizeof sealed) == static_cast<int64_t>(sizeof sealed);
}

bool WriteTemplate(uint32_t index, const ActivationRecord& rec) {
  // Limits this to replacing a complete record, so the write cannot lengthen the file.
  if (index >= CountTemplates()) return false;
  ActivationRecord sealed = rec;
  SealActivationRecord(sealed);
  return platform::WriteAtExisting(DataFilePath(kTemplatesFileName),
                                   static_cast<int64_t>(index) * kActivationRecordSize, &sealed,
                                   sizeof sealed) == static_cast<int64_t>(sizeof sealed);
}

bool CutTemplates(uint32_t count) {
  // The count is widened to 64 bits before multiplying, so the byte length does not wrap at 32
  // bits.
  return platform::CutFile(DataFilePath(kTemplatesFileName), static_cast<int64_t>(count) * kActivationRecordSize);
}
