/*
 * These tests cover the unit type rules and the model behind the RTU configuration dialog. The
 * first two call the lookup and rule functions directly; the others use a fixture built around
 * unit 4, its stored record and its keys in rtu_config.ini. Their usual path is to prepare those,
 * load a model, change its form, save, and read the stored values back. Message boxes and file
 * choosers are answered by a script that has to be queued before the call that asks, and requests
 * to a server station are caught by a recorder.
 */
#include "station/rtuconfig/config_dialog_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "platform/folders.h"

#include "station/core/link_command.h"
#include "tests/support/link_command_recorder.h"
#include "station/link/outgoing_queue.h"
#include "station/rtuconfig/rtuconfig_test_station.h"
#include "tests/support/rename_watch.h"

namespace {

using testing_support::ScriptedUi;
using namespace config_ids;

// The state every control ends in after the rules, later lines winning.
std::map<int, bool> Final(const ConfigTypeRules& rules) {
  std::map<int, bool> out;
  for (const ControlState& c : rules.controls) out[c.id] = c.enabled;
  return out;
}

// Case doesn't matter, as yd-1 finds entry 20 like YD-1. Close names must keep their own entries:
// KTW 3917 gives 3 and KTW 3917 AC gives 4, while KTW gives 1 and not the 0 of KTW Electronic. An
// empty or unknown text gives -1, and StoredUnitType turns -1 into an empty text.
TEST(ConfigUnitTypes, TheListsFindStringRule) {
  const struct {
    const char* type;
    int entry;
  } cases[] = {{"YLT Whelen\xAE Rot", 9}, {"KTW 3917 AC", 4}, {"KTW 3917", 3},    {"YD-1", 20},
               {"yd-1", 20},              {"KTW Electronic", 0}, {"KTW", 1},     {"BASE-909", 56},
               {"Unknown unit", -1},       {"", -1}};
  for (const auto& c : cases) EXPECT_EQ(FindUnitTypeEntry(c.type), c.entry) << c.type;
  EXPECT_EQ(StoredUnitType(9), "YLT Whelen\xAE Rot");
  EXPECT_EQ(StoredUnitType(3), "KTW 3917");
  EXPECT_EQ(StoredUnitType(-1), "");
  EXPECT_EQ(std::string(kConfigUnitTypes[56]), "BASE-909");
}

TEST(ConfigUnitTypes, TheTypeRules) {
  const int power[] = {kSetPower, kPowerLabel, kPowerDb};
  const int ambient[] = {kSetAmbient, kAmbientLabel, kAmbientDb};
  const int decoder[] = {kModule8317, kRfFrequency, kDuotone, kDecodeGroup, kReceiverGroup, kEasLabel};
  // ptt and decode are inputs; the columns from localPa on are expected results. The two
  // Orvalent-NXBRU rows differ only in ptt and show that it switches holdOff. The Orvalent-NX row
  // has ptt set too, yet holdOff stays off there, as does radioPtt.
  const struct {
    const char* type;
    bool ptt;
    int decode;
    bool localPa, underrun, power, ambient, relays12, relays34, radioPtt, holdOff, tone, dtmf, decoder, ydnt;
  } cases[] = {
      {"YD-5", false, kDecodeNone, true, false, true, false, true, true, false, false, true, false, true, false},
      {"YDNT-B", false, kDecodeNone, false, true, true, true, true, true, false, false, true, false, true, true},
      {"BASE-903", false, kDecodeDuotone, false, false, false, false, false, false, false, false, false, false, false,
       false},
      {"DIV-800", false, kDecodeDuotone, false, false, false, false, false, false, false, false, false, false, false,
       false},
      {"TQ1106S", false, kDecodeDuotone, false, false, false, false, false, false, false, false, true, false, true,
       false},
      {"KTW Repeater", false, kDecodeNone, false, false, false, false, false, false, false, false, true, true, true,
       false},
      {"Orvalent-NXBRU", false, kDecodeNone, false, true, false, false, true, true, true, false, true, false, false,
       false},
      {"Orvalent-NXBRU", true, kDecodeNone, false, true, false, false, true, true, true, true, true, false, false,
       false},
      {"Orvalent-NX", true, kDecodeNone, false, true, true, true, true, false, false, false, true, false, false,
       false},
  };
  for (const auto& c : cases) {
    const ConfigTypeRules r = RulesForUnitType(c.type, c.ptt, c.decode);
    // The map is read with operator[], so a control that no rule mentions reads as false and
    // counts as disabled.
    auto on = Final(r);
    const std::string at = std::string(c.type) + (c.ptt ? " ptt" : "");
    EXPECT_EQ(r.localPa, c.localPa) << at;
    EXPECT_EQ(on[kUnderrun], c.underrun) << at;
    for (int id : power) EXPECT_EQ(on[id], c.power) << at << " " << id;
    for (int id : ambient) EXPECT_EQ(on[id], c.ambient) << at << " " << id;
    EXPECT_EQ(on[kRelays[0]] && on[kRelays[1]], c.relays12) << at;
    // Disabling a relay pair must go together with unchecking it, so the flag is the exact inverse
    // of the enabled state.
    EXPECT_EQ(r.uncheckRelays12, !c.relays12) << at;
    EXPECT_EQ(on[kRelays[2]] || on[kRelays[3]], c.relays34) << at;
    EXPECT_EQ(r.uncheckRelays34, !c.relays34) << at;
    EXPECT_EQ(on[kRadioPtt], c.radioPtt) << at;
    EXPECT_EQ(on[kHoldOff] && on[kAbort] && on[kSend], c.holdOff) << at;
    EXPECT_EQ(on[kToneFile] && on[kSelect], c.tone) << at;
    for (int id : kDtmfEdits) EXPECT_EQ(on[id], c.dtmf) << at << " " << id;
    for (int id : decoder) EXPECT_EQ(on[id], c.decoder) << at << " " << id;
    EXPECT_EQ(on[kYdntGroup] && on[kAmplifier1] && on[kFirePanel], c.ydnt) << at;
  }
  // With the decoder enabled the decode format decides the fields.
  auto duotone = Final(RulesForUnitType("TQ1106S", false, kDecodeDuotone));
  EXPECT_TRUE(duotone[kATime]);
  EXPECT_FALSE(duotone[kEasCode1]);
  EXPECT_FALSE(duotone[kPocsagRic]);
  auto eas = Final(RulesForUnitType("TQ1106S", false, kDecodeEas));
  EXPECT_FALSE(eas[kATime]);
  EXPECT_TRUE(eas[kEasCode3]);
  auto none = Final(RulesForUnitType("TQ1106S", false, -1));  // no button checked: all stay enabled
  EXPECT_TRUE(none[kATime] && none[kEasCode1] && none[kPocsagRic]);
  auto pocsag = DecodeFormatRule(kDecodePocsag);
  EXPECT_EQ(pocsag.size(), 7u);
  EXPECT_TRUE(Final({false, pocsag})[kPocsagRic]);
}

class ConfigDialogModelTest : public RtuConfigStation {
 protected:
  void SetUp() override {
    RtuConfigStation::SetUp();
    // Indexes count from 0 while kUnit counts from 1, so unit 4 is index 3 here, in Load and in
    // RtuMirror.
    SelectedRtu = kUnit - 1;
  }
  void TearDown() override {
    {
      // The outgoing queue is global and outlives the test, so an entry left by Download has to go
      // before another test counts entries.
      platform::CriticalSectionLock lock(QueueLock);
      OutgoingQueue.count = 0;
    }
    RtuConfigStation::TearDown();
  }
  // Reads the stored record, lets change alter it and puts the whole record back, so fields a test
  // doesn't name keep their values.
  void Edit(const std::function<void(RtuRecord&)>& change) {
    auto rec = Rec(kUnit);
    change(*rec);
    Put(kUnit, *rec);
  }
  ConfigDialogModel Loaded() {
    ConfigDialogModel m;
    m.Load(kUnit - 1);
    return m;
  }
  static constexpr uint32_t kUnit = 4;
};

// Several stored values lie outside what the form can show, so the test pins both the value shown
// in their place and the value Save then writes.
TEST_F(ConfigDialogModelTest, LoadShowsTheRecordAndSaveStoresItBack) {
  Edit([](RtuRecord& r) {
    std::strcpy(r.unitType, "YLT Whelen\xAE Rot");
    // The frequency spans two fields, seven characters here and the rest in the tail; the form
    // joins 146.123 and 45 into 146.12345.
    std::strcpy(r.rfFrequency, "146.123");
    std::strcpy(r.rfFrequencyTail, "45");
    std::strcpy(r.dtmfCodes[0], "12*#");
    std::strcpy(r.dtmfCodes[1], "a");
    std::strcpy(r.dtmfMasterReset, "9");
    std::strcpy(r.easLocationCodes[2], "048123");
    std::strcpy(r.toneFileName, "north.cvnc");
    r.decodeFormat = 7;
    r.receiverModule = 1;
    r.voiceUnderrunDelay = 40;
  });
  // The 7 is shown as -1 and saved as -1, while the 3 of amp2 is kept in both directions.
  SetIni("rtu_config.ini", kUnit, u"amp1", u"7");
  SetIni("rtu_config.ini", kUnit, u"amp2", u"3");
  // The 5 counts as checked: the form shows relay 2 as on, and Save writes it back as 1.
  SetIni("rtu_config.ini", kUnit, u"voip_relay2", u"5");
  SetIni("rtu_config.ini", kUnit, u"voip_send_on_timeout", u"1");
  ConfigDialogModel m = Loaded();
  const ConfigForm& f = m.form();
  EXPECT_EQ(f.unitType, 9);
  EXPECT_EQ(f.rfFrequency, u"146.12345");
  EXPECT_EQ(f.dtmf[0], u"12*#");
  // A letter is shown as an apostrophe and its capital; Save turns 'A back into the stored a.
  EXPECT_EQ(f.dtmf[1], u"'A");
  EXPECT_EQ(f.dtmf[4], u"9");
  EXPECT_EQ(f.eas[2], u"048123");
  EXPECT_EQ(f.decodeFormat, kDecodeNone);
  EXPECT_EQ(f.receiver, 1);
  // The stored 40 is already limited to 15 on loading, so Save stores 15 without any edit.
  EXPECT_EQ(f.underrun, u"15");
  EXPECT_EQ(f.amplifier1, -1);
  EXPECT_EQ(f.amplifier2, 3);
  EXPECT_EQ(f.relays, (std::array<bool, 4>{false, true, false, false}));
  EXPECT_TRUE(f.send);
  EXPECT_FALSE(f.abort);
  EXPECT_EQ(f.holdOff, u"10");
  EXPECT_EQ(f.power, u"");
  EXPECT_EQ(f.copyScope, 1);

  m.form().rfFrequency = u"147.5";
  m.form().dtmf[2] = u"1234567890123456";
  // The watch must exist before Save. One rename of rtu_config.ini means that the keys went into a
  // single replacement of the file rather than one for each key.
  testing_support::RenameWatch watch(data_.path());
  ASSERT_EQ(m.Save(), ConfigDialogModel::SaveResult::kSaved);
  EXPECT_EQ(watch.Count("rtu_config.ini"), 1);
  auto rec = Rec(kUnit);
  EXPECT_EQ(Text(rec->unitType, 20), "YLT Whelen\xAE Rot");
  EXPECT_EQ(Text(rec->rfFrequency, 8), "147.5");
  // The new frequency fits the first field, so the old tail 45 has to be cleared; otherwise the
  // next load would join the two into 147.545.
  EXPECT_EQ(Text(rec->rfFrequencyTail, 3), "");
  EXPECT_EQ(Text(rec->dtmfCodes[1], 13), "a");
  // Sixteen digits were entered and twelve are kept, as many as fit in 13 bytes with the
  // terminator.
  EXPECT_EQ(Text(rec->dtmfCodes[2], 13), "123456789012");
  EXPECT_EQ(Text(rec->toneFileName, 20), "north.cvnc");
  EXPECT_EQ(rec->decodeFormat, 3u);
  EXPECT_EQ(rec->voiceUnderrunDelay, 15);
  EXPECT_EQ(Text(rec->overallStatusText, 9), "Normal");  // the status part starts afresh
  EXPECT_EQ(Text(rec->powerText, 25), "Pass");
  EXPECT_EQ(Text(rec->stationName, 31), "Site 4");
  EXPECT_EQ(Ini("rtu_config.ini", kUnit, u"amp1"), u"-1");
  EXPECT_EQ(Ini("rtu_config.ini", kUnit, u"amp2"), u"3");
  EXPECT_EQ(Ini("rtu_config.ini", kUnit, u"voip_relay2"), u"1");
  EXPECT_EQ(Ini("rtu_config.ini", kUnit, u"voip_relay3"), u"0");
  EXPECT_EQ(Ini("rtu_config.ini", kUnit, u"voip_carrier_holdoff"), u"10");
  EXPECT_EQ(Ini("rtu_config.ini", kUnit, u"voip_power"), u"");
  EXPECT_EQ(Ini("rtu_config.ini", kUnit, u"firepanel"), u"0");
  EXPECT_TRUE(TakeLinkCommandRequests().empty());  // a server station sends nothing
}

// The text is cut after seven characters: 146.1234 gives 146.123 and 4, and a text of exactly
// seven leaves the tail empty. A delay of 20 and one of -1 both store 15, and an empty field
// stores 0.
TEST_F(ConfigDialogModelTest, SaveSplitsTheFrequencyAndLimitsTheUnderrunDelay) {
  const struct {
    const char16_t* frequency;
    const char* head;
    const char* tail;
    const char16_t* underrun;
    uint16_t stored;
  } cases[] = {{u"146.12345", "146.123", "45", u"20", 15}, {u"146.1234", "146.123", "4", u"-1", 15},
               {u"1234567", "1234567", "", u"7", 7}, {u"", "", "", u"", 0}};
  for (const auto& c : cases) {
    ConfigDialogModel m = Loaded();
    m.form().rfFrequency = c.frequency;
    m.form().underrun = c.underrun;
    ASSERT_EQ(m.Save(), ConfigDialogModel::SaveResult::kSaved);
    auto rec = Rec(kUnit);
    EXPECT_EQ(Text(rec->rfFrequency, 8), c.head);
    EXPECT_EQ(Text(rec->rfFrequencyTail, 3), c.tail);
    EXPECT_EQ(rec->voiceUnderrunDelay, c.stored);
    EXPECT_EQ(Loaded().form().rfFrequency, c.frequency);
  }
}

// B is checked before S and the first bad time ends the check, so with B at 15 the S time of 99
// isn't reported. For A, 9.9 passes and 10 doesn't. An empty field passes, and so does x, which
// isn't a number.
TEST_F(ConfigDialogModelTest, SaveRefusesATwoToneTimeOutOfRange) {
  const struct {
    const char* type;
    const char16_t *a, *b, *s;
    const char16_t* message;  // nullptr: saved
  } cases[] = {{"KTW 3917", u"9.9", u"", u"0", nullptr},
               {"KTW 3917", u"10", u"", u"", u"A-Tone Time Out Of Range"},
               {"KTW 3917", u"-1", u"", u"", u"A-Tone Time Out Of Range"},
               {"KTW 3917", u"5", u"15", u"99", u"B-Tone Time Out Of Range"},
               {"KTW 3917", u"5", u"1", u"x", nullptr},
               {"KTW 3917", u"5", u"1", u"12", u"S-Tone Time Out Of Range"},
               {"Orvalent-NX", u"12", u"", u"", u"A-Tone Time Out Of Range"}};
  for (const auto& c : cases) {
    SetType(kUnit, c.type);
    // An earlier case may have saved the file; with it removed, the check at the end of the loop
    // proves that a refused Save created none.
    platform::DeleteFile(Path("rtu_config.ini"));
    const auto before = Rec(kUnit);
    ConfigDialogModel m = Loaded();
    m.form().aTime = c.a;
    m.form().bTime = c.b;
    m.form().sTime = c.s;
    const size_t asked = ui_.Questions().size();
    const auto result = m.Save();
    if (c.message == nullptr) {
      EXPECT_EQ(result, ConfigDialogModel::SaveResult::kSaved);
      EXPECT_EQ(ui_.Questions().size(), asked);
      continue;
    }
    EXPECT_EQ(result, ConfigDialogModel::SaveResult::kRefused);
    ASSERT_EQ(ui_.Questions().size(), asked + 1);
    EXPECT_EQ(ui_.Questions().back().text, c.message);
    EXPECT_EQ(ui_.Questions().back().caption, u"Error");
    EXPECT_EQ(std::memcmp(Rec(kUnit).get(), before.get(), sizeof(RtuRecord)), 0);
    EXPECT_FALSE(platform::FileExists(Path("rtu_config.ini")));
  }
}

// A type that isn't in the list gives -1 in the form, and storing StoredUnitType(-1) would blank
// the type. Save therefore has to leave the record's text alone until an entry is picked.
TEST_F(ConfigDialogModelTest, SaveWithoutATypeSelectedKeepsTheRecordsType) {
  SetType(kUnit, "Unknown unit");
  ConfigDialogModel m = Loaded();
  EXPECT_EQ(m.form().unitType, -1);
  ASSERT_EQ(m.Save(), ConfigDialogModel::SaveResult::kSaved);
  EXPECT_EQ(Text(Rec(kUnit)->unitType, 20), "Unknown unit");
  m.form().unitType = 44;
  ASSERT_EQ(m.Save(), ConfigDialogModel::SaveResult::kSaved);
  EXPECT_EQ(Text(Rec(kUnit)->unitType, 20), "Orvalent-NX35");
}

TEST_F(ConfigDialogModelTest, SaveReReadsTheRecordAndAnnouncesIt) {
  LinkClientSlots[0].address = 0x0100007F;
  // With a client in slot 0, Save has to put unit 4 at the front of that client's queue and move
  // the waiting 2 to the second place.
  RtuChangeQueue[0][0] = 2;
  ConfigDialogModel m = Loaded();
  m.form().aTime = u"3";
  Edit([](RtuRecord& r) { std::strcpy(r.allCallRepeater, "777"); });  // changed by another writer meanwhile
  ASSERT_EQ(m.Save(), ConfigDialogModel::SaveResult::kSaved);
  auto rec = Rec(kUnit);
  // The model was loaded before the edit, so 777 survives only if Save reads the record again and
  // lays the form's fields over it.
  EXPECT_EQ(Text(rec->allCallRepeater, 4), "777");
  EXPECT_EQ(Text(rec->aTimeText, 4), "3");
  EXPECT_EQ(RtuChangeQueue[0][0], kUnit);
  EXPECT_EQ(RtuChangeQueue[0][1], 2u);
}

TEST_F(ConfigDialogModelTest, AWriteThatFailsIsShownAndKeepsTheDialog) {
  ConfigDialogModel m = Loaded();
  // The file goes after loading, so the failure falls into Save and not into Load.
  ASSERT_TRUE(platform::DeleteFile(Path("rtu.dat")));
  EXPECT_EQ(m.Save(), ConfigDialogModel::SaveResult::kWriteFailed);
  ASSERT_FALSE(ui_.Questions().empty());
  EXPECT_EQ(ui_.Questions().back().text, u"Error writing file");
}

TEST_F(ConfigDialogModelTest, AReportIsShownOnlyForTheDialogsOwnDownload) {
  ParameterReport r{};
  std::strcpy(r.unitTypeName, "YDNT-B");
  std::strcpy(r.frequencyText, "152.45000");
  std::strcpy(r.aTimeText, "1.5");
  std::strcpy(r.armCode, "ab1");
  // Some reported values don't match a choice in the form: module 5 shows no receiver and is
  // stored as 2, amplifier type 0xFF becomes -1, and a relay value of 9 shows as checked.
  r.decoderModule = 5;
  r.power = 12;
  r.ambientAttenuation = 60;
  r.relay3On = 9;
  r.amplifier1Type = 2;
  r.amplifier2Type = 0xFF;
  r.radioPtt = 1;
  r.channelBusyHoldOff = 25;
  r.voiceUnderrunDelay = 40;
  ConfigDialogModel m = Loaded();
  EXPECT_FALSE(m.TakeReport(r));  // nobody asked: not shown
  EXPECT_EQ(m.form().unitType, 3);
  ASSERT_TRUE(m.Download());
  {
    // The lock has a scope of its own, so it is released before TakeReport runs.
    platform::CriticalSectionLock lock(QueueLock);
    ASSERT_EQ(OutgoingQueue.count, 1u);
    EXPECT_EQ(OutgoingQueue.entries[0].destination, kUnit);
  }
  ASSERT_TRUE(m.TakeReport(r));
  EXPECT_FALSE(m.downloadPending());
  const ConfigForm& f = m.form();
  EXPECT_EQ(f.unitType, 39);
  EXPECT_EQ(f.rfFrequency, u"152.45000");
  // Both letters get their own apostrophe and the digit none; Save strips them again to ab1.
  EXPECT_EQ(f.dtmf[0], u"'A'B1");
  EXPECT_EQ(f.receiver, -1);
  EXPECT_EQ(f.power, u"12");
  EXPECT_EQ(f.ambient, u"60");
  EXPECT_EQ(f.relays, (std::array<bool, 4>{false, false, true, false}));
  EXPECT_EQ(f.amplifier1, 2);
  EXPECT_EQ(f.amplifier2, -1);
  EXPECT_TRUE(f.radioPtt);
  EXPECT_TRUE(f.abort);
  EXPECT_EQ(f.holdOff, u"25");
  EXPECT_EQ(f.underrun, u"40");  // shown as reported
  EXPECT_FALSE(m.TakeReport(r));  // a second answer: not asked for
  ASSERT_EQ(m.Save(), ConfigDialogModel::SaveResult::kSaved);
  auto rec = Rec(kUnit);
  EXPECT_EQ(rec->receiverModule, 2u);
  EXPECT_EQ(Text(rec->unitType, 20), "YDNT-B");
  EXPECT_EQ(Text(rec->dtmfCodes[0], 13), "ab1");
  EXPECT_EQ(Ini("rtu_config.ini", kUnit, u"voip_ambient"), u"60");
  EXPECT_EQ(Ini("rtu_config.ini", kUnit, u"amp2"), u"-1");
}

TEST_F(ConfigDialogModelTest, ToneFilesOnlyFromTheDataFolderItself) {
  ASSERT_TRUE(platform::WriteFileAtomic(Path("south.cvnc"), "x"));
  ASSERT_TRUE(platform::CreateFolder(Path("sub")));
  ASSERT_TRUE(platform::WriteFileAtomic(Path("sub/deep.cvnc"), "x"));
  // With its extension the name has 25 characters, too long for the record's 20-byte tone file
  // field.
  ASSERT_TRUE(platform::WriteFileAtomic(Path("a_name_of_twenty_chr.cvnc"), "x"));
  const struct {
    std::string path;  // empty: cancelled
    bool taken;
  } cases[] = {{"", false},
               {Path("sub/deep.cvnc"), false},
               {Path("sub/../south.cvnc"), true},
               {Path("a_name_of_twenty_chr.cvnc"), false},
               {logs_.File("x.cvnc"), false},
               {Path("south.cvnc"), true}};
  // sub/../south.cvnc is taken because it resolves to the data folder itself; the form then holds
  // the bare file name.
  for (const auto& c : cases) {
    ConfigDialogModel m = Loaded();
    m.form().toneFile = u"old.cvnc";
    ui_.Queue(c.path.empty() ? ScriptedUi::Answer::Cancel() : ScriptedUi::Answer::Path(c.path));
    const size_t asked = ui_.Questions().size();
    EXPECT_EQ(m.ChooseToneFile(), c.taken) << c.path;
    EXPECT_EQ(m.toneFileChanged(), c.taken) << c.path;
    EXPECT_EQ(m.form().toneFile, c.taken ? u"south.cvnc" : u"old.cvnc") << c.path;
    const auto questions = ui_.Questions();
    EXPECT_EQ(questions[asked].caption, u"Select Tone File");
    EXPECT_EQ(questions[asked].start, DataFolder);
    // The chooser itself counts as one question. A refused path adds an error box, a cancelled
    // chooser adds nothing.
    const bool refused = !c.taken && !c.path.empty();
    ASSERT_EQ(questions.size(), asked + (refused ? 2 : 1)) << c.path;
    if (refused) EXPECT_EQ(questions.back().text, u"Error opening file");
  }
}

// A client station sends the record, rtu_config.ini and a newly chosen tone
// file to its server station, and asks no RTU itself.
TEST_F(ConfigDialogModelTest, AClientStationSendsWhatItSaved) {
  ASSERT_TRUE(platform::WriteFileAtomic(Path("south.cvnc"), "x"));
  auto rec = Rec(kUnit);
  // A client station works from RtuMirror, so the mirror needs the record before the model is
  // loaded.
  std::memcpy(&RtuMirror[kUnit - 1], rec.get(), sizeof *rec);
  IsClientStation = 1;
  ConfigDialogModel m = Loaded();
  EXPECT_EQ(Text(m.record().stationName, 31), "Site 4");
  EXPECT_FALSE(m.Download());
  m.form().pocsagRic = u"1234567";
  ASSERT_EQ(m.Save(), ConfigDialogModel::SaveResult::kSaved);
  auto sent = TakeLinkCommandRequests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].command, kLinkSendRtu);
  EXPECT_EQ(sent[1].command, kLinkSendFile);
  EXPECT_EQ(sent[1].argument, "rtu_config.ini");
  EXPECT_EQ(Text(RtuMirror[kUnit - 1].pocsagRic, 8), "1234567");

  ui_.Queue(ScriptedUi::Answer::Path(Path("south.cvnc")));
  ASSERT_TRUE(m.ChooseToneFile());
  ASSERT_EQ(m.Save(), ConfigDialogModel::SaveResult::kSaved);
  // Taking the requests empties the recorder, so these three belong to the second Save alone.
  sent = TakeLinkCommandRequests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2].command, kLinkSendFile);
  EXPECT_EQ(sent[2].argument, "south.cvnc");
  // RtuMirror is global and would otherwise carry this record into a later test.
  std::memset(&RtuMirror[kUnit - 1], 0, sizeof(RtuRecord));
}

// The box has to appear although nothing was edited, and Cancel must keep the dialog open by
// returning false.
TEST_F(ConfigDialogModelTest, QuitAsksFirst) {
  ConfigDialogModel m = Loaded();
  ui_.Queue(ScriptedUi::Answer::Button(IDCANCEL));
  EXPECT_FALSE(m.ConfirmQuit());
  EXPECT_EQ(ui_.Questions().back().text, u"Changes will not be saved");
  EXPECT_EQ(ui_.Questions().back().caption, u"Warning");
  EXPECT_EQ(ui_.Questions().back().flags, MB_OKCANCEL | MB_ICONEXCLAMATION);
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  EXPECT_TRUE(m.ConfirmQuit());
}

}  // namespace
