/*
 * Turns API requests into orders for the station, and station events into API documents. A request
 * handler parses its text, fills or selects an activation, posts it with PostRemoteOrder and only
 * then writes the reply, so a reply code does not by itself tell whether something was started.
 * The source text runs through the whole path: null stands for the cloud channel, anything else
 * for the REST API. The event builders go the other way, from a PushEvent to JSON, and use the
 * same codes and list endings as the request side.
 */
#include "station/api/activation_requests.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "station/activation/activation_record.h"
#include "station/activation/polygon.h"
#include "station/activation/site_numbers.h"
#include "station/api/api_envelope.h"
#include "station/api/api_state.h"
#include "station/api/api_text.h"
#include "station/api/request_json.h"
#include "station/api/sign_codes.h"
#include "station/core/error_log.h"
#include "station/core/record_files.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/network/remote_requests.h"

namespace {

constexpr uint32_t kMaxFunction = 210;
constexpr uint32_t kMaxZone = 99;
constexpr uint8_t kPollFunction = 56;
// The function number that HandlePollRequest puts into its activation; it lies within the range
// that activate requests may use too.
constexpr size_t kInvalidListEntries = 512;
constexpr size_t kSourceNameChars = 50;

// The RTU numbers a request named wrongly, each once, ended by 0.
struct InvalidRtus {
  // One entry more than Add ever fills, so the closing 0 is there even when the list is full.
  uint32_t numbers[kInvalidListEntries + 1] = {};
  size_t count = 0;
  void Add(uint32_t number) {
    // 0 ends the list, so storing it would hide every number added later. Numbers beyond the limit
    // are dropped silently.
    if (number == 0 || count >= kInvalidListEntries) return;
    for (size_t i = 0; i < count; ++i) {
      if (numbers[i] == number) return;
    }
    numbers[count++] = number;
  }
};

// The number a wrong RTU text stands for, as the status block lists it
// ("-3" is listed as -3; a text without a leading number gives 0).
uint32_t LooseNumber(std::string_view text) {
  // The signed value is kept bit for bit: -3 becomes 4294967293 here and turns into -3 again when
  // read as signed.
  return static_cast<uint32_t>(static_cast<int32_t>(platform::ParseInt(text)));
}

// An 8-bit text field filled from a request text of at most maxChars characters.
void StoreText(char* field, size_t fieldSize, std::string_view requestText, size_t maxChars) {
  std::string text = RequestTextToAnsi(requestText);
  // The limit is applied after conversion to the 8-bit text, so it counts bytes of the stored
  // form, not of the request.
  if (text.size() > maxChars) text.resize(maxChars);
  // Clearing the whole field first leaves no remains of a longer earlier text behind the new one.
  std::memset(field, 0, fieldSize);
  platform::CopyA(field, fieldSize, text);
}

template <size_t N>
void StoreMember(char (&field)[N], const json_value* object, std::string_view name, size_t maxChars) {
  // An absent member leaves the field as it was. The smaller of the two limits keeps one byte for
  // the terminating NUL, whatever maxChars a caller passes.
  if (const auto v = StringMember(object, name)) StoreText(field, N, *v, std::min(maxChars, N - 1));
}

// An absent member compares unequal to "true", and so does any other spelling such as "True" or
// "1".
bool IsTrue(const json_value* object, std::string_view name) { return StringMember(object, name) == "true"; }

// "repeat" as the tone blocks keep it: "true" 1, any other string 0, absent unchanged.
void StoreRepeat(uint8_t& field, const json_value* object) {
  if (const auto v = StringMember(object, "repeat")) field = *v == "true" ? 1 : 0;
}

// The destination value of an actual RTU number: the activation reads RTU
// destinations as the operator's (virtual) numbers. A number without a
// virtual one stays as it is.
uint32_t RtuDestinationValue(uint32_t actual) {
  // With actual RTU 7 shown as 105, the result for 7 is 105; 0 from the lookup means that there is
  // no virtual number.
  const uint32_t shown = VirtualSiteNumberOf(actual);
  return shown != 0 ? shown : actual;
}

// Appends to the destinations of a record it only refers to, so the record must outlive it. The
// count starts at 0 whatever the record holds, which suits the newly made records used here.
struct DestinationList {
  ActivationRecord& rec;
  uint32_t count = 0;
  bool full() const { return count >= kMaxActivationEntries; }
  bool Has(uint32_t kind, uint32_t value) const {
    for (uint32_t i = 0; i < count; ++i) {
      if (rec.destinations[i].kind == kind && rec.destinations[i].value == value) return true;
    }
    return false;
  }
  // Does no bounds check: callers test full() first, or add to a list they know to be empty.
  void Add(uint32_t kind, uint32_t value) { rec.destinations[count++] = {kind, value}; }
  void Clear() {
    // Zeroes the entries as well as the count, so no earlier destination remains behind those
    // added next.
    std::memset(rec.destinations, 0, sizeof rec.destinations);
    count = 0;
  }
};

// The public-address file: a file of the media folder, named by the text after
// the request's last '/' or '\'. Empty result: not acceptable.
std::string MediaFilePath(std::string_view requestText) {
  const std::string text = RequestTextToAnsi(requestText);
  const size_t cut = text.find_last_of("/\\");
  const std::string name = cut == std::string::npos ? text : text.substr(cut + 1);
  // A text ending in a slash leaves no name. Two dots in a row are refused anywhere in the name,
  // so "a..wav" fails as well.
  if (name.empty() || name.find("..") != std::string::npos) return {};
  // The unsigned type matters: as a signed char, an accented letter such as 0xE9 would be negative
  // and fail the test against 0x20.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) return {};
  }
  const std::string found = platform::FindFileNoCase(MediaFolder, name);
  if (found.empty()) return {};
  // Joins the name as the folder spells it, not as the request did, because the lookup ignores
  // case.
  const std::string path = platform::JoinPath(MediaFolder, found);
  if (path.size() > 255 || !platform::FileExists(path)) return {};
  return path;
}

// Users, groups and templates share one array and one counter, in that order. When the array is
// full the remaining names are dropped without an error code.
void FillRecipients(ActivationRecord& rec, const json_value* plexnote) {
  struct Kind {
    const char* list;
    const char* member;
    uint32_t id;
  };
  constexpr Kind kinds[] = {{"users", "username", kRecipientUser},
                            {"groups", "groupname", kRecipientGroup},
                            {"templates", "templatename", kRecipientTemplate}};
  uint32_t n = 0;
  for (const Kind& kind : kinds) {
    const json_value* list = ArrayMember(plexnote, kind.list);
    if (list == nullptr) continue;
    for (const json_value* element : list->u.array) {
      if (n >= kMaxActivationEntries) return;
      const auto name = ElementText(element, kind.member);
      if (!name || name->empty()) continue;
      StoreText(rec.recipients[n].name, sizeof rec.recipients[n].name, *name, 255);
      // n is not advanced, so the next name reuses this entry and the list keeps no gap.
      if (rec.recipients[n].name[0] == '\0') continue;  // a text that starts with NUL
      rec.recipients[n].id = kind.id;
      ++n;
    }
  }
}

void FillDisplay(ActivationRecord& rec, const json_value* display) {
  SignBlock& sign = rec.sign;
  StoreMember(sign.text, display, "text", 1023);
  if (const auto v = StringMember(display, "color")) sign.colour = SignColourCode(*v);
  if (const auto v = StringMember(display, "mode")) sign.mode = SignModeCode(*v);
  if (const auto v = StringMember(display, "font")) sign.font = SignFontCode(*v);
  // The outer test keeps the record's value when the member is absent; a present one sets it to 1
  // for "true" and to 0 for any other string.
  if (StringMember(display, "datetime")) sign.showTimeWhenExpired = IsTrue(display, "datetime") ? 1 : 0;
  if (const json_value* duration = ObjectMember(display, "duration")) {
    if (const auto mode = StringMember(duration, "mode")) {
      // An unknown mode leaves the duration unchanged. BuildActivationEvent turns these codes back
      // into the same words, so both places must change together.
      if (*mode == "while armed") sign.duration = 0;
      if (*mode == "until reset") sign.duration = 1;
      if (*mode == "timed") sign.duration = 2;
    }
    if (const auto seconds = StringMember(duration, "duration")) {
      sign.timedSeconds = static_cast<uint32_t>(platform::ParseInt(*seconds));
    }
  }
}

void FillPlexnote(ActivationRecord& rec, const json_value* plexnote) {
  FillRecipients(rec, plexnote);
  if (const auto v = StringMember(plexnote, "priority")) {
    if (*v == "high") rec.priority = 'H';
    if (*v == "medium") rec.priority = 'M';
    if (*v == "low") rec.priority = 'L';
  }
  if (const auto v = StringMember(plexnote, "expires")) rec.expiryHours = static_cast<uint32_t>(platform::ParseInt(*v));
  // Only ever sets the flag: "false" and an absent member both leave the record's value.
  if (IsTrue(plexnote, "nosnooze")) rec.noSnooze = 1;
  StoreMember(rec.customResponse, plexnote, "customresponse", 255);
  StoreMember(rec.marker, plexnote, "subject", 50);
  StoreMember(rec.messageText, plexnote, "body", 1023);
}

// The destinations of "destination"; returns the code of its first kind of error.
uint32_t FillDestinations(ActivationRecord& rec, const json_value* destination, InvalidRtus& invalid) {
  uint32_t code = 0;
  DestinationList list{rec};
  // These numbers are taken as the operator's own and stored without translation, unlike the
  // actual numbers from the polygon search below.
  if (const json_value* individual = ArrayMember(destination, "individual")) {
    for (const json_value* element : individual->u.array) {
      const auto text = ElementText(element, "rtu");
      if (!text || text->empty()) continue;
      const auto number = DigitsValue(*text);
      // A wrong number is reported but doesn't stop the loop, so the valid ones around it are
      // still activated.
      if (!number || *number < 1) {
        code = 12020;
        invalid.Add(LooseNumber(*text));
        continue;
      }
      // Tested before full(), so repeating a number already in a full list is no error.
      if (list.Has(kDestinationRtu, *number)) continue;
      if (list.full()) {
        code = 12040;
        continue;
      }
      list.Add(kDestinationRtu, *number);
    }
  }
  if (const json_value* zones = ArrayMember(destination, "zone")) {
    for (const json_value* element : zones->u.array) {
      const auto text = ElementText(element, "zonenumber");
      if (!text || text->empty()) continue;
      const auto zone = DigitsValue(*text);
      if (!zone || *zone < 1 || *zone > kMaxZone) {
        code = 12030;
        continue;
      }
      if (list.full()) {
        code = 12040;
        continue;
      }
      list.Add(kDestinationZoneA, *zone);
    }
  }
  // "all" replaces the individual and zone destinations gathered so far, but an error code they
  // caused is kept for the reply.
  if (IsTrue(destination, "all")) {
    list.Clear();
    list.Add(kDestinationAllCall, 0);
  }
  if (const auto polygon = StringMember(destination, "polygon"); polygon && !polygon->empty()) {
    // PointInPolygon takes a C string, so the text is copied to make sure that it ends with a NUL.
    const std::string text(*polygon);
    auto buffer = std::make_unique<RtuRecord>();
    for (uint32_t n = 1; n <= RtuCount; ++n) {
      // Set anew on each pass, since read_rtu is given the pointer's address and not just the
      // buffer.
      RtuRecord* rtu = buffer.get();
      // RTU numbers start at 1 and records at 0. A short read ends the search but keeps the RTUs
      // already found, and leaves the code unchanged.
      if (read_rtu(&rtu, n - 1) != sizeof(RtuRecord)) {
        LogError("read_rtu error", __LINE__, "api");
        break;
      }
      const double longitude = platform::ParseDouble(platform::FieldText(rtu->longitude, sizeof rtu->longitude));
      const double latitude = platform::ParseDouble(platform::FieldText(rtu->latitude, sizeof rtu->latitude));
      if (PointInPolygon(text.c_str(), longitude, latitude) != 1) continue;
      if (list.full()) {
        code = 12040;
        break;
      }
      // n is an actual number, while the activation expects the operator's, so it is translated
      // here.
      list.Add(kDestinationRtu, RtuDestinationValue(n));
    }
  }
  return code;
}

std::string SourceName(const char* sourceText) {
  std::string name = sourceText != nullptr ? sourceText : "";
  if (name.size() > kSourceNameChars) name.resize(kSourceNameChars);
  return name;
}

// Posts the accepted request as its own order.
void PostOrder(uint32_t action, uint32_t index, std::unique_ptr<ActivationRecord> record, const char* sourceText,
               const std::string& eventId) {
  // The order takes over the record and is then handed on itself, so the caller has nothing to
  // free and must not use the record afterwards.
  auto order = std::make_unique<RemoteOrder>();
  order->action = action;
  order->index = index;
  order->sourceKind = sourceText != nullptr ? kRemoteSourceRestApi : kRemoteSourceCloud;
  order->sourceName = SourceName(sourceText);
  order->eventId = eventId;
  order->record = std::move(record);
  PostRemoteOrder(std::move(order));
}

// The name comes from the kind of source alone; the source text itself travels in the order's
// sourceName.
void SetSourceName(ActivationRecord& rec, const char* sourceText) {
  SetActivationName(rec, sourceText != nullptr ? u"Rest API" : u"PubNub");
}

int32_t WriteReply(ApiDocument& reply, const char* request, std::u16string_view source, uint32_t code,
                   const uint32_t* invalid, const char* eventId) {
  reply.Clear();
  OpenObject(reply);
  AppendStringMember(reply, u"request", WidenApiText(request));
  AppendStatusBlock(reply, code, source, invalid, eventId);
  EndDocument(reply);
  // By now any order has been posted, so 1001 tells of a reply that could not be finished, not of
  // an activation that was stopped.
  if (!FinishOrFail(reply, request)) return 1001;
  return static_cast<int32_t>(code);
}

// The activation of an "activate" object; 0 or the code of the request.
// start is false when nothing may start.
uint32_t FillActivation(ActivationRecord& rec, const json_value* activate, const char* sourceText,
                        InvalidRtus& invalid, bool& start) {
  // Stays false through the early returns for a wrong function or sound file. Destination errors
  // get past them: their code is returned with start true, and the order goes out with the
  // destinations that were accepted.
  start = false;
  if (const auto function = StringMember(activate, "function"); function && !function->empty()) {
    const auto value = DigitsValue(*function);
    // The upper limit of 210 also keeps the cast to 8 bits below from cutting the number.
    if (!value || *value < 1 || *value > kMaxFunction) return 12010;
    rec.function = static_cast<uint8_t>(*value);
  }
  if (IsTrue(activate, "repeat")) rec.flags |= kActivationRepeatAllCall;
  if (IsTrue(activate, "autopoll")) rec.flags |= kActivationAutoPoll;
  if (const auto file = StringMember(activate, "pafilename"); file && !file->empty()) {
    const std::string path = MediaFilePath(*file);
    if (path.empty()) return 12000;
    platform::CopyA(rec.wavePath, sizeof rec.wavePath, path);
  }
  auto speech = StringMember(activate, "ttstext");
  // "patts" counts only when "ttstext" is absent; a "ttstext" that is present but empty still
  // wins.
  if (!speech) speech = StringMember(activate, "patts");
  if (speech) platform::CopyU16(rec.speechText, sizeof rec.speechText, WidenRequestText(*speech));
  if (const json_value* voices = ArrayMember(activate, "dynamicvoice")) {
    size_t n = 0;
    for (const json_value* element : voices->u.array) {
      if (n >= std::size(rec.voiceMessages)) break;
      const auto text = ElementText(element, "messageindex");
      if (!text) continue;
      const auto index = DigitsValue(*text);
      // Values above 0xFFFF would be cut by the 16-bit cast: 65536 would become 0 and end the list
      // too. Skipped entries leave no gap, since n moves only on a store.
      if (!index || *index < 1 || *index > 0xFFFF) continue;  // 0 would end the list
      rec.voiceMessages[n++] = static_cast<uint16_t>(*index);
    }
  }
  uint32_t code = 0;
  if (const json_value* destination = ObjectMember(activate, "destination")) {
    code = FillDestinations(rec, destination, invalid);
  }
  // Must follow FillDestinations, as the flag depends on what actually got into the record.
  if (CountDestinations(rec) > 0) rec.flags |= kActivationHasDestinations;
  SetSourceName(rec, sourceText);
  if (const json_value* dtmf = ObjectMember(activate, "dtmf")) {
    StoreMember(rec.tones.dtmfDigits, dtmf, "string", 255);
    StoreMember(rec.tones.digitTimeMs, dtmf, "digittime", 3);
    StoreMember(rec.tones.gapTimeMs, dtmf, "gaptime", 3);
    StoreRepeat(rec.tones.dtmfRepeat, dtmf);
  }
  if (const json_value* duotone = ObjectMember(activate, "duotone")) {
    StoreMember(rec.tones.aToneHz, duotone, "afreq", 6);
    StoreMember(rec.tones.bToneHz, duotone, "bfreq", 6);
    StoreMember(rec.tones.aToneSeconds, duotone, "atime", 3);
    StoreMember(rec.tones.bToneSeconds, duotone, "btime", 3);
    StoreRepeat(rec.tones.duotoneRepeat, duotone);
  }
  if (const json_value* display = ObjectMember(activate, "display")) FillDisplay(rec, display);
  if (const json_value* plexnote = ObjectMember(activate, "plexnote")) FillPlexnote(rec, plexnote);
  start = true;
  return code;
}

}  // namespace

// Answers with the code from FillActivation and the list of wrong RTU numbers. A text without a
// root object or without "activate" posts nothing and is answered with code 0.
int32_t HandleActivateRequest(ApiDocument& reply, const char* requestText, const char* sourceText) {
  ClearPendingEventId();
  InvalidRtus invalid;
  uint32_t code = 0;
  std::string eventId;
  const RequestJson json(requestText, requestText != nullptr ? std::strlen(requestText) : 0);
  if (const json_value* root = json.RootObject()) {
    // Taken before "activate" is looked at, so the reply can carry the event ID even when nothing
    // is started.
    eventId = TakeEventId(root);
    if (const json_value* activate = ObjectMember(root, "activate")) {
      auto rec = std::make_unique<ActivationRecord>();
      bool start = false;
      code = FillActivation(*rec, activate, sourceText, invalid, start);
      // The record moves into the order, so nothing below may use it.
      if (start) PostOrder(kRemoteActionActivate, 0, std::move(rec), sourceText, eventId);
    }
  }
  return WriteReply(reply, "post activate", u"Varnett: POST activate", code, invalid.numbers, eventId.c_str());
}

// Starts a stored template when kind is 1, otherwise a hot key. The order carries only an index
// and no record, so the stored activation is looked up when the order runs.
int32_t HandleActivateTemplateRequest(ApiDocument& reply, const char* requestText, const char* sourceText,
                                      int32_t kind) {
  const bool templates = kind == 1;
  const uint32_t count = templates ? CountTemplates() : kHotKeyCount;
  ClearPendingEventId();
  // Stands unless a number is found: text that can't be parsed and a missing number both answer
  // 11000.
  uint32_t code = 11000;
  std::string eventId;
  const RequestJson json(requestText, requestText != nullptr ? std::strlen(requestText) : 0);
  if (const json_value* root = json.RootObject()) {
    auto number = StringMember(root, templates ? "number" : "hotkey");
    if (!number && templates) number = StringMember(root, "template");
    if (number) {
      eventId = TakeEventId(root);
      const auto n = DigitsValue(*number);
      // The request counts from 1 and the order from 0, so number 1 posts index 0. The lower test
      // must come first, or 0 less one would wrap to a huge index.
      if (!n || *n < 1 || *n > count) {
        code = 11010;
      } else {
        ActivationRecord* key = nullptr;
        std::unique_ptr<ActivationRecord> copy;
        // Only hot keys are copied and tested for an empty name; for templates key stays null and
        // the range test above is the only one.
        if (!templates) {
          copy = std::make_unique<ActivationRecord>();
          CopyHotKey(*n - 1, *copy);
          key = copy.get();
        }
        if (key != nullptr && key->name[0] == u'\0') {
          code = 11020;
        } else {
          code = 0;
          PostOrder(templates ? kRemoteActionTemplate : kRemoteActionHotKey, *n - 1, nullptr, sourceText, eventId);
        }
      }
    }
  }
  return templates ? WriteReply(reply, "post activatetemplate", u"Varnett: POST activatetemplate", code, nullptr,
                                eventId.c_str())
                   : WriteReply(reply, "post activatehotkey", u"Varnett: POST activatehotkey", code, nullptr,
                                eventId.c_str());
}

// Accepts "rtus=1,2,3" with actual RTU numbers and posts an ordinary activation with the poll
// function. The order is posted whatever the code, holding the RTUs accepted before the first
// error.
int32_t HandlePollRequest(ApiDocument& reply, const char* formText, const char* sourceText) {
  auto rec = std::make_unique<ActivationRecord>();
  DestinationList list{*rec};
  uint32_t code = 0;
  const std::string_view form = formText != nullptr ? formText : "";
  const size_t equals = form.find('=');
  if (equals != std::string_view::npos && form.substr(0, equals) == "rtus" && equals + 1 < form.size()) {
    std::string_view rest = form.substr(equals + 1);
    while (true) {
      const size_t comma = rest.find(',');
      // Without another comma the position is npos, and substr then yields the whole rest as the
      // last piece.
      const std::string_view piece = rest.substr(0, comma);
      // Tested before the piece is read, so one number too many answers 13040 even if that number
      // is also malformed.
      if (list.full()) {
        code = 13040;
        break;
      }
      const auto number = DigitsValue(piece);
      if (!number || *number < 1) {
        code = 13020;
        break;
      }
      list.Add(kDestinationRtu, RtuDestinationValue(*number));  // actual RTU numbers
      if (comma == std::string_view::npos) break;
      rest = rest.substr(comma + 1);
    }
  }
  // No list, an empty one or one refused at its first number all leave the count at 0, and the
  // poll then goes to all RTUs.
  if (list.count == 0) list.Add(kDestinationAllCall, 0);
  rec->function = kPollFunction;
  rec->flags = kActivationHasDestinations;
  SetSourceName(*rec, sourceText);
  PostOrder(kRemoteActionActivate, 0, std::move(rec), sourceText, std::string());
  return WriteReply(reply, "put poll", u"Varnett: PUT poll", code, nullptr, nullptr);
}

// Writes the event for a started hot key or template. A null event leaves the document untouched.
void BuildTemplateActivationEvent(ApiDocument& doc, const PushEvent* event) {
  if (event == nullptr) return;
  const bool hotKey = event->type == kPushHotkeyStarted;
  WriteApiLogLine(platform::FormatW(u"%s: %s-%d", UiText(894), UiText(hotKey ? 15 : 919),
                                    static_cast<int32_t>(event->number)));
  // The type serves both as the station block's type and as the name of the object that follows,
  // so the two agree.
  const std::u16string_view type = hotKey ? u"hotkey" : u"activationtemplate";
  OpenObject(doc);
  AppendStationBlock(doc, type);
  OpenObjectMember(doc, type);
  AppendStringMember(doc, u"number", platform::FormatW(u"%02d", static_cast<int32_t>(event->number)));
  AppendStringMember(doc, u"name", platform::FieldTextU16(event->name, std::size(event->name)));
  // The closing true is passed for the last member of each nested object in these events. Whoever
  // adds a member behind it must move the flag to the new one; the root's "eventID" goes without
  // it.
  AppendBareMember(doc, u"massNotification", event->massNotification != 0 ? u"true" : u"false", true);
  CloseObject(doc);
  AppendStringMember(doc, u"postdate", PostDateText());
  AppendStringMember(doc, u"eventID", WidenApiText(platform::FieldText(event->eventId, sizeof event->eventId)));
  EndDocument(doc);
  FinishOrFail(doc, hotKey ? "hotkey" : "activationtemplate");
}

namespace {

// Writes "key":[ "%d" elements ] with at most 4,000 characters of elements.
void AppendNumberList(ApiDocument& doc, std::u16string_view key, const std::vector<uint32_t>& values) {
  constexpr size_t kListTextLimit = 4000;
  OpenArrayMember(doc, key);
  size_t used = 0;
  for (uint32_t value : values) {
    const std::u16string text = platform::FormatW(u"%d", static_cast<int32_t>(value));
    const size_t line = text.size() + 5;  // quotes, comma, CR LF
    // Skips instead of stopping, so a shorter number further on may still fit. A three-digit
    // number takes 8 characters, which makes room for 500 of them.
    if (used + line > kListTextLimit) continue;
    used += line;
    AppendStringElement(doc, text);
  }
  CloseArray(doc);
}

const char16_t* TrueFalse(bool value) { return value ? u"true" : u"false"; }

}  // namespace

// Rebuilds a record from the event's two byte blocks, then writes it out under much the same
// member names that an activate request uses.
void BuildActivationEvent(ApiDocument& doc, const PushEvent* event) {
  if (event == nullptr) return;
  WriteApiLogLine(
      platform::FormatW(u"%s: %s-%d", UiText(894), UiText(390), static_cast<int32_t>(event->number)));
  // The event carries the record's bytes 67852..71011 and its sign block.
  auto rec = std::make_unique<ActivationRecord>();
  // The block is copied from marker onward, so it depends on the record's layout: moving or
  // inserting fields in that stretch breaks the event. Fields outside the two blocks keep their
  // initial values.
  std::memcpy(reinterpret_cast<uint8_t*>(rec.get()) + offsetof(ActivationRecord, marker), event->activationPart,
              sizeof event->activationPart);
  std::memcpy(&rec->sign, event->signBlock, sizeof event->signBlock);

  OpenObject(doc);
  AppendStationBlock(doc, u"activation");
  OpenObjectMember(doc, u"activate");
  AppendStringMember(doc, u"function", platform::FormatW(u"%02d", static_cast<int32_t>(rec->function)));
  AppendStringMember(doc, u"name", ActivationName(*rec));
  AppendStringMember(doc, u"repeat", TrueFalse(rec->flags & kActivationRepeatAllCall));
  AppendStringMember(doc, u"autopoll", TrueFalse(rec->flags & kActivationAutoPoll));
  OpenArrayMember(doc, u"dynamicvoice");
  for (uint16_t voice : rec->voiceMessages) {
    if (voice == 0) break;
    AppendStringElement(doc, platform::FormatW(u"%d", static_cast<int32_t>(voice)));
  }
  CloseArray(doc);
  std::vector<uint32_t> individual, zones;
  bool all = false;
  for (const ActivationDestination& d : rec->destinations) {
    // Entries behind the end mark don't count, whatever they hold. Both zone kinds go into one
    // list, so the document no longer tells them apart.
    if (d.kind == kDestinationEnd) break;
    if (d.kind == kDestinationRtu) individual.push_back(d.value);
    if (d.kind == kDestinationZoneA || d.kind == kDestinationZoneB) zones.push_back(d.value);
    if (d.kind == kDestinationAllCall) all = true;
  }
  OpenObjectMember(doc, u"destination");
  // The values go out as stored in the record, with no translation between actual and virtual
  // numbers.
  AppendNumberList(doc, u"individual", individual);
  AppendNumberList(doc, u"zone", zones);
  AppendStringMember(doc, u"all", TrueFalse(all), true);
  CloseObject(doc);
  const ToneBlock& tones = rec->tones;
  OpenObjectMember(doc, u"dtmf");
  // The key is "_string" here, while a request names the same digits "string".
  AppendStringMember(doc, u"_string", WidenApiText(platform::FieldText(tones.dtmfDigits, sizeof tones.dtmfDigits)));
  AppendStringMember(doc, u"digittime", WidenApiText(platform::FieldText(tones.digitTimeMs, sizeof tones.digitTimeMs)));
  AppendStringMember(doc, u"gaptime", WidenApiText(platform::FieldText(tones.gapTimeMs, sizeof tones.gapTimeMs)));
  AppendStringMember(doc, u"repeat", TrueFalse(tones.dtmfRepeat != 0), true);
  CloseObject(doc);
  OpenObjectMember(doc, u"duotone");
  AppendStringMember(doc, u"afreq", WidenApiText(platform::FieldText(tones.aToneHz, sizeof tones.aToneHz)));
  AppendStringMember(doc, u"bfreq", WidenApiText(platform::FieldText(tones.bToneHz, sizeof tones.bToneHz)));
  AppendStringMember(doc, u"atime", WidenApiText(platform::FieldText(tones.aToneSeconds, sizeof tones.aToneSeconds)));
  AppendStringMember(doc, u"btime", WidenApiText(platform::FieldText(tones.bToneSeconds, sizeof tones.bToneSeconds)));
  AppendStringMember(doc, u"repeat", TrueFalse(tones.duotoneRepeat != 0), true);
  CloseObject(doc);
  const SignBlock& sign = rec->sign;
  OpenObjectMember(doc, u"display");
  AppendStringMember(doc, u"text", WidenApiText(platform::FieldText(sign.text, sizeof sign.text)));
  AppendStringMember(doc, u"color", SignColourName(sign.colour));
  AppendStringMember(doc, u"mode", SignModeName(sign.mode));
  AppendStringMember(doc, u"font", SignFontName(sign.font));
  AppendStringMember(doc, u"datetime", TrueFalse(sign.showTimeWhenExpired != 0));
  OpenObjectMember(doc, u"duration");
  // Any code other than 1 and 2 is written as "while armed", which a request stores as 0.
  AppendStringMember(doc, u"mode",
                     sign.duration == 1 ? u"until reset" : sign.duration == 2 ? u"timed" : u"while armed");
  AppendStringMember(doc, u"duration", platform::FormatW(u"%d", static_cast<int32_t>(sign.timedSeconds)), true);
  CloseObject(doc, true);
  CloseObject(doc);
  AppendBareMember(doc, u"massNotification", TrueFalse(rec->flags & kActivationSendNotification), true);
  CloseObject(doc);
  AppendStringMember(doc, u"postdate", PostDateText());
  AppendStringMember(doc, u"eventID", WidenApiText(platform::FieldText(event->eventId, sizeof event->eventId)));
  EndDocument(doc);
  FinishOrFail(doc, "activation");
}

void RegisterRemoteOrderHooks() {
  // Static because its address is handed over and must stay valid after this function returns. The
  // hook supplies SetPendingEventId, the counterpart of the ClearPendingEventId calls in the
  // handlers.
  static const RemoteOrderHooks kHooks{SetPendingEventId};
  SetRemoteOrderHooks(&kHooks);
}
