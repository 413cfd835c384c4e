/*
 * Drives the activate, hot-key/template and poll handlers of the remote API and checks both what
 * they answer and what they set in motion. A handler writes its JSON reply into the fixture's
 * document and may post an order; pumping the platform messages brings that order into orders_,
 * where the test reads its action, index, source and record. So a test handles a request, pumps,
 * then compares Parsed() with orders_, and loops clear orders_ before each case. The last test
 * goes one step further and runs the collected orders, watching the log and the published
 * activations.
 */
#include "station/api/activation_requests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "station/api/api_test_station.h"
#include "station/api/sign_codes.h"
#include "station/activation/site_numbers.h"

namespace api_test {
namespace {

using Dest = std::pair<uint32_t, uint32_t>;

// Reads just the entries that CountDestinations reports, so slots behind the end marker don't take
// part. The kind and value become a pair, which lets a test compare a whole list, order included,
// in one EXPECT_EQ.
std::vector<Dest> Destinations(const ActivationRecord& rec) {
  std::vector<Dest> out;
  for (uint32_t i = 0; i < CountDestinations(rec); ++i) out.emplace_back(rec.destinations[i].kind, rec.destinations[i].value);
  return out;
}

class ActivateRequest : public ApiStation {
 protected:
  // The pump must come before the return, because the callers look at orders_ straight away. The
  // code is taken first and handed back unchanged. A null source is allowed and stands for a
  // request that came through the cloud.
  int32_t Activate(const std::string& request, const char* source = "10.1.2.3") {
    const int32_t code = HandleActivateRequest(Doc(), request.c_str(), source);
    platform::PumpMessages();
    return code;
  }
};

// Makes an activate request for count consecutive numbers starting at from: Individual(1, 255)
// lists "1" to "255". The function is fixed to "1", and the table test below recognises these
// generated requests by that prefix.
std::string Individual(uint32_t from, uint32_t count) {
  std::string list;
  for (uint32_t n = from; n < from + count; ++n) list += (list.empty() ? "\"" : ",\"") + std::to_string(n) + "\"";
  return R"({"activate":{"function":"1","destination":{"individual":[)" + list + "]}}}";
}

// Shows which errors stop an activation and which only get reported. A function that is out of
// range or not a number (12010) and an unusable media file name (12000) post nothing, while bad
// destinations (12020, 12030) and too many of them (12040) still start the activation with what is
// left.
TEST_F(ActivateRequest, ChecksFunctionsAndDestinationsAsTheTableSays) {
  // The file must exist for the one good media case. That case asks for C:\audio\alert.WAV, so it
  // also shows that the folder is dropped and letter case ignored.
  std::ofstream(MediaFolder + "/Alert.wav") << "RIFF";
  struct Case {
    std::string request;
    int32_t code;
    // Whether an order is posted, kept apart from the code because a request can be answered with
    // an error and still start.
    bool started;
    uint8_t function;
    std::vector<Dest> destinations;
    // Rejected numbers as the reply lists them under rtu. "-3" is sent twice in the third case and
    // expected once.
    std::vector<std::string> invalid;
  };
  // Values count only as JSON strings: function 10 without quotes leaves function 0, yet the order
  // starts. In the third case 5, {"rtu":"-3"}, 5, -3 and "" shrink to the single destination 5, as
  // repeats are merged. "all":"true" replaces the individual numbers 3 and 4 by one all-call
  // entry. Texts that hold no activate object are answered with 0 and post nothing.
  const std::vector<Case> cases = {
      {R"({"activate":{"function":"211","destination":{"individual":["5"]}}})", 12010, false, 0, {}, {}},
      {R"({"activate":{"function":"1x"}})", 12010, false, 0, {}, {}},
      {R"({"activate":{"function":"10","destination":{"individual":["5",{"rtu":"-3"},"5","-3",""]}}})", 12020,
       true, 10, {{kDestinationRtu, 5}}, {"-3"}},
      {R"({"activate":{"function":10,"destination":{"individual":["4"]}}})", 0, true, 0, {{kDestinationRtu, 4}}, {}},
      {R"({"activate":{"function":"2","destination":{"individual":["3","4"],"all":"true"}}})", 0, true, 2,
       {{kDestinationAllCall, 0}}, {}},
      {R"({"activate":{"function":"2","destination":{"zone":["100",{"zonenumber":"7"},"0"]}}})", 12030, true, 2,
       {{kDestinationZoneA, 7}}, {}},
      {R"({"eventID":"x","other":{}})", 0, false, 0, {}, {}},
      {"not json", 0, false, 0, {}, {}},
      {"", 0, false, 0, {}, {}},
      {R"(["activate"])", 0, false, 0, {}, {}},
      {R"({"activate":{"function":"55","pafilename":"../../etc/passwd"}})", 12000, false, 0, {}, {}},
      {R"({"activate":{"function":"55","pafilename":"missing.wav"}})", 12000, false, 0, {}, {}},
      {R"({"activate":{"function":"55","pafilename":"a\u0001.wav"}})", 12000, false, 0, {}, {}},
      {R"({"activate":{"function":"55","pafilename":"C:\\audio\\alert.WAV"}})", 0, true, 55, {}, {}},
      {Individual(1, 255), 0, true, 1, {}, {}},
      {Individual(1, 256), 12040, true, 1, {}, {}},
  };
  for (const Case& c : cases) {
    // Without this the count below would include the orders of earlier cases.
    orders_.clear();
    EXPECT_EQ(Activate(c.request), c.code) << c.request;
    const json_value* reply = Parsed();
    EXPECT_EQ(At(reply, "request"), "post activate");
    EXPECT_EQ(At(reply, "status/source"), "Varnett: POST activate");
    // The reply carries the code as five digits, so 0 is expected as "00000"; eight bytes hold the
    // digits and the terminator.
    char code[8];
    std::snprintf(code, sizeof code, "%05d", c.code);
    EXPECT_EQ(At(reply, "status/responsecode"), code) << c.request;
    EXPECT_EQ(List(reply, "status/invaliddata/rtu"), c.invalid) << c.request;
    EXPECT_EQ(At(reply, "varnett"), "<absent>");
    // An ASSERT, since the lines below index orders_[0].
    ASSERT_EQ(orders_.size(), c.started ? 1u : 0u) << c.request;
    if (!c.started) continue;
    const ActivationRecord& rec = *orders_[0]->record;
    EXPECT_EQ(orders_[0]->action, 19u);
    EXPECT_EQ(rec.function, c.function) << c.request;
    // The closing quote and comma belong to the prefix, so functions "10" and "1x" don't match and
    // just the two generated lists take this branch.
    if (c.request.rfind(R"({"activate":{"function":"1",)", 0) == 0) {
      // Both 255 and 256 numbers end with 255 entries: index 254 holds number 255, slot 255 holds
      // the end marker, and number 256 is dropped with code 12040.
      EXPECT_EQ(CountDestinations(rec), 255u);
      EXPECT_EQ(rec.destinations[254].value, 255u);
      EXPECT_EQ(rec.destinations[255].kind, kDestinationEnd);
    } else {
      EXPECT_EQ(Destinations(rec), c.destinations) << c.request;
    }
    // The flag has to agree with the list in both directions; the function 55 case, for one,
    // starts without destinations and must leave it clear.
    EXPECT_EQ((rec.flags & kActivationHasDestinations) != 0, !Destinations(rec).empty()) << c.request;
  }
}

// The record gets the name as it is spelled on disk, Alert.wav, joined to the media folder, and
// not the path or the spelling the request used.
TEST_F(ActivateRequest, TheMediaFileIsStoredWithItsFolder) {
  std::ofstream(MediaFolder + "/Alert.wav") << "RIFF";
  ASSERT_EQ(Activate(R"({"activate":{"function":"55","pafilename":"/tmp/x/alert.wav"}})"), 0);
  ASSERT_EQ(orders_.size(), 1u);
  EXPECT_EQ(std::string(orders_[0]->record->wavePath), MediaFolder + "/Alert.wav");
}

// Sends one request that uses each section, checks the record field by field, then builds an event
// from that same record and checks that the values come back in their JSON form.
TEST_F(ActivateRequest, FillsEveryPartOfTheRecordAndTheEventGivesItBack) {
  const std::string request = R"({"eventID":"ev-42","activate":{"function":"7","repeat":"true","autopoll":"true",
    "ttstext":"Caf\u00e9 alert","patts":"other",
    "dynamicvoice":["3",{"messageindex":"12"},{"other":"4"},"0","x"],
    "destination":{"individual":[{"rtu":"9"}],"zone":[{"zonenumber":"7"}]},
    "dtmf":{"string":"123#","digittime":"1000","gaptime":"50","repeat":"true"},
    "duotone":{"afreq":"1234.56","bfreq":"800","atime":"3","btime":"4","repeat":"no"},
    "display":{"text":"Evacuate","color":"purple","mode":"twinkle","font":"wide","datetime":"true",
               "duration":{"mode":"timed","duration":"90"}},
    "plexnote":{"users":["ann",{"username":"bob"},""],"groups":[{"groupname":"fire"}],"templates":["t1"],
                "priority":"high","expires":"24","nosnooze":"true","customresponse":"ok","subject":"Drill",
                "body":"Body text"}}})";
  // The null source makes this a cloud request, which shows below as an empty sourceName and the
  // activation name PubNub.
  ASSERT_EQ(Activate(request, nullptr), 0);
  ASSERT_EQ(orders_.size(), 1u);
  const RemoteOrder& order = *orders_[0];
  EXPECT_EQ(order.sourceKind, kRemoteSourceCloud);
  EXPECT_EQ(order.sourceName, "");
  EXPECT_EQ(order.eventId, "ev-42");
  EXPECT_EQ(At(Parsed(), "status/eventID"), "ev-42");
  const ActivationRecord& rec = *order.record;
  EXPECT_EQ(ActivationName(rec), u"PubNub");
  EXPECT_EQ(rec.flags, kActivationHasDestinations | kActivationAutoPoll | kActivationRepeatAllCall);
  // The request carries both ttstext and patts; ttstext wins.
  EXPECT_EQ(std::u16string(rec.speechText), u"Caf\u00e9 alert");
  // Of the five entries, "3" and the messageindex "12" are usable. The object without
  // messageindex, "0" and "x" are skipped without leaving gaps, and a 0 ends the list.
  EXPECT_EQ(rec.voiceMessages[0], 3);
  EXPECT_EQ(rec.voiceMessages[1], 12);
  EXPECT_EQ(rec.voiceMessages[2], 0);
  EXPECT_EQ(Destinations(rec), (std::vector<Dest>{{kDestinationRtu, 9}, {kDestinationZoneA, 7}}));
  EXPECT_STREQ(rec.tones.dtmfDigits, "123#");
  EXPECT_STREQ(rec.tones.digitTimeMs, "100");  // 3 characters
  EXPECT_EQ(rec.tones.dtmfRepeat, 1);
  // The field keeps six characters, so 1234.56 loses its last digit.
  EXPECT_STREQ(rec.tones.aToneHz, "1234.5");
  // "no" is not "true", so the repeat stays off; the event below gives it back as "false".
  EXPECT_EQ(rec.tones.duotoneRepeat, 0);
  EXPECT_STREQ(rec.sign.text, "Evacuate");
  // purple is not a known colour and falls back to '1', which the event below names red.
  EXPECT_EQ(rec.sign.colour, '1');
  // The mode is two characters packed with the first in the low byte: 'n' is 0x6E and '0' is 0x30,
  // giving 0x306E.
  EXPECT_EQ(rec.sign.mode, 'n' | ('0' << 8));
  EXPECT_EQ(rec.sign.font, 'W');
  EXPECT_EQ(rec.sign.duration, 2);
  EXPECT_EQ(rec.sign.timedSeconds, 90u);
  EXPECT_EQ(rec.sign.showTimeWhenExpired, 1);
  // ann, bob, the group fire and the template t1 make four; the empty user name is skipped. Users
  // come first, then groups, then templates.
  EXPECT_EQ(CountRecipients(rec), 4u);
  EXPECT_STREQ(rec.recipients[1].name, "bob");
  EXPECT_EQ(rec.recipients[2].id, kRecipientGroup);
  EXPECT_EQ(rec.recipients[3].id, kRecipientTemplate);
  EXPECT_EQ(rec.priority, 'H');
  EXPECT_EQ(rec.expiryHours, 24u);
  EXPECT_EQ(rec.noSnooze, 1);
  // The subject is kept in marker, the same field that holds kTemplateMarker in template records.
  EXPECT_STREQ(rec.marker, "Drill");
  EXPECT_STREQ(rec.messageText, "Body text");

  // The activation event of that record.
  auto event = std::make_unique<PushEvent>();
  event->type = kPushActivation;
  // The event part is a raw copy of the record's bytes from offset 67852 on, so this line depends
  // on the layout of ActivationRecord. A field added or resized before that offset shifts what the
  // event reads.
  std::memcpy(event->activationPart, reinterpret_cast<const uint8_t*>(&rec) + 67852, sizeof event->activationPart);
  std::memcpy(event->signBlock, &rec.sign, sizeof event->signBlock);
  std::strcpy(event->eventId, "ev-42");
  BuildActivationEvent(Doc(), event.get());
  const json_value* doc = Parsed();
  EXPECT_EQ(At(doc, "varnett/messagetype"), "activation");
  // The event writes the function with at least two digits, so 7 comes back as "07".
  EXPECT_EQ(At(doc, "activate/function"), "07");
  EXPECT_EQ(At(doc, "activate/name"), "PubNub");
  EXPECT_EQ(At(doc, "activate/repeat"), "true");
  EXPECT_EQ(List(doc, "activate/dynamicvoice"), (std::vector<std::string>{"3", "12"}));
  EXPECT_EQ(List(doc, "activate/destination/individual"), std::vector<std::string>{"9"});
  EXPECT_EQ(List(doc, "activate/destination/zone"), std::vector<std::string>{"7"});
  EXPECT_EQ(At(doc, "activate/destination/all"), "false");
  EXPECT_EQ(At(doc, "activate/dtmf/_string"), "123#");
  EXPECT_EQ(At(doc, "activate/duotone/repeat"), "false");
  EXPECT_EQ(At(doc, "activate/display/color"), "red");
  EXPECT_EQ(At(doc, "activate/display/mode"), "twinkle");
  EXPECT_EQ(At(doc, "activate/display/font"), "wide");
  EXPECT_EQ(At(doc, "activate/display/duration/mode"), "timed");
  EXPECT_EQ(At(doc, "activate/display/duration/duration"), "90");
  EXPECT_EQ(At(doc, "activate/massNotification"), "false");
  EXPECT_EQ(At(doc, "eventID"), "ev-42");
  EXPECT_EQ(At(doc, "postdate").size(), 24u);
}

// A byte 0xDF followed by e is not valid UTF-8, so the text is read as Windows-1252 and gives ß.
// The speech comes from patts here, as there is no ttstext.
TEST_F(ActivateRequest, WindowsTextsAreTakenAsWindows1252AndTheSchemaNameIsRead) {
  // The literal is split after \xDF because the e would otherwise be read as another hex digit of
  // the escape.
  ASSERT_EQ(Activate("{\"activate\":{\"function\":\"57\",\"patts\":\"Stra\xDF" "e\"}}"), 0);
  ASSERT_EQ(orders_.size(), 1u);
  EXPECT_EQ(std::u16string(orders_[0]->record->speechText), u"Stra\u00DFe");
  EXPECT_EQ(ActivationName(*orders_[0]->record), u"Rest API");
  EXPECT_EQ(orders_[0]->sourceName, "10.1.2.3");
}

// Each listed name must survive the way to its code and back. Unknown input falls back to a usable
// value: scroll for modes, including code 0, and normal for fonts.
TEST_F(ActivateRequest, SignCodesGoBothWays) {
  const char* modes[] = {"rotate", "hold", "flash", "roll up", "scroll", "automode", "clock", "twinkle", "switch"};
  for (const char* m : modes) EXPECT_EQ(platform::U16ToUtf8(SignModeName(SignModeCode(m))), m);
  EXPECT_EQ(SignModeName(SignModeCode("bogus")), u"scroll");
  EXPECT_EQ(SignModeName(0), u"scroll");
  const char* colours[] = {"red", "green", "amber", "rainbow 2", "color mix", "auto color"};
  for (const char* c : colours) EXPECT_EQ(platform::U16ToUtf8(SignColourName(SignColourCode(c))), c);
  EXPECT_EQ(SignColourCode("Red"), '1');
  EXPECT_EQ(SignFontName(SignFontCode("double wide")), u"double wide");
  EXPECT_EQ(SignFontName(SignFontCode("tiny")), u"normal");
}

// Sends 300 bad numbers, which the reply would list one per line. The shortest line, "-1" with its
// quotes, comma and CR LF, takes 7 units, so the list needs at least 2100 and the buffer has 1500.
// The answer must then be the short 01001 reply, complete and strict JSON, with none of the cut
// text left.
TEST_F(ActivateRequest, AReplyThatDoesNotFitBecomesTheErrorReply) {
  std::string list;
  for (int n = 1; n <= 300; ++n) list += (list.empty() ? "\"-" : ",\"-") + std::to_string(n) + "\"";
  const std::string request = R"({"activate":{"destination":{"individual":[)" + list + "]}}}";
  std::vector<char16_t> small(1500, u'\0');
  ApiDocument doc(small.data(), small.size() * 2);
  EXPECT_EQ(HandleActivateRequest(doc, request.c_str(), "a"), 1001);
  const std::string text = platform::U16ToUtf8(doc.view());
  EXPECT_NE(text.find("\"responsecode\":\"01001\""), std::string::npos) << text;
  EXPECT_TRUE(testing_support::StrictJson::Check(text));
}

class TemplateRequest : public ApiStation {};

// Hot keys and templates are numbered from 1 in requests and from 0 in orders. Only hot key 3 gets
// a name and only one template is added, so hot key 4 is valid but unnamed (11020), while template
// 2 does not exist (11010).
TEST_F(TemplateRequest, NumbersNamesAndMembersGiveTheirCodes) {
  SetActivationName(HotKeyTable[2], u"Tornado");
  ActivationRecord tmpl = Record(1, kDestinationRtu, 1, u"Fire");
  std::strcpy(tmpl.marker, kTemplateMarker);
  ASSERT_TRUE(AppendTemplate(tmpl));
  struct Case {
    int32_t kind;
    std::string request;
    int32_t code;
    uint32_t action;  // 0: nothing posted
    uint32_t index;
  };
  // Number 3 becomes index 2. For hot keys 0 and 51 are out of range. A missing member, an empty
  // text or an unquoted 3 gives 11000; "template" is accepted in place of "number" for templates,
  // but "number" does not stand in for "hotkey".
  const Case cases[] = {
      {0, R"({"hotkey":"3","eventID":"e1"})", 0, 60, 2},
      {0, R"({"hotkey":"4"})", 11020, 0, 0},
      {0, R"({"hotkey":"51"})", 11010, 0, 0},
      {0, R"({"hotkey":"0"})", 11010, 0, 0},
      {0, R"({"hotkey":3})", 11000, 0, 0},
      {0, R"({"number":"3"})", 11000, 0, 0},
      {0, "", 11000, 0, 0},
      {1, R"({"number":"1","eventID":"e1"})", 0, 66, 0},
      {1, R"({"template":"1","eventID":"e1"})", 0, 66, 0},
      {1, R"({"number":"2"})", 11010, 0, 0},
      {1, R"({"number":"1a"})", 11010, 0, 0},
  };
  for (const Case& c : cases) {
    orders_.clear();
    EXPECT_EQ(HandleActivateTemplateRequest(Doc(), c.request.c_str(), "peer", c.kind), c.code) << c.request;
    platform::PumpMessages();
    const json_value* reply = Parsed();
    const std::string name = c.kind == 1 ? "activatetemplate" : "activatehotkey";
    EXPECT_EQ(At(reply, "request"), "post " + name);
    EXPECT_EQ(At(reply, "status/source"), "Varnett: POST " + name);
    EXPECT_EQ(At(reply, "status/description"),
              c.code == 11010 ? "invalid hotkey number" : c.code == 11020 ? "unnamed hotkey" : "");
    ASSERT_EQ(orders_.size(), c.action != 0 ? 1u : 0u) << c.request;
    if (c.action == 0) continue;
    EXPECT_EQ(orders_[0]->action, c.action);
    EXPECT_EQ(orders_[0]->index, c.index);
    EXPECT_EQ(orders_[0]->eventId, "e1");
    EXPECT_EQ(At(reply, "status/eventID"), "e1");
    // These orders name their entry by index alone; only the activate and poll orders checked here
    // carry a record.
    EXPECT_EQ(orders_[0]->record, nullptr);
  }
}

class PollRequest : public ApiStation {};

// Every case posts a poll, even when the code reports an error.
TEST_F(PollRequest, ListsRtusOrPollsAll) {
  std::string many = "rtus=";
  // Lists 1 to 256, one more than the 255 destinations a record takes.
  for (int n = 1; n <= 256; ++n) many += (n > 1 ? "," : "") + std::to_string(n);
  struct Case {
    const char* form;
    int32_t code;
    std::vector<Dest> destinations;
  };
  // Reading stops at the first bad number: "3,0,4" polls 3 and leaves 4 out. When no number was
  // read before that, as with "-1", or none was given at all, the poll goes to all.
  const std::vector<Case> cases = {
      {"rtus=3,0,4", 13020, {{kDestinationRtu, 3}}},
      {"rtus=3,x", 13020, {{kDestinationRtu, 3}}},
      {"rtus=-1", 13020, {{kDestinationAllCall, 0}}},
      {nullptr, 0, {{kDestinationAllCall, 0}}},
      {"rtus=", 0, {{kDestinationAllCall, 0}}},
      {"other=5", 0, {{kDestinationAllCall, 0}}},
      {"rtus=7,8", 0, {{kDestinationRtu, 7}, {kDestinationRtu, 8}}},
      {many.c_str(), 13040, {}},
  };
  for (const Case& c : cases) {
    orders_.clear();
    EXPECT_EQ(HandlePollRequest(Doc(), c.form, "peer"), c.code) << (c.form ? c.form : "null");
    platform::PumpMessages();
    const json_value* reply = Parsed();
    EXPECT_EQ(At(reply, "request"), "put poll");
    EXPECT_EQ(At(reply, "status/source"), "Varnett: PUT poll");
    ASSERT_EQ(orders_.size(), 1u);
    const ActivationRecord& rec = *orders_[0]->record;
    EXPECT_EQ(rec.function, 56);
    EXPECT_EQ(rec.flags, kActivationHasDestinations);
    if (c.code == 13040) {
      EXPECT_EQ(CountDestinations(rec), 255u);
    } else {
      EXPECT_EQ(Destinations(rec), c.destinations) << (c.form ? c.form : "null");
    }
  }
}

TEST_F(PollRequest, PolledNumbersAreActualRtus) {
  // Actual RTU 12 shows as 40: the poll of actual 12 carries the number the
  // activation turns back into 12.
  WriteSiteMapping({{12, 40}, {40, 12}});
  // The mapping swaps 12 and 40, so 12 is written as 40; 5 has no mapping and stays 5.
  EXPECT_EQ(HandlePollRequest(Doc(), "rtus=12,5", "peer"), 0);
  platform::PumpMessages();
  ASSERT_EQ(orders_.size(), 1u);
  const ActivationRecord& rec = *orders_[0]->record;
  EXPECT_EQ(Destinations(rec), (std::vector<Dest>{{kDestinationRtu, 40}, {kDestinationRtu, 5}}));
  EXPECT_EQ(ActualSiteNumberOf(rec.destinations[0].value), 12u);
}

// The executor: each order runs with its own record, source and identifier,
// and the shared path runs what the last request prepared.
class RemoteActions : public ApiStation {
 protected:
  // Compares whole lines, which is why a request without a source name is expected with a trailing
  // space.
  bool Logged(const std::u16string& line) {
    const auto lines = NewLogLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
};

// All three requests are handled before the first order runs, so an order that relied on shared
// state would run with the last request's source or identifier.
TEST_F(RemoteActions, EachActionLogsItsSourceAndRunsItsOwnCopy) {
  platform::CreateEmptyFileIfMissing(data_.File("alarmlog.dat"));
  HotKeyTable[2] = Record(1, kDestinationRtu, 2, u"Key3");
  ActivationRecord tmpl = Record(1, kDestinationRtu, 1, u"Fire");
  std::strcpy(tmpl.marker, kTemplateMarker);
  ASSERT_TRUE(AppendTemplate(tmpl));
  SaveSettings();
  ASSERT_EQ(HandleActivateRequest(Doc(), R"({"eventID":"A","activate":{"function":"1","destination":{"individual":["1"]}}})",
                                  "10.0.0.5"),
            0);
  ASSERT_EQ(HandleActivateTemplateRequest(Doc(), R"({"hotkey":"3","eventID":"B"})", "10.0.0.6", 0), 0);
  ASSERT_EQ(HandleActivateTemplateRequest(Doc(), R"({"number":"1"})", nullptr, 1), 0);
  platform::PumpMessages();
  ASSERT_EQ(orders_.size(), 3u);
  // Drops the calls recorded so far, so that the publications counted below come from the orders
  // run here.
  ForgetCalls();
  // The order is moved out, so its slot in orders_ must not be read afterwards.
  RunRemoteOrder(std::move(orders_[0]));
  EXPECT_TRUE(Logged(u"Rest API Activate 10.0.0.5"));
  EXPECT_GE(Count(), 1u);
  RunRemoteOrder(std::move(orders_[1]));
  EXPECT_TRUE(Logged(u"Rest API Hotkey #3 10.0.0.6"));
  EXPECT_EQ(PendingEventId(), "B");
  RunRemoteOrder(std::move(orders_[2]));
  EXPECT_TRUE(Logged(u"CVNConnect Template #1 "));
  // The template request had no eventID, and the B of the order before must not linger.
  EXPECT_EQ(PendingEventId(), "");
  const auto calls = Calls("PublishActivation");
  EXPECT_EQ(calls.size(), 3u);
  // The shared path: the record and source of the last request.
  RunRemoteRequest(0, 19);
  EXPECT_TRUE(Logged(u"CVNConnect Activate "));
  RunRemoteRequest(50, 60);  // past the hot keys: logged, nothing runs
  EXPECT_TRUE(Logged(u"CVNConnect Hotkey #51 "));
  // Three orders and the shared activate make four; index 50 adds none.
  EXPECT_EQ(Calls("PublishActivation").size(), 4u);
}

}  // namespace
}  // namespace api_test
