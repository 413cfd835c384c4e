/*
 * Turns buttons described in an ini file into an activation. ApplyButtonKeys reads one button's
 * keys into a WizardSelection, and repeated calls build the selection up: sites, recipients, voice
 * messages and texts accumulate, while single settings such as the priority are overwritten.
 * ActivateWizardSelection then builds an ActivationRecord from the context, asks for confirmation
 * when attended, and sends it. The mode bits choose which halves of the record are filled and
 * whether an event is published.
 */
#include "station/activation/wizard_selection.h"

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "platform/files.h"
#include "platform/text.h"
#include "station/activation/activate_record.h"
#include "station/activation/alert_assist_config.h"
#include "station/activation/switch_inputs.h"
#include "station/core/api_publisher_table.h"
#include "station/core/missing_service.h"
#include "station/core/error_log.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/link/neighbour_services.h"
#include "station/logs/notice_services.h"
#include "station/logs/system_log.h"

namespace {

// Views, so that a name's length is not counted at every read of its key.
constexpr std::array<std::u16string_view, static_cast<size_t>(ActionKey::kCount)> kActionKeyNames = {
    u"ButtonFunction",       u"ButtonAutoPoll",         u"ButtonSites",
    u"ButtonPlexnoteGroup",  u"ButtonPlexnoteUser",     u"ButtonPlexnoteTemplate",
    u"ButtonPlexnoteSubject", u"ButtonPlexnoteBody",    u"ButtonPlexnoteExpires",
    u"ButtonPlexnotePriority", u"ButtonPlexnoteNosnooze", u"ButtonPlexnoteCustomResponse",
    u"ButtonDisplayMode",    u"ButtonDisplayColor",     u"ButtonDisplayDuration",
    u"ButtonDisplayDatetime", u"ButtonDisplayFont",     u"ButtonDisplayText",
};

// UI texts.
constexpr int kTextAlertAssist = 16;
constexpr int kTextAboutToActivate = 358;

// Stored for the word cancel. It lies in the range 51 to 60, which the numbered functions skip.
constexpr uint8_t kFunctionCancel = 53;
// The highest number accepted in the file; shifted by 10 it becomes 210, which still fits in a
// byte.
constexpr uint32_t kLastUserFunction = 200;
constexpr size_t kPieceLength = 255;  // a recipient name, a body line, a sign piece
// Leaves one byte for the terminating zero.
constexpr size_t kSignTextLength = sizeof(SignBlock::text) - 1;

// The pieces of a list, empty pieces skipped.
std::vector<std::u16string_view> Pieces(std::u16string_view list, char16_t separator) {
  // The views point into list, so its text must outlive the result.
  std::vector<std::u16string_view> out;
  size_t start = 0;
  // The <= allows a last pass at the very end of the text, where the piece is empty and is
  // skipped. "a,,b" gives "a" and "b".
  while (start <= list.size()) {
    size_t end = list.find(separator, start);
    if (end == std::u16string_view::npos) end = list.size();
    if (end > start) out.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Cuts after the conversion, so limit counts bytes of the stored text. CP1252 uses one byte per
// character, so no character is split.
std::string Narrow(std::u16string_view text, size_t limit) {
  std::string out = platform::U16ToCp1252(text);
  if (out.size() > limit) out.resize(limit);
  return out;
}

// Appends text when it fits in size - 1 characters with what is there.
void AppendWhole(char* field, size_t size, std::string_view text, size_t limit) {
  // Text goes in whole or not at all: with 10 characters present and a limit of 12, a text of 3 is
  // dropped silently. limit must be below size, to leave room for the terminator.
  const size_t length = strnlen(field, size);
  if (length + text.size() > limit) return;
  std::memcpy(field + length, text.data(), text.size());
  field[length + text.size()] = '\0';
}

// Builds the key name for each read: sites of button 3 are under ButtonSites3, while switch input
// keys carry no button number. It holds references to the caller's strings and section and must
// not outlive them.
struct KeyReader {
  const AssistIni::Section& keys;  // the button's section, looked up once
  std::u16string_view number;      // the button's number in decimal
  bool switchInput;
  std::u16string& name;  // the key's name, its room kept from key to key
  std::u16string operator()(ActionKey key, std::u16string_view def = u"") const {
    if (switchInput) return keys.Value(SwitchInputKeyView(key), def);
    name.assign(ActionKeyBaseName(key));
    name += number;
    return keys.Value(name, def);
  }
};

// Step 1: the function and its voice messages; false when the list is full.
bool ApplyFunction(const std::u16string& value, bool summary, WizardSelection& s, std::u16string_view section) {
  // The value is a function, a comma, and voice messages joined by dashes: "60,5-7" selects
  // function 70 and appends messages 5 and 7. Without a comma the messages are left alone.
  const size_t comma = value.find(u',');
  const std::u16string_view function = std::u16string_view(value).substr(0, comma);
  if (platform::EqualsNoCase(function, u"cancel")) {
    s.function = kFunctionCancel;
  } else {
    const uint8_t n = static_cast<uint8_t>(platform::ParseInt(function));
    if (n >= 1 && n <= kLastUserFunction) {
      // Numbers from 51 up are shifted past the gap: 50 stays 50, 51 becomes 61. A 0 keeps the
      // function already selected, and numbers above 200 are logged and ignored.
      s.function = n >= 51 ? static_cast<uint8_t>(n + 10) : n;
    } else if (n != 0) {
      LogError(("Function " + std::to_string(n) + " of " + platform::U16ToUtf8(section) + " ignored").c_str(),
               __LINE__, __FILE_NAME__);
    }
  }
  if (comma == std::u16string::npos) return true;
  const std::u16string_view rest = std::u16string_view(value).substr(comma + 1);
  size_t start = 0;
  bool first = true;
  while (start <= rest.size()) {
    size_t end = rest.find(u'-', start);
    if (end == std::u16string_view::npos) end = rest.size();
    const uint16_t message = static_cast<uint16_t>(platform::ParseInt(rest.substr(start, end - start)));
    // In a summary section the first message, if not 0, replaces all those collected so far; later
    // ones in the same value are appended.
    if (first && summary && message != 0) {
      std::memset(s.voiceMessages, 0, sizeof s.voiceMessages);
      s.voiceMessageCount = 0;
    }
    first = false;
    // A 0 ends the list, so "5-0-7" adds only 5, and the default "0,0" changes nothing.
    if (message == 0) return true;
    // The messages that did fit stay in the selection even though the caller gets a failure.
    if (s.voiceMessageCount >= kMaxVoiceMessages) return false;
    s.voiceMessages[s.voiceMessageCount++] = message;
    start = end + 1;
  }
  return true;
}

void ApplySites(const std::u16string& value, WizardSelection& s) {
  for (const std::u16string_view item : Pieces(value, u',')) {
    // All Call excludes other destinations, including those from later buttons: "Z2,all,I5" ends
    // as All Call alone.
    if (s.destinations[0].kind == kDestinationAllCall) return;
    if (platform::EqualsNoCase(item, u"all")) {
      std::memset(s.destinations, 0, sizeof s.destinations);
      s.destinations[0] = {kDestinationAllCall, 0};
      s.destinationCount = 1;
      continue;
    }
    uint32_t kind = 0;
    // Pieces skips empty items, so item[0] exists. The prefix must be a capital: "Z3" is zone 3
    // and "I12" is RTU 12. Items with another prefix, or beyond a full list, are skipped.
    if (item[0] == u'Z') kind = kDestinationZoneA;
    if (item[0] == u'I') kind = kDestinationRtu;
    if (kind == 0 || s.destinationCount >= kMaxActivationEntries) continue;
    s.destinations[s.destinationCount++] = {kind, static_cast<uint32_t>(platform::ParseInt(item.substr(1)))};
  }
}

// Groups, users and templates share one array, and the kind stored in id tells them apart. Names
// are separated by semicolons, unlike sites; once the array is full, the rest are dropped.
void ApplyRecipients(const std::u16string& value, uint32_t kind, WizardSelection& s) {
  for (const std::u16string_view name : Pieces(value, u';')) {
    if (s.recipientCount >= kMaxActivationEntries) return;
    RecipientEntry& entry = s.recipients[s.recipientCount++];
    std::memset(&entry, 0, sizeof entry);
    platform::CopyA(entry.name, sizeof entry.name, Narrow(name, kPieceLength));
    entry.id = kind;
  }
}

}  // namespace

// The enum value is the index, so the names must stay in the order of ActionKey. kCount is not a
// valid key.
std::u16string_view ActionKeyBaseName(ActionKey key) { return kActionKeyNames[static_cast<size_t>(key)]; }

std::u16string WizardKeyName(ActionKey key, uint32_t n) { return NumberedKey(ActionKeyBaseName(key), n); }

// Picks the file, the switch input file when switchInput is not 0, and leaves the work to the
// overload below, which also serves callers that already hold a file.
int32_t ApplyButtonKeys(std::u16string_view section, uint32_t button, WizardSelection& selection,
                        uint32_t switchInput) {
  const AssistIni file = switchInput != 0 ? AssistIni(platform::ResolveDataPath(DataFolder, kSwitchInputFileName))
                                          : AssistIni::AlertAssist();
  return ApplyButtonKeys(file, section, button, selection, switchInput);
}

// Returns -1 when the voice message list overflows, leaving the remaining keys unread, and 0
// otherwise. An empty or absent key generally leaves what earlier buttons selected; the body is
// the exception.
int32_t ApplyButtonKeys(const AssistIni& file, std::u16string_view section, uint32_t button,
                        WizardSelection& s, uint32_t switchInput) {
  // Switch input keys have no button number; the 0 also goes into the ButtonName lookup below.
  if (switchInput != 0) button = 0;
  std::u16string keyName, number;
  // With an empty base name this yields just the number, which KeyReader then appends to each key.
  NumberedKey(u"", button, number);
  const AssistIni::Section keys = file.FindSection(section);
  const KeyReader read{keys, number, switchInput != 0, keyName};
  // The kind of section is recognised from part of its name. A summary replaces collected texts
  // instead of adding to them, and a keyboard screen joins its pieces without line breaks.
  const bool summary = section.find(u"Summary") != std::u16string_view::npos;
  const bool keyboard = section.find(u"KeyboardScreen") != std::u16string_view::npos;
  const std::string_view lineEnd = keyboard ? "" : "\r\n";

  if (!ApplyFunction(read(ActionKey::kFunction, u"0,0"), summary, s, section)) return -1;
  if (const std::u16string v = read(ActionKey::kAutoPoll); !v.empty()) {
    s.autoPoll = static_cast<uint8_t>(platform::ParseInt(std::u16string_view(v)));
  }
  ApplySites(read(ActionKey::kSites), s);
  ApplyRecipients(read(ActionKey::kGroup), kRecipientGroup, s);
  ApplyRecipients(read(ActionKey::kUser), kRecipientUser, s);
  ApplyRecipients(read(ActionKey::kTemplate), kRecipientTemplate, s);
  if (const std::u16string v = read(ActionKey::kSubject); !v.empty()) {
    platform::CopyA(s.subject, sizeof s.subject, platform::U16ToCp1252(v));
  }
  // A body is appended to the message. One that starts with "~" adds nothing, and an empty one
  // falls back to the button's name, except in a summary, where the message stays as it is.
  const std::u16string body = read(ActionKey::kBody);
  if (!body.empty() && body[0] != u'~') {
    if (summary) s.messageText[0] = '\0';
    AppendWhole(s.messageText, sizeof s.messageText, Narrow(body, kPieceLength) + std::string(lineEnd), kMaxMessageText);
  } else if (body.empty() && !summary) {
    const std::u16string name = keys.Value(NumberedKey(u"ButtonName", button), u"");
    if (!name.empty()) {
      AppendWhole(s.messageText, sizeof s.messageText, Narrow(name, kPieceLength) + std::string(lineEnd),
                  kMaxMessageText);
    }
  }
  if (const std::u16string v = read(ActionKey::kExpires); !v.empty()) {
    s.expiry = static_cast<uint8_t>(platform::ParseInt(std::u16string_view(v)));
  }
  // Only the first character of the value is kept.
  if (const std::u16string v = read(ActionKey::kPriority); !v.empty()) s.priority = Narrow(v, 1)[0];
  if (const std::u16string v = read(ActionKey::kNoSnooze); !v.empty()) {
    // "~" is stored as 2; other values are taken as numbers.
    s.noSnooze = v == u"~" ? 2 : static_cast<uint32_t>(platform::ParseInt(std::u16string_view(v)));
  }
  if (const std::u16string v = read(ActionKey::kCustomResponse); !v.empty()) {
    platform::CopyA(s.customResponse, sizeof s.customResponse, platform::U16ToCp1252(v));
  }
  if (const std::u16string v = read(ActionKey::kDisplayMode); !v.empty()) s.sign.mode = SignModeCode(v);
  if (const std::u16string v = read(ActionKey::kDisplayColour); !v.empty()) s.sign.colour = SignColourCode(v);
  if (const std::u16string v = read(ActionKey::kDisplayDuration); !v.empty()) {
    const SignDuration d = SignDurationOf(v);
    s.sign.duration = d.kind;
    s.sign.timedSeconds = d.seconds;
  }
  if (const std::u16string v = read(ActionKey::kDisplayDatetime); !v.empty()) {
    // Only the exact lower-case "yes" turns this on; any other value turns it off, while an empty
    // one keeps the earlier choice.
    s.sign.showTimeWhenExpired = v == u"yes" ? 1 : 0;
  }
  if (const std::u16string v = read(ActionKey::kDisplayFont); !v.empty()) s.sign.font = SignFontLetter(v);
  if (const std::u16string v = read(ActionKey::kDisplayText); !v.empty()) {
    if (summary) s.sign.text[0] = '\0';
    // The blank separates this piece from the next one and counts towards the limit.
    AppendWhole(s.sign.text, sizeof s.sign.text, Narrow(v, kPieceLength) + " ", kSignTextLength);
  }
  return 0;
}

// ---- ActivateWizardSelection ------------------------------------------------------

std::u16string WizardTitle(const WizardContext& context) {
  const std::u16string summary = platform::FieldTextU16(context.summary, std::size(context.summary));
  // The title is the first line that is not empty: "\r\nFire\r\nNorth" gives "Fire". If there is
  // none, a single blank is returned, so the title is never empty.
  const size_t start = summary.find_first_not_of(u"\r\n");
  if (start == std::u16string::npos) return u" ";
  const size_t end = summary.find_first_of(u"\r\n", start);
  std::u16string title = summary.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
  if (title.size() > 256) title.resize(256);
  return title;
}

// Fills the siren half, the notification half or both, according to mode. The record is zeroed
// first, so a half that was not asked for stays empty.
void BuildWizardRecord(const WizardContext& context, uint32_t mode, ActivationRecord& rec) {
  const WizardSelection& s = context.selection;
  std::memset(&rec, 0, sizeof rec);
  SetActivationName(rec, WizardTitle(context));
  if ((mode & kWizardSiren) != 0) {
    rec.flags = kActivationHasDestinations;
    rec.function = s.function;
    std::memcpy(rec.voiceMessages, s.voiceMessages, sizeof rec.voiceMessages);
    rec.voiceMessages[19] = 0;
    // The sizes come from the record, so the selection's arrays must have the same layout and be
    // at least as large.
    std::memcpy(rec.destinations, s.destinations, sizeof rec.destinations);
    rec.sign = s.sign;
    if (s.autoPoll != 0) rec.flags |= kActivationAutoPoll;
    if (ActiveSettings != nullptr && ActiveSettings->repeatAllCall != 0) rec.flags |= kActivationRepeatAllCall;
  }
  if ((mode & kWizardMassNotification) != 0) {
    std::memcpy(rec.recipients, s.recipients, sizeof rec.recipients);
    std::memcpy(rec.messageText, s.messageText, sizeof rec.messageText);
    rec.messageText[sizeof rec.messageText - 1] = '\0';
    std::memcpy(rec.customResponse, s.customResponse, sizeof rec.customResponse);
    rec.noSnooze = static_cast<uint8_t>(s.noSnooze);
    rec.priority = s.priority;
    rec.expiryHours = s.expiry;
    const std::string subject = platform::FieldText(s.subject, sizeof s.subject);
    // A subject replaces the title as the record's name, so the confirmation question can show a
    // different text from the system log line.
    if (!subject.empty()) SetActivationName(rec, platform::Cp1252ToU16(subject));
  }
  // Sealed last, so that it works on the finished record.
  SealActivationRecord(rec);
}

namespace {

// The request holds only pointers into these local strings and rec, so they are kept alive until
// the queueing call returns.
void QueueSelectionNotification(const ActivationRecord& rec) {
  const std::string text = platform::FieldText(rec.messageText, sizeof rec.messageText);
  const std::string name = Narrow(ActivationName(rec), 4095);
  const std::string response = platform::FieldText(rec.customResponse, sizeof rec.customResponse);
  const MassNotificationRequest request{0,           static_cast<uint8_t>(rec.priority), text.c_str(), name.c_str(),
                                        rec.recipients, rec.expiryHours, rec.noSnooze,  nullptr,
                                        response.c_str()};
  QueueMassNotification(&request);
}

void PublishSelectionEvent(const WizardSelection& s) {
  std::string text = platform::FieldText(s.messageText, sizeof s.messageText);
  for (char& c : text) {
    // Each control character becomes a blank, so a line break turns into two. The cast keeps bytes
    // from 0x80 up, such as accented letters, from comparing as negative and being blanked too.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  const std::string subject = platform::FieldText(s.subject, sizeof s.subject);
  // Without a publisher table, or without this entry in it, the event is logged as a missing
  // service instead.
  if (const ApiPublisherTable* t = ApiPublishers(); t != nullptr && t->alertAssistEvent != nullptr) {
    return t->alertAssistEvent(subject.c_str(), text.c_str());
  }
  LogMissingService("PublishAlertAssistEvent");
}

}  // namespace

// Returns 0 when the user declines and 1 otherwise, even if there was nothing to send. The log
// line is written before the question, so a declined attempt is logged as well.
int32_t ActivateWizardSelection(HWND parent, WizardContext& context, uint32_t mode) {
  WizardSelection& s = context.selection;
  const std::u16string title = WizardTitle(context);
  const bool attended = (mode & kWizardUnattended) == 0;
  // Attended runs are logged, unattended ones only with kWizardLogged, and neither in demo mode.
  if ((attended || (mode & kWizardLogged) != 0) && !IsDemoModeOn()) {
    const std::u16string line = platform::FormatW(u"%s: %s", u_strings[kTextAlertAssist], title);
    WriteSystemLog(1, 0, line.c_str());
  }
  s.voiceMessages[19] = 0;
  auto rec = std::make_unique<ActivationRecord>();
  BuildWizardRecord(context, mode, *rec);
  if (attended) {
    const std::u16string question = platform::FormatW(u"%s: %s", u_strings[kTextAboutToActivate], ActivationName(*rec));
    // Declining leaves before anything is sent, queued or published.
    if (ConfirmActivation(parent, question) != 1) return 0;
  }
  if (s.destinationCount > 0) ActivateRecord(nullptr, *rec, 0);
  // With destinations, the whole record, recipients included, has gone to ActivateRecord. The
  // notification is queued here only when there are none and at least a first recipient is named.
  if ((mode & kWizardMassNotification) != 0 && s.destinationCount == 0 && rec->recipients[0].name[0] != '\0') {
    QueueSelectionNotification(*rec);
  }
  // The event depends on its mode bit alone, so it is published even if neither step above sent
  // anything.
  if ((mode & kWizardPublishEvent) != 0) PublishSelectionEvent(s);
  return 1;
}
