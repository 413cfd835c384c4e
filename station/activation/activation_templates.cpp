/*
 * Activates, lists, checks, adds, edits and deletes the templates stored in templates.dat.
 * Activation finds a record by name or index, seals and logs it, and passes it to the activation
 * routine or, for live public address, to a dialog. A change is published only after the file was
 * written. Searches and lists read just the name fields, through one shared walk of the file. A
 * template's number is its index plus 1, which is why a single template can be deleted only from
 * the end.
 */
#include "station/activation/activation_templates.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "platform/files.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/activation/activate_record.h"
#include "station/activation/function_codes.h"
#include "station/activation/side_output_services.h"
#include "station/core/error_log.h"
#include "station/core/link_command.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/core/text_helpers.h"
#include "station/core/ui_strings.h"
#include "station/logs/system_log.h"

namespace {

constexpr int kTextError = 32;
constexpr int kTextErrorOpeningFile = 128;
constexpr int kTextErrorWritingFile = 564;
constexpr int kTextActivationTemplate = 919;
constexpr int kTextDuplicateName = 920;
constexpr int kTextBlankName = 921;
constexpr uint8_t kEventActivation = 16;
constexpr int64_t kNameOffset = offsetof(ActivationRecord, name);
constexpr size_t kNameUnits = std::size(ActivationRecord{}.name);

std::string TemplatesPath() { return platform::ResolveDataPath(DataFolder, kTemplatesFileName); }

// templates.dat, created when missing; false (logged) when it cannot be.
bool OpenTemplates(std::string& path) {
  path = TemplatesPath();
  if (platform::CreateEmptyFileIfMissing(path) && platform::FileExists(path)) return true;
  LOG_ERROR("Error opening templates.dat");
  return false;
}

// A stored name with its leading and trailing blanks removed.
std::u16string TrimmedName(const char16_t* field) {
  // The extra zero unit ends a name that fills all 256 units of its field.
  char16_t copy[kNameUnits + 1] = {};
  std::memcpy(copy, field, kNameUnits * sizeof(char16_t));
  return std::u16string(TrimW(copy));
}

// A name from outside for the error log: one line, printable, bounded.
std::string LoggedName(const char16_t* name) {
  std::string text = platform::U16ToUtf8(platform::FieldTextU16(name, kNameUnits));
  // Without the cast, bytes from 0x80 up, which are parts of UTF-8 characters, could compare as
  // negative and turn into question marks.
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return text;
}

void Tell(HWND owner, int slot) {
  platform::MessageBoxU16(owner, u_strings[slot], u_strings[kTextError], MB_OK | MB_ICONEXCLAMATION);
}

bool CheckName(HWND owner, const ActivationRecord& rec, int32_t ownIndex) {
  switch (CheckTemplateName(rec, ownIndex)) {
    case TemplateNameCheck::kBlank:
      Tell(owner, kTextBlankName);
      return false;
    case TemplateNameCheck::kDuplicate:
      Tell(owner, kTextDuplicateName);
      return false;
    case TemplateNameCheck::kOk:
      return true;
  }
  return false;
}

// Calls each(index, name field) for the whole records of templates.dat, in
// order, until it returns false, reading only the name fields through one
// open file. False when the file cannot be opened.
template <typename Each>
bool ForEachTemplateName(const std::string& path, Each each) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  const int64_t size = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? info.st_size : -1;
  if (size < 0) {
    ::close(fd);
    return false;
  }
  char16_t field[kNameUnits];
  // The division drops a partial record at the end: 100,000 bytes give 1.
  const int64_t count = size / kActivationRecordSize;
  for (int64_t i = 0; i < count; ++i) {
    // For i = 1 the read starts at 74,368 + 70,500 = 144,868. A short read ends the walk early,
    // but the function still returns true.
    const ssize_t got = ::pread(fd, field, sizeof field, i * kActivationRecordSize + kNameOffset);
    if (got != static_cast<ssize_t>(sizeof field)) break;
    field[kNameUnits - 1] = u'\0';
    if (!each(static_cast<uint32_t>(i), field)) break;
  }
  ::close(fd);
  return true;
}

// The index of the first template whose trimmed name equals name, or -1.
int64_t FindTemplateByName(const std::string& path, std::u16string_view name) {
  int64_t found = -1;
  // The callback returns false to stop, so the lowest index wins when names repeat. Only the
  // stored name is trimmed; a wanted name with outer blanks matches nothing.
  ForEachTemplateName(path, [&](uint32_t i, const char16_t* field) {
    if (TrimmedName(field) != name) return true;
    found = i;
    return false;
  });
  return found;
}

}  // namespace

// A name that is not null decides alone, and index is then ignored. Returns 0 when the file cannot
// be opened or the template is not found, and 1 once the record was handled, whatever came of the
// activation itself.
uint32_t ActivateTemplate(const char16_t* name, uint32_t index, uint32_t flags) {
  std::string path;
  std::unique_ptr<ActivationRecord> rec;
  if (!OpenTemplates(path)) return 0;
  if (name == nullptr) {
    rec = std::make_unique<ActivationRecord>();
    if (!ReadTemplate(index, *rec)) {
      LogError(("No activation template " + std::to_string(index + 1)).c_str(), __LINE__, __FILE_NAME__);
      return 0;
    }
  } else {
    // The name is looked for before the record (74 KB) is made.
    const std::u16string wanted = platform::FieldTextU16(name, kNameUnits);
    // An empty name would match the first template stored with a blank name, so it is turned away
    // before the search.
    const int64_t found = wanted.empty() ? -1 : FindTemplateByName(path, wanted);
    if (found >= 0) rec = std::make_unique<ActivationRecord>();
    // rec is still null when nothing was found, so the test of found must come before the read
    // that dereferences it.
    if (found < 0 || !ReadTemplate(static_cast<uint32_t>(found), *rec)) {
      LogError(("No activation template named \"" + LoggedName(name) + "\"").c_str(), __LINE__, __FILE_NAME__);
      return 0;
    }
  }
  // Texts and lists read from the file may lack their terminators, so the record is sealed before
  // its name is logged and it is handed on.
  SealActivationRecord(*rec);
  const std::u16string line =
      platform::FormatW(u"%s: %s", u_strings[kTextActivationTemplate], ActivationName(*rec));
  WriteSystemLog(1, kEventActivation, line.c_str());
  std::memset(rec->marker, 0, sizeof rec->marker);
  std::memcpy(rec->marker, kTemplateMarker, sizeof kTemplateMarker);
  if (rec->function == kCodeLivePa) {
    if (!IsClientStation) {
      rec->flags |= kActivationUnattended;
      OpenPublicAddressDialog(MainWindow, rec.get(), nullptr);
    }
  } else {
    ActivateRecord(nullptr, *rec, flags);
  }
  return 1;
}

// Kind 1 gives a blank first line and then the trimmed names, so template index i stands at line i
// + 1. Any other kind gives the number and the untrimmed name, such as "1 Fire" for index 0.
bool TemplateListLines(int32_t kind, std::vector<std::u16string>& lines) {
  lines.clear();
  std::string path;
  if (!OpenTemplates(path)) return false;
  if (kind == 1) lines.emplace_back();
  const bool read = ForEachTemplateName(path, [&](uint32_t i, const char16_t* field) {
    if (kind == 1) {
      lines.push_back(TrimmedName(field));
    } else {
      lines.push_back(platform::FormatW(u"%d %s", i + 1, platform::FieldTextU16(field, kNameUnits)));
    }
    return true;
  });
  if (!read) {
    LOG_ERROR("Error opening templates.dat");
    lines.clear();
    return false;
  }
  return true;
}

// ownIndex is the template being edited, which may keep its name; -1, used for a new one, matches
// no index. Both names are trimmed and then compared exactly, letter case included. When the file
// cannot be opened there is no name to clash with, and a name that is not blank passes.
TemplateNameCheck CheckTemplateName(const ActivationRecord& rec, int32_t ownIndex) {
  const std::u16string name = TrimmedName(rec.name);
  if (name.empty()) return TemplateNameCheck::kBlank;
  bool duplicate = false;
  ForEachTemplateName(TemplatesPath(), [&](uint32_t i, const char16_t* field) {
    duplicate = static_cast<int32_t>(i) != ownIndex && TrimmedName(field) == name;
    return !duplicate;
  });
  if (duplicate) return TemplateNameCheck::kDuplicate;
  return TemplateNameCheck::kOk;
}

void StartNewTemplate(ActivationRecord& rec, uint32_t n) {
  std::memset(&rec, 0, sizeof rec);
  SetActivationName(rec, platform::FormatW(u"%s %d", u_strings[kTextActivationTemplate], n));
  rec.number = static_cast<uint16_t>(n);
  std::memcpy(rec.marker, kTemplateMarker, sizeof kTemplateMarker);
}

// The number comes from the count of stored templates, whatever rec carries: with 3 in the file
// the new one gets 4. It is set in a copy because rec is const.
bool StoreNewTemplate(HWND owner, const ActivationRecord& rec) {
  if (!CheckName(owner, rec, -1)) return false;
  std::string path;
  if (!OpenTemplates(path)) {
    Tell(owner, kTextErrorOpeningFile);
    return false;
  }
  const uint32_t n = CountTemplates() + 1;
  auto stored = std::make_unique<ActivationRecord>(rec);
  stored->number = static_cast<uint16_t>(n);
  if (!AppendTemplate(*stored)) {
    Tell(owner, kTextErrorWritingFile);
    LOG_ERROR("Error writing templates.dat");
    return false;
  }
  PublishTemplateChange(static_cast<int32_t>(n), 1, stored.get());
  return true;
}

// Also returns false, without a message, when nothing was changed, so false alone does not mean an
// error. The comparison covers the whole record, reserved bytes included.
bool StoreEditedTemplate(HWND owner, uint32_t index, const ActivationRecord& before, const ActivationRecord& rec) {
  if (!CheckName(owner, rec, static_cast<int32_t>(index))) return false;
  if (std::memcmp(&before, &rec, sizeof rec) == 0) return false;
  if (!WriteTemplate(index, rec)) {
    Tell(owner, kTextErrorWritingFile);
    LOG_ERROR("Error writing templates.dat");
    return false;
  }
  PublishTemplateChange(static_cast<int32_t>(index + 1), 2, &rec);
  return true;
}

bool DeleteLastTemplate(HWND owner, uint32_t index) {
  if (index + 1 != CountTemplates()) return false;  // only the last: numbers never shift
  auto removed = std::make_unique<ActivationRecord>();
  // The record is read before the cut because it is published afterwards, when the file no longer
  // holds it. The index doubles as the count to keep: deleting index 2 of 3 templates keeps two.
  if (!ReadTemplate(index, *removed) || !CutTemplates(index)) {
    Tell(owner, kTextErrorWritingFile);
    LOG_ERROR("Error writing templates.dat");
    return false;
  }
  PublishTemplateChange(static_cast<int32_t>(index + 1), 3, removed.get());
  return true;
}

bool DeleteAllTemplates(HWND owner) {
  std::string path;
  if (!OpenTemplates(path)) {
    Tell(owner, kTextErrorOpeningFile);
    return false;
  }
  // The file itself stays, with no records in it.
  if (!CutTemplates(0)) {
    Tell(owner, kTextErrorWritingFile);
    LOG_ERROR("Error writing templates.dat");
    return false;
  }
  // No single template is meant here, so the number is -1 and no record goes along.
  PublishTemplateChange(-1, 4, nullptr);
  return true;
}

void NoteTemplatesChanged() {
  if (IsClientStation) {
    LinkCommand(kLinkSendFile, kTemplatesFileName);
  } else {
    MarkFileChanged(kChangedTemplates);
  }
}
