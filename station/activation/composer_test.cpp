/*
 * These tests fix the observable rules of the composer's logic: parsing voice names, storing and
 * reading back the activation pages, the editor's Save and the Select Site(s) send. The page tests
 * fill a fields struct or a record, run one store or lookup and compare the resulting bytes, often
 * with oversized or leftover input. The send tests run against a scripted user interface, real
 * timers and the outgoing queue. There the order matters: StartTimers is what lets the queue
 * drain, and the default answer must be set before the send asks its question.
 */
#include "station/activation/composer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"
#include "station/activation/activation_test_station.h"
#include "station/activation/function_codes.h"
#include "station/audio/radio_audio.h"
#include "station/link/outgoing_queue.h"

namespace activation_test {
namespace {

// Emits each unit low byte first by hand, so the bytes do not depend on the host's byte order. The
// mark's length is passed explicitly, and leaving the mark out gives the input for the case
// without one.
std::string Utf16Le(std::u16string_view text, bool bom = true) {
  std::string out = bom ? std::string("\xFF\xFE", 2) : std::string();
  for (char16_t c : text) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

// ---- voice.txt --------------------------------------------------------------------

TEST(VoiceNames, EachLineNamesItsNumberOrTheNumberStandsIn) {
  struct Case {
    const char* what;
    std::u16string text;
    bool bom;
    uint32_t message;
    std::u16string name;
  };
  const std::u16string longLine = u"2 " + std::u16string(400, u'x');
  // Lines are matched by position as well as by number. In "x, 2 Flood" the line "x" is used up
  // for number 1, which falls back to "001", whereas "7 Flood" on the second line does not fit
  // number 2, which becomes "002". The units 0x0A41 and 0x0D0D carry line-end bytes inside other
  // characters, so a parser that searches bytes instead of units would split that name.
  const Case cases[] = {
      {"named", u"1 Fire\r\n2 Flood\r\n", true, 2, u"2 Flood"},
      {"no byte-order mark", u"1 Fire\r\n", false, 1, u"1 Fire"},
      {"another number", u"1 Fire\r\n7 Flood\r\n", true, 2, u"002"},
      {"after the end", u"1 Fire\r\n", true, 3, u"003"},
      {"a line is taken per number", u"x\r\n2 Flood\r\n", true, 1, u"001"},
      {"254 then 257", std::u16string(), true, 257, u"257"},
      {"too long a line is cut", u"1 A\r\n" + longLine + u"\r\n", true, 2, longLine.substr(0, kVoiceNameUnits)},
      {"a CR within a line is left out", u"1 Fi\rre\r\n", true, 1, u"1 Fire"},
      {"a lone CR ends no line", u"1 A\r2 B\n2 C\n", true, 2, u"2 C"},
      {"the last line without its end", u"1 A\n2 B", true, 2, u"2 B"},
      {"LF and CR bytes inside other units", u"1 \u0A41\u010A\u0D0D\u010D\n", true, 1, u"1 \u0A41\u010A\u0D0D\u010D"},
      {"a CR before the cut", u"1 A\r\n2 \r" + std::u16string(400, u'x') + u"\r\n", true, 2,
       u"2 " + std::u16string(kVoiceNameUnits - 2, u'x')},
  };
  // A list kept from earlier parses (every message named, with long lines) is
  // parsed into anew with the same result as a new list.
  std::u16string full;
  // The filler length is m % 300, so the kept list starts with names from very short to nearly 300
  // units. Leftovers of a longer name would show up when a shorter one is parsed over it.
  for (uint32_t m = 1; m <= 4093; ++m) {
    if (m != 255 && m != 256) full += platform::FormatW(u"%u ", m) + std::u16string(m % 300, u'n') + u"\r\n";
  }
  std::vector<std::u16string> kept;
  ParseVoiceNames(Utf16Le(full), kept);
  ASSERT_EQ(kept, ParseVoiceNames(Utf16Le(full)));
  for (const Case& c : cases) {
    const auto names = ParseVoiceNames(Utf16Le(c.text, c.bom));
    ASSERT_EQ(names.size(), kVoiceMessageNames) << c.what;
    EXPECT_EQ(VoiceName(names, c.message), c.name) << c.what;
    // The same list goes through each case in turn, so every parse also has to erase what the
    // previous case left.
    ParseVoiceNames(Utf16Le(c.text, c.bom), kept);
    EXPECT_EQ(kept, names) << c.what;
  }
  // A last odd byte is no unit.
  EXPECT_EQ(VoiceName(ParseVoiceNames(Utf16Le(u"1 A\r\n2 B") + "\n"), 2), u"2 B");
}

// The file has no lines for 255 and 256, so the line for 257 is the 255th. A lookup that took the
// number as the line position would return "259 Msg259" for 257. Both the skipped numbers and
// 5000, far past the last line, answer with the number itself.
TEST(VoiceNames, NumbersAboveTheSkippedPairAreTwoLinesEarlier) {
  std::u16string text;
  for (uint32_t m = 1; m <= 300; ++m) {
    if (m == 255 || m == 256) continue;
    text += platform::FormatW(u"%u Msg%u\r\n", m, m);
  }
  const auto names = ParseVoiceNames(Utf16Le(text));
  EXPECT_EQ(VoiceName(names, 254), u"254 Msg254");
  EXPECT_EQ(VoiceName(names, 257), u"257 Msg257");
  EXPECT_EQ(VoiceName(names, 300), u"300 Msg300");
  EXPECT_EQ(VoiceName(names, 255), u"255");
  EXPECT_EQ(VoiceName(names, 5000), u"5000");
}

// ---- Function page store ------------------------------------------------------------

class ComposerTest : public ActivationStation {};

TEST_F(ComposerTest, StoreClearsTheRecordAndKeepsTheOpenedFunctionWhenNothingIsChosen) {
  struct Case {
    const char* what;
    int chosen;
    uint8_t openedWith;
    uint8_t stored;
  };
  // Only -1 means that nothing was chosen. The empty entry is a real choice with code 0, so it
  // overwrites the 7 the page opened with, while -1 keeps the opened code, even Live PA on a
  // client that does not list it.
  const Case cases[] = {
      {"a client's Live PA hot key", -1, kCodeLivePa, kCodeLivePa},
      {"nothing chosen on a cleared record", -1, 0, 0},
      {"the empty entry", 0, 7, 0},
      {"a chosen function", 61, 7, 61},
  };
  for (const Case& c : cases) {
    ActivationRecord rec{};
    // A nonzero fill makes any field the store forgets to clear visible in the checks below.
    std::memset(&rec, 0xAB, sizeof rec);
    FunctionPageFields f;
    f.function = c.chosen;
    StoreFunctionPage(rec, f, c.openedWith);
    EXPECT_EQ(rec.function, c.stored) << c.what;
    EXPECT_EQ(rec.flags, 0) << c.what;  // no destination, no boxes: no 0x01 either
    EXPECT_EQ(rec.recordSize, 0u) << c.what;
    EXPECT_EQ(rec.marker[0], 0) << c.what;
  }
}

TEST_F(ComposerTest, StoreWritesTheTextOfItsFunctionOnlyAndNineteenVoiceMessages) {
  FunctionPageFields f;
  f.function = kCodeWaveFile;
  f.text = u"/media/a.wav";
  // The stored value comes from the digits at the start of the text: "003 Hill" gives 3 and "012
  // East" gives 12. The "All Sirens" line has no number and gives 0, so its kind alone identifies
  // it.
  f.destinations = {{u"003 Hill", kDestinationRtu}, AllSirensLine(), {u"012 East", kDestinationZoneB}};
  f.autoPoll = true;
  // All twenty slots are filled with 1..20, yet only nineteen may be stored. Slot 18 then holds
  // 19, and slot 19 must stay 0 because a selection is read up to its first 0.
  for (uint16_t i = 0; i < 20; ++i) f.voiceMessages[i] = static_cast<uint16_t>(i + 1);
  ActivationRecord rec{};
  StoreFunctionPage(rec, f, 0);
  EXPECT_STREQ(rec.wavePath, "/media/a.wav");
  EXPECT_EQ(rec.speechText[0], 0);
  EXPECT_EQ(rec.flags, kActivationHasDestinations | kActivationAutoPoll);
  EXPECT_EQ(rec.destinations[0].kind, kDestinationRtu);
  EXPECT_EQ(rec.destinations[0].value, 3u);
  EXPECT_EQ(rec.destinations[1].kind, kDestinationAllCall);
  EXPECT_EQ(rec.destinations[1].value, 0u);
  EXPECT_EQ(rec.destinations[2].value, 12u);
  EXPECT_EQ(rec.destinations[3].kind, kDestinationEnd);
  EXPECT_EQ(rec.voiceMessages[18], 19);
  EXPECT_EQ(rec.voiceMessages[19], 0);
  f.function = kCodeTextToSpeech;
  f.text = std::u16string(2000, u'a');
  // Storing into the same record again also shows that the wave path of the earlier function does
  // not survive a change to text-to-speech.
  StoreFunctionPage(rec, f, 0);
  EXPECT_EQ(rec.wavePath[0], 0);
  // The length is counted with a limit of 1023, so 1022 proves that the cut text still ends in a
  // zero inside the field.
  EXPECT_EQ(platform::U16Length(rec.speechText, 1023), 1022u);
}

TEST_F(ComposerTest, AddingKeepsOneLineEachAndAllSirensStandsAlone) {
  std::vector<DestinationLine> dest;
  const DestinationLine rtu{u"003 Hill", kDestinationRtu};
  const DestinationLine zone{u"002 West", kDestinationZoneA};
  EXPECT_FALSE(AddDestinationLines(dest, {rtu}, {zone}, {}));
  EXPECT_FALSE(AddDestinationLines(dest, {rtu}, {zone}, {}));
  EXPECT_EQ(dest, (std::vector<DestinationLine>{rtu, zone}));
  // The RTU line is already present, then "All Sirens" replaces the whole list and ends the
  // adding, so the zone selected after it is not appended.
  EXPECT_TRUE(AddDestinationLines(dest, {rtu, AllSirensLine()}, {zone}, {}));
  EXPECT_EQ(dest, std::vector<DestinationLine>{AllSirensLine()});
  EXPECT_TRUE(AddDestinationLines(dest, {rtu}, {}, {}));  // nothing joins "All Sirens"
  EXPECT_EQ(dest.size(), 1u);
}

TEST_F(ComposerTest, StoredDestinationsShowInOrderUntilAnUnknownKind) {
  WriteSiteMapping({{4, 40}});
  SetRtuName(4, u"Hill");
  SetZone(2, {4});
  // The zone table is indexed from zero, so entry 1 is zone 2. A nonzero group byte places the
  // zone in Group A.
  ZoneTable[1].group = 1;
  SetZoneName(2, u"West");
  ActivationRecord rec{};
  AddDestination(rec, kDestinationZoneA, 2);
  AddDestination(rec, kDestinationRtu, 0);  // skipped
  AddDestination(rec, kDestinationRtu, 40);
  AddDestination(rec, kDestinationZoneB, 77);  // no longer exists: listed by its number
  // Kind 7 is unknown and ends the listing, which is why the all-call destination after it is
  // missing from the expected lines. A zero RTU number, by contrast, is only skipped.
  AddDestination(rec, 7, 1);
  AddDestination(rec, kDestinationAllCall, 0);
  EXPECT_EQ(StoredDestinationLines(rec),
            (std::vector<DestinationLine>{{u"002 West", kDestinationZoneA},
                                          {u"040 Hill", kDestinationRtu},
                                          {u"077 ", kDestinationZoneB}}));
}

TEST_F(ComposerTest, FunctionEntriesOfferLivePaOnAServerStationOnly) {
  platform::CopyU16(base_->functionNames[0], 512, u"01 Alert");
  platform::CopyU16(base_->functionNames[50], 512, u"61 Wail");
  const auto server = FunctionPageEntries(*base_, false);
  const auto client = FunctionPageEntries(*base_, true);
  // The 210 entries are one empty entry, 200 function names and nine special functions; a client
  // lacks Live PA and has 209. Codes 1..50 sit at indices 1..50, so index 51 is already code 61,
  // whose name is in functionNames[50].
  EXPECT_EQ(server.size(), 210u);
  EXPECT_EQ(client.size(), 209u);
  EXPECT_EQ(server[1].text, u"01 Alert");
  EXPECT_EQ(server[51].code, 61);
  EXPECT_EQ(server[51].text, u"61 Wail");
  EXPECT_GE(FunctionEntryIndex(server, kCodeLivePa), 0);
  EXPECT_EQ(FunctionEntryIndex(client, kCodeLivePa), -1);
}

TEST_F(ComposerTest, ToneTimingNeedsItsTimesAndLengths) {
  struct Case {
    const char* digits;
    const char* digitTime;
    const char* gap;
    const char* aHz;
    const char* aSeconds;
    const char* bHz;
    const char* bSeconds;
    bool complete;
  };
  // Each value demands its partner in one direction only: digits need both times and a frequency
  // needs its length, but a length without a frequency, as in the last case, is still complete.
  const Case cases[] = {
      {"", "", "", "", "", "", "", true},       {"123", "50", "50", "", "", "", "", true},
      {"123", "50", "", "", "", "", "", false}, {"123", "", "50", "", "", "", "", false},
      {"", "", "", "1000", "2", "", "", true},  {"", "", "", "1000", "", "", "", false},
      {"", "", "", "", "", "800", "", false},   {"", "", "", "", "", "", "3", true},
  };
  for (const Case& c : cases) {
    ToneBlock t{};
    std::strcpy(t.dtmfDigits, c.digits);
    std::strcpy(t.digitTimeMs, c.digitTime);
    std::strcpy(t.gapTimeMs, c.gap);
    std::strcpy(t.aToneHz, c.aHz);
    std::strcpy(t.aToneSeconds, c.aSeconds);
    std::strcpy(t.bToneHz, c.bHz);
    std::strcpy(t.bToneSeconds, c.bSeconds);
    EXPECT_EQ(ToneTimingComplete(t), c.complete) << c.digits << "/" << c.aHz << "/" << c.bHz;
  }
}

TEST_F(ComposerTest, EditorSaveTrimsTheNameAndPutsBackTheKeptFields) {
  ActivationRecord rec{};
  rec.hotKey = 7;
  rec.number = 3;
  std::strcpy(rec.marker, kTemplateMarker);
  // The kept fields must be taken before the page stores run, since those clear the whole record,
  // and put back by FinishEditorSave afterwards. The memset stands in for such a store.
  const EditorKeptFields kept = KeepEditorFields(rec);
  std::memset(&rec, 0, sizeof rec);  // the function page's store
  FinishEditorSave(rec, kept, u"  Fire drill  ");
  EXPECT_EQ(ActivationName(rec), u"Fire drill");
  EXPECT_EQ(rec.hotKey, 7);
  EXPECT_EQ(rec.number, 3);
  EXPECT_TRUE(IsTemplateRecord(rec));
  EXPECT_EQ(rec.recordSize, kActivationRecordSize);
}

TEST_F(ComposerTest, PlexnoteStoreKeepsTheTerminatorWithATemplateAndAFullList) {
  PlexnoteFields f;
  f.templateName = "Evacuate";
  // With the template in entry 0, 255 users would need 256 entries, but entry 255 must stay empty
  // as the terminator. user0 goes to entry 1 and user253 to entry 254, while user254 is dropped,
  // so 254 recipients are read back.
  for (int i = 0; i < 255; ++i) {
    RecipientEntry r{};
    std::snprintf(r.name, sizeof r.name, "user%d", i);
    r.id = kRecipientUser;
    f.recipients.push_back(r);
  }
  f.priority = 1;
  f.body = std::string(2000, 'b');
  ActivationRecord rec{};
  StorePlexnotePage(rec, f);
  EXPECT_STREQ(rec.recipients[0].name, "Evacuate");
  EXPECT_EQ(rec.recipients[0].id, kRecipientTemplate);
  EXPECT_STREQ(rec.recipients[254].name, "user253");
  EXPECT_EQ(rec.recipients[255].name[0], 0);
  EXPECT_EQ(rec.priority, 'M');
  EXPECT_EQ(std::strlen(rec.messageText), 1023u);
  const PlexnoteFields back = ReadPlexnoteFields(rec);
  EXPECT_EQ(back.templateName, "Evacuate");
  EXPECT_EQ(back.recipients.size(), 254u);
}

TEST_F(ComposerTest, ServerListsStopAtAnOverlongName) {
  // Empty names between separators are skipped. An overlong name ends the whole list, so the valid
  // "c" behind it is lost as well.
  EXPECT_EQ(SplitServerList("a;b;;c"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(SplitServerList("a;" + std::string(255, 'x') + ";c"), std::vector<std::string>{"a"});
}

TEST_F(ComposerTest, ManualActivationNamesTheRecordAfterItsFunction) {
  platform::CopyU16(base_->functionNames[4], 512, u"05 Wail");
  platform::CopyU16(base_->functionNames[50], 512, u"61 Hi-Lo");
  struct Case {
    uint8_t code;
    std::u16string name;
  };
  // Codes above 60 find their name ten places lower: 61 reads functionNames[50], just as 5 reads
  // functionNames[4]. Codes without any name, here 0, 60 and 220, give a single blank instead of
  // an empty string.
  for (const Case& c : {Case{5, u"05 Wail"}, Case{61, u"61 Hi-Lo"}, Case{53, u"Cancel"}, Case{58, u"Live PA"},
                        Case{59, u"LED Display Time Sync"}, Case{0, u" "}, Case{60, u" "}, Case{220, u" "}}) {
    EXPECT_EQ(ManualActivationName(*base_, c.code), c.name) << int(c.code);
  }
}

TEST_F(ComposerTest, OneSpeakerArrayChoosesTheVoicePictures) {
  EXPECT_FALSE(UsesVoicePictureSet());
  // A single unit type beginning with "T" is enough to switch the picture set for the whole
  // station.
  SetUnitType(9, "TAS-500");
  EXPECT_TRUE(UsesVoicePictureSet());
}

// ---- Select Site(s) send ---------------------------------------------------------------

class SelectSitesSend : public ActivationStation {
 protected:
  void SetUp() override {
    ActivationStation::SetUp();
    dialog_ = platform::CreateWindowHandle([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    SaveSettings();
  }
  void TearDown() override {
    platform::DestroyWindowHandle(dialog_);
    ActivationStation::TearDown();
  }
  HWND dialog_ = nullptr;
  const std::vector<DestinationLine> lines_{{u"003 Hill", kDestinationRtu}};
};

TEST_F(SelectSitesSend, WithoutALineItWarnsAndStaysOpen) {
  EXPECT_EQ(SendSelectedSites(dialog_, {}, nullptr), -1);
  ASSERT_EQ(ui_.Questions().size(), 1u);
  EXPECT_EQ(ui_.Questions()[0].text, u"No site(s) selected");
  EXPECT_EQ(Count(), 0u);
}

TEST_F(SelectSitesSend, AVoiceRepeaterGetsTheRecordHandedBack) {
  // With a voice repeater the send fills the caller's record and queues nothing, so the caller has
  // to carry on with the activation itself.
  base_->voiceRepeater = 1;
  ActivationRecord caller{};
  RadioAudioChunks.buffer = std::make_unique<uint8_t[]>(600);  // a wave file still being sent
  RadioAudioChunks.total = 600;
  EXPECT_EQ(SendSelectedSites(dialog_, lines_, &caller), 1);
  EXPECT_EQ(caller.function, kCodeLivePa);
  EXPECT_EQ(ActivationName(caller), u"PA (VOIP)");
  EXPECT_EQ(caller.flags, kActivationHasDestinations);
  EXPECT_EQ(caller.destinations[0].value, 3u);
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(RadioAudioChunks.buffer, nullptr);  // the pending audio was discarded
  EXPECT_EQ(RadioAudioChunks.total, 0u);
}

TEST_F(SelectSitesSend, ItReturnsOnlyOnceTheQueueHasEmptiedEvenWithFramesQueuedBehind) {
  StartTimers();
  ui_.SetDefault(testing_support::ScriptedUi::Answer::Button(IDOK));
  // While the wait runs, another frame joins the queue behind the activation.
  SetTimer(mainWindow_, 5, 30, [](HWND hwnd, UINT, UINT_PTR id, DWORD) {
    KillTimer(hwnd, id);
    static const uint8_t kData[] = {3, 1, 5, 0};
    SendRtuData(12, kData, 4, 0, nullptr);
  });
  EXPECT_EQ(SendSelectedSites(dialog_, lines_, nullptr), 1);
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(SendPauseTicks.load(), 0);
  const auto sent = SentLines();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent.back(), u"Add Message Sent");  // the frame queued during the wait went out too
}

TEST_F(SelectSitesSend, AStalledLinkEndsTheWaitWithZeroAndALogLine) {
  ui_.SetDefault(testing_support::ScriptedUi::Answer::Button(IDOK));
  // A timer that never empties the queue: the wait runs into its limit.
  SetTimer(mainWindow_, 3, 1000, [](HWND, UINT, UINT_PTR, DWORD) {});
  const uint64_t start = GetTickCount64();
  EXPECT_EQ(SendSelectedSites(dialog_, lines_, nullptr), 0);
  EXPECT_GE(GetTickCount64() - start, kAnnouncementWaitLimitMs);
  EXPECT_LE(GetTickCount64() - start, kAnnouncementWaitLimitMs + 1000);
  EXPECT_NE(ErrorLog().find("Select Sites"), std::string::npos);
}

TEST_F(SelectSitesSend, TheWaitRunsOnlyTimersAndNeverReentersTheOneItRunsIn) {
  StartTimers();
  ui_.SetDefault(testing_support::ScriptedUi::Answer::Button(IDOK));
  static HWND dialog;
  // These are static because the window and timer procedures are plain function pointers and their
  // lambdas cannot capture locals. They are reset below so that a repeated run starts clean.
  static int depth, deepest, results;
  static bool inputHandled, inputHandledDuringWait;
  depth = deepest = results = 0;
  inputHandled = inputHandledDuringWait = false;
  dialog = platform::CreateWindowHandle([](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
    if (msg == WM_USER) inputHandled = true;
    return 0;
  });
  // Select Site(s) opened from a 100 ms timer procedure, which comes due again during the wait.
  SetTimer(mainWindow_, 7, 100, [](HWND hwnd, UINT, UINT_PTR id, DWORD) {
    deepest = std::max(deepest, ++depth);
    // The send runs once only: depth rejects a nested call and results a later one. A result of 0
    // afterwards would mean that the send never ran, and -1 that it failed.
    if (depth == 1 && results == 0) {
      PostMessage(dialog, WM_USER, 0, 0);  // input that waits: no message is handled meanwhile
      results = SendSelectedSites(dialog, {{u"003 Hill", kDestinationRtu}}, nullptr) == 1 ? 1 : -1;
      // The flag is sampled before the procedure returns to the message loop. Read any later, it
      // could not tell input handled during the wait from input handled after it.
      inputHandledDuringWait = inputHandled;
      KillTimer(hwnd, id);
    }
    --depth;
  });
  Run(200);
  EXPECT_EQ(results, 1);
  EXPECT_EQ(deepest, 1);
  EXPECT_FALSE(inputHandledDuringWait);
  EXPECT_TRUE(inputHandled);  // handled once the wait was over
  platform::DestroyWindowHandle(dialog);
  EXPECT_EQ(Count(), 0u);
}

TEST_F(SelectSitesSend, ARefusedActivationEndsWithZero) {
  ui_.SetDefault(testing_support::ScriptedUi::Answer::Button(IDCANCEL));
  EXPECT_EQ(SendSelectedSites(dialog_, lines_, nullptr), 0);
}

}  // namespace
}  // namespace activation_test
