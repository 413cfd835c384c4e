/*
 * These tests cover the link's key sets from end to end: the key-field editing rule, saving from
 * the dialog, making a new key, and sending and adopting a key broadcast. The fixture gives each
 * test its own program folder with a default key and a guard value, a base.dat, and a hook that
 * names station 905 as the one key peer. The tests then drive the public functions and look at
 * what remains: the [encryption] keys in the main ini, the code in base.dat, the globals, the
 * queue and the logs. Refusal and failure tests compare these with their state beforehand. The
 * last test runs the whole path against a simulated RTU over UDP.
 */
#include "station/link/link_keys.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <set>

#include "platform/files.h"
#include "station/link/link_service_hooks.h"
#include "station/link/link_test_station.h"
#include "station/link/tcp_channel.h"
#include "tests/support/link_command_recorder.h"

namespace link_test {
namespace {

// The two bytes differ, so a guard sent or read in the wrong byte order would not match.
constexpr uint16_t kGuard = 0xA55A;

// The set stands at namespace scope because the hook below uses it without a capture.
const std::set<uint32_t> kKeyPeers = {905};
const LinkServiceHooks kPeerHooks = [] {
  LinkServiceHooks h{};
  h.isKeyPeer = [](uint32_t station) { return kKeyPeers.count(station) != 0; };
  return h;
}();

// A key text of count groups, each byte 7 above the one before. The cast wraps past 255:
// Groups(40, 32) ends at 40 + 31 * 7 = 257, which becomes 1. Different first values give key texts
// that a test can tell apart.
std::string Groups(uint8_t first, size_t count) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i * 7);
  return FormatKeyText(bytes.data(), count);
}

class LinkKeysTest : public LinkStation {
 protected:
  // The program folder is redirected before the base set-up runs, so that whatever reads the
  // variable from then on finds the temporary folder. The install settings and base.dat must be in
  // place before a test loads or stores a key set.
  void SetUp() override {
    if (const char* old = std::getenv("OSSARY_PROGRAM_DIR")) savedProgram_ = old;
    ::setenv("OSSARY_PROGRAM_DIR", program_.path().c_str(), 1);
    LinkStation::SetUp();
    SetInstall(std::to_string(kGuard));
    SetLinkServiceHooks(&kPeerHooks);
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("alarmlog.dat"), ""));
    ASSERT_TRUE(platform::WriteFileAtomic(
        data_.File("base.dat"), std::string(reinterpret_cast<const char*>(base_.get()), sizeof(BaseRecord))));
    ProtectStoredSecrets();  // the master key
  }
  // The window and hook pointers are cleared before the base tear-down, so that no later test
  // finds them. An environment variable that was not set before is unset again, not left as an
  // empty text; that is why savedProgram_ is optional.
  void TearDown() override {
    SecurityKeyDialogWindow = nullptr;
    SetLinkServiceHooks(nullptr);
    LinkStation::TearDown();
    if (savedProgram_) {
      ::setenv("OSSARY_PROGRAM_DIR", savedProgram_->c_str(), 1);
    } else {
      ::unsetenv("OSSARY_PROGRAM_DIR");
    }
  }
  // An empty guard is passed on as a null value, which leaves the installation without a guard.
  // The default key is written too, so LoadKeyDialogFields has a key text to show even while no
  // key is stored.
  void SetInstall(const std::string& guard) {
    const std::string install = program_.File(kInstallSettingsFile);
    ASSERT_TRUE(platform::WriteIniString(kEncryptionSection, kDefaultKeyKey, TestKeyText().c_str(), install));
    ASSERT_TRUE(platform::WriteIniString(kEncryptionSection, kKeyBroadcastGuardKey,
                                         guard.empty() ? nullptr : guard.c_str(), install));
  }
  std::string Stored(const char* key) { return platform::IniString(kEncryptionSection, key, "", MainIniPath()); }
  // DecipherSecret replaces the sealed text in the buffer it is given, so it works on a local copy
  // and the ini value stays as it was.
  std::string Deciphered(const char* key) {
    char buffer[256] = {};
    const std::string stored = Stored(key);
    std::snprintf(buffer, sizeof buffer, "%s", stored.c_str());
    EXPECT_GT(DecipherSecret(buffer), 0) << key;
    return buffer;
  }
  // Takes the code through read_base and not from ActiveSettings, so that a test can check the
  // stored record and the copy in memory separately.
  uint16_t BaseFileCode() {
    auto rec = std::make_unique<BaseRecord>();
    BaseRecord* p = rec.get();
    EXPECT_EQ(read_base(&p), kBaseRecordSize);
    return rec->securityCode;
  }
  // A broadcast as another station sends it, stamped with the time now plus
  // the given seconds (local time, or UTC in UTC mode).
  KeyBroadcast Broadcast(bool aes, uint16_t code, int64_t offsetSeconds = 0, uint16_t guard = kGuard) {
    KeyBroadcast m{};
    // The offset is added in UTC and the local offset afterwards, so a stamp 80 minutes old is 80
    // minutes old in either mode.
    const int64_t utc = UnixTimeNow() + offsetSeconds;
    const SYSTEMTIME t =
        platform::SystemTimeFromUnix(UseUtcTime != 0 ? utc : utc + clock_.LocalOffsetSeconds(utc));
    m.kind = 14;
    m.guard[0] = guard & 0xFF;
    m.guard[1] = guard >> 8;
    m.minute = ToBcd(t.wMinute);
    m.hour = ToBcd(t.wHour);
    m.day = ToBcd(t.wDay);
    m.month = ToBcd(t.wMonth);
    m.aes = aes ? 1 : 0;
    // The key bytes run down from 200: an AES key ends at 200 - 31 = 169, a legacy key at 185 with
    // the last 16 bytes zero, as the wire format asks.
    for (int i = 0; i < 32; ++i) m.key[i] = static_cast<uint8_t>(aes || i < 16 ? 200 - i : 0);
    m.code[0] = code & 0xFF;
    m.code[1] = code >> 8;
    m.second = ToBcd(t.wSecond);
    m.year = ToBcd(t.wYear % 100);
    return m;
  }
  void Accept(const KeyBroadcast& m, uint32_t source) {
    AcceptLinkKeyUpdate(reinterpret_cast<const uint8_t*>(&m), sizeof m, source);
  }

  testing_support::TempFolder program_;
  std::optional<std::string> savedProgram_;
};

// Each case gives the text before and after one change with the caret after it. The rule has to
// work out from the two what the operator did, and answer with a text that still has its groups
// and separators in place.
TEST(KeyFieldRule, KeepsTheFixedFormOfGroupsAndSeparators) {
  struct Case {
    const char* what;
    std::string kept, edited;
    int caret, limit;
    std::string text;
    int caretAfter;
    bool error;
  };
  const std::string pasted = Groups(1, 16);
  // A deleted digit becomes 0: "012-034" without its 1 gives "002-034". Deleting the separator
  // clears the digit before it and puts the caret there, giving "010-034". A digit typed in front
  // of the separator skips it and replaces the next one, so 9 gives "012-934" with the caret at 5.
  // The pasted text of 67 characters is cut to the 63 of 16 whole groups, although the limit is
  // 64. Changes that cannot be mapped to a digit bring back the kept text with the caret at 0 and
  // the error sound.
  const Case cases[] = {
      {"a digit replaced", "012-034", "019-034", 3, 64, "019-034", 3, false},
      {"a separator replaced", "012-034", "0123034", 4, 64, "012-034", 0, true},
      {"a digit deleted", "012-034", "02-034", 1, 64, "002-034", 1, false},
      {"a separator deleted", "012-034", "012034", 3, 64, "010-034", 2, false},
      {"typed over a digit", "012-034", "0912-034", 2, 64, "092-034", 2, false},
      {"typed at a separator", "012-034", "0129-034", 4, 64, "012-934", 5, false},
      {"typed at the end", "012-034", "012-0349", 8, 64, "012-034", 7, false},
      {"a whole key pasted", "", pasted + "-999", 67, 64, pasted, 63, false},
      {"two characters deleted", "012-034", "012-0", 5, 64, "012-034", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const KeyFieldEdit e = ApplyKeyFieldEdit(c.kept, c.edited, c.caret, c.limit);
    EXPECT_EQ(e.text, c.text);
    EXPECT_EQ(e.caret, c.caretAfter);
    EXPECT_EQ(e.error, c.error);
  }
}

TEST(KeyFieldRule, ModeRadiosCutAndWidenTheKeyText) {
  const std::string working = Groups(3, 32);
  std::string text = working;
  SwitchKeyMode(text, working, false);
  EXPECT_EQ(text, working.substr(0, kLegacyKeyTextLength));
  text = Groups(9, 16);
  SwitchKeyMode(text, working, true);
  // The working copy from position 63 on begins with the separator before group 17, so the two
  // parts join without a further one: 63 + 64 = 127 characters.
  EXPECT_EQ(text, Groups(9, 16) + working.substr(kLegacyKeyTextLength));
  SwitchKeyMode(text, working, true);  // already whole
  EXPECT_EQ(text.size(), kAesKeyTextLength);
}

// Goes through a whole save with every field of both sets that matters changed, first checking
// what a station without stored keys shows: the default key cut to 16 groups, with a working copy
// of full length.
TEST_F(LinkKeysTest, SaveStoresSealedKeysTheCodeAndTheLogLine) {
  KeyDialogFields f;
  ASSERT_TRUE(LoadKeyDialogFields(f));
  EXPECT_FALSE(f.activeAes);
  EXPECT_EQ(f.activeKey, TestKeyText().substr(0, kLegacyKeyTextLength));
  EXPECT_EQ(f.activeWorking.size(), kAesKeyTextLength);
  // 4660 is 0x1234, the code that the fixture's settings record holds; the dialog shows it in
  // decimal.
  EXPECT_EQ(f.activeCode, "4660");
  EXPECT_EQ(f.previousCode, "65535");
  EXPECT_FALSE(KeyFieldsDiffer(f));

  f.activeAes = true;
  f.activeKey = Groups(40, 32);
  f.activeCode = "1000";
  f.previousKey = Groups(90, 16);
  f.previousCode = "4660";
  ASSERT_TRUE(KeyFieldsDiffer(f));
  ASSERT_EQ(CheckKeyFields(f), 0);
  std::u16string error;
  ASSERT_TRUE(StoreKeySets(f, &error)) << platform::U16ToUtf8(error);
  // The "v2:" prefix shows that the value was stored sealed; deciphering it below must give back
  // exactly the text that was entered.
  EXPECT_EQ(Stored(kKeyKey).rfind("v2:", 0), 0u);
  EXPECT_EQ(Stored(kKeyPreviousKey).rfind("v2:", 0), 0u);
  EXPECT_EQ(Deciphered(kKeyKey), Groups(40, 32));
  EXPECT_EQ(Deciphered(kKeyPreviousKey), Groups(90, 16));
  EXPECT_EQ(Stored(kModeKey), "aes");
  EXPECT_EQ(Stored(kModePreviousKey), "legacy");
  EXPECT_EQ(Stored(kSecurityPreviousKey), "4660");
  // The code has to arrive in both places, in base.dat and in the settings in memory.
  EXPECT_EQ(BaseFileCode(), 1000);
  EXPECT_EQ(ActiveSettings->securityCode, 1000);
  EXPECT_EQ(AesModeFlag, 1);
  EXPECT_EQ(SystemLogTexts("Active keyset changed").size(), 1u);
  // After the save the fields and the stored sets agree again, so the dialog would see no unsaved
  // change.
  EXPECT_FALSE(KeyFieldsDiffer(f));
  const std::string errors = ErrorLog();
  // The first 15 characters are four groups with their three separators, so even the start of the
  // key in the error log fails the test.
  EXPECT_EQ(errors.find(Groups(40, 32).substr(0, 15)), std::string::npos);
}

TEST_F(LinkKeysTest, AClientsSaveSendsVarnettIniToItsServer) {
  InstallLinkCommandRecorder();
  // Requests recorded up to here are thrown away, so that the loop below sees only what the save
  // caused.
  TakeLinkCommandRequests();
  IsClientStation = 1;
  KeyDialogFields f;
  ASSERT_TRUE(LoadKeyDialogFields(f));
  f.previousKey = Groups(2, 16);
  std::u16string error;
  EXPECT_TRUE(StoreKeySets(f, &error)) << platform::U16ToUtf8(error);
  // Set back before the checks, so that the tear-down runs as on a server station whatever their
  // outcome.
  IsClientStation = 0;
  bool sent = false;
  for (const LinkCommandRequest& r : TakeLinkCommandRequests()) {
    sent = sent || (r.command == kLinkSendFile && r.argument == "varnett.ini");
  }
  EXPECT_TRUE(sent);
}

TEST_F(LinkKeysTest, SaveRefusesMalformedFieldsAndStoresNothing) {
  KeyDialogFields good;
  ASSERT_TRUE(LoadKeyDialogFields(good));
  struct Case {
    const char* what;
    std::function<void(KeyDialogFields&)> edit;
    int32_t text;
  };
  // Each case breaks one field of an otherwise valid set. Cutting the key to 59 characters leaves
  // 15 whole groups (45 digits and 14 separators), so the form is right and only the length is
  // wrong. The AES case changes the mode alone: 63 characters are then too short for the 127 that
  // AES needs.
  const Case cases[] = {
      {"a code above 65535", [](KeyDialogFields& f) { f.activeCode = "70000"; }, 138},
      {"a previous code that is no number", [](KeyDialogFields& f) { f.previousCode = "12a"; }, 138},
      {"a legacy key one group short", [](KeyDialogFields& f) { f.activeKey.resize(59); }, 139},
      {"an AES key of legacy length", [](KeyDialogFields& f) { f.activeAes = true; }, 139},
      {"a group above 255", [](KeyDialogFields& f) { f.previousKey.replace(0, 3, "256"); }, 139},
      {"a key with a gap", [](KeyDialogFields& f) { f.activeKey[5] = '_'; }, 139},
  };
  const std::string before = Stored(kKeyKey);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyDialogFields f;
    ASSERT_TRUE(LoadKeyDialogFields(f));
    c.edit(f);
    EXPECT_EQ(CheckKeyFields(f), c.text);
    std::u16string error;
    // StoreKeySets is called although the check has failed: it must refuse by itself, with the
    // same UI text, before it writes either the code or a key.
    EXPECT_FALSE(StoreKeySets(f, &error));
    EXPECT_EQ(error, u_strings[c.text]);
    EXPECT_EQ(Stored(kKeyKey), before);
    EXPECT_EQ(BaseFileCode(), 0x1234);
  }
  EXPECT_TRUE(SystemLogTexts("Active keyset changed").empty());
}

TEST_F(LinkKeysTest, AFailingIniWriteLeavesBothSetsAsTheyWere) {
  KeyDialogFields f;
  // The fields are loaded while the ini can still be read; the folder that takes its place
  // afterwards makes the second write of the save fail, when the new code has already been
  // written.
  ASSERT_TRUE(LoadKeyDialogFields(f));
  f.activeCode = "777";
  f.activeKey = Groups(5, 16);
  const std::string ini = MainIniPath();
  const std::string kept = ini + ".kept";
  ASSERT_EQ(std::rename(ini.c_str(), kept.c_str()), 0);
  ASSERT_EQ(::mkdir(ini.c_str(), 0700), 0);  // varnett.ini can be neither read nor replaced
  std::u16string error;
  EXPECT_FALSE(StoreKeySets(f, &error));
  EXPECT_NE(error.find(u"left as it was"), std::u16string::npos);
  EXPECT_EQ(BaseFileCode(), 0x1234);  // the code was put back
  EXPECT_EQ(ActiveSettings->securityCode, 0x1234);
  ASSERT_EQ(::rmdir(ini.c_str()), 0);
  ASSERT_EQ(std::rename(kept.c_str(), ini.c_str()), 0);
  // With the ini back in place, a fresh load must show the old key, and the code checked above
  // must match it: neither half of the new set stays.
  KeyDialogFields after;
  ASSERT_TRUE(LoadKeyDialogFields(after));
  EXPECT_EQ(after.activeKey, TestKeyText().substr(0, kLegacyKeyTextLength));
  EXPECT_TRUE(SystemLogTexts("Active keyset changed").empty());
}

// The same failure as for a save, but with no dialog to show an error: the broadcast comes from a
// valid key peer with the right guard and time, so only the write can stop it. The system log then
// names the sending station and the reason.
TEST_F(LinkKeysTest, ABroadcastThatCannotBeStoredIsToldInTheSystemLogAndChangesNothing) {
  const std::string before = Stored(kKeyKey);
  const std::string ini = MainIniPath();
  const std::string kept = ini + ".kept";
  ASSERT_EQ(std::rename(ini.c_str(), kept.c_str()), 0);
  ASSERT_EQ(::mkdir(ini.c_str(), 0700), 0);  // varnett.ini can be neither read nor replaced
  Accept(Broadcast(true, 0x0BCD), 905);
  EXPECT_EQ(BaseFileCode(), 0x1234);  // the code was put back
  ASSERT_EQ(::rmdir(ini.c_str()), 0);
  ASSERT_EQ(std::rename(kept.c_str(), ini.c_str()), 0);
  EXPECT_EQ(Stored(kKeyKey), before);
  EXPECT_TRUE(SystemLogTexts("Active keyset changed").empty());
  const std::vector<std::string> told = SystemLogTexts("Key from 905 not taken: varnett.ini not written");
  EXPECT_EQ(told.size(), 1u);
  EXPECT_NE(ErrorLog().find("varnett.ini could not be written; the security code was put back"), std::string::npos);
}

TEST_F(LinkKeysTest, CreateNewKeyMovesTheActiveSetToThePreviousOne) {
  KeyDialogFields f;
  ASSERT_TRUE(LoadKeyDialogFields(f));
  // This edit must be lost: the previous set is filled from the stored active set, not from what
  // the dialog last showed.
  f.previousKey = Groups(1, 16);
  ASSERT_TRUE(CreateNewKey(f));
  EXPECT_EQ(f.previousKey, TestKeyText().substr(0, kLegacyKeyTextLength));
  EXPECT_EQ(f.previousCode, "4660");
  EXPECT_FALSE(f.activeAes);
  ASSERT_EQ(f.activeWorking.size(), kAesKeyTextLength);
  EXPECT_EQ(f.activeKey, f.activeWorking.substr(0, kLegacyKeyTextLength));
  uint8_t bytes[32];
  // The working copy holds all 32 new groups even in legacy mode, so a change to AES can take
  // groups 17 to 32 from the same random bytes.
  EXPECT_EQ(ParseKeyText(f.activeWorking, bytes, 32), 32);
  KeyDialogFields again;
  ASSERT_TRUE(LoadKeyDialogFields(again));
  ASSERT_TRUE(CreateNewKey(again));
  // A second new key must differ; two equal draws of 32 random bytes are too unlikely to upset the
  // test.
  EXPECT_NE(again.activeWorking, f.activeWorking);
  EXPECT_EQ(CheckKeyFields(f), 0);
  EXPECT_EQ(Stored(kKeyPreviousKey), "");  // nothing stored before Save
}

TEST_F(LinkKeysTest, BroadcastGoesToAllCallThreeTimesUnderItsGuard) {
  // Without a guard nothing may reach the queue, and the error log says why.
  SetInstall("");
  EXPECT_EQ(BroadcastLinkKey(), 0);
  EXPECT_EQ(Count(), 0u);
  EXPECT_NE(ErrorLog().find("no key broadcast guard"), std::string::npos);

  SetInstall(std::to_string(kGuard));
  base_->repeatAllCall = 1;
  // The mode is written in upper case here, while a save writes "aes"; it must still count as AES,
  // which the check of info[7] shows. AesModeFlag starts at 0, unlike the stored mode, so that its
  // restoring can be seen.
  SetIni(kEncryptionSection, kModeKey, "AES");
  AesModeFlag = 0;
  EXPECT_EQ(BroadcastLinkKey(), 3);
  EXPECT_EQ(AesModeFlag, 0);  // restored
  ASSERT_EQ(Count(), 3u);
  SYSTEMTIME now;
  GetLocalTime(&now);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Entry(i).kind, 14);
    EXPECT_EQ(Entry(i).destination, GroupAddressBase);
    const std::vector<uint8_t> info = Info(i);
    ASSERT_EQ(info.size(), 44u);
    EXPECT_EQ(info[1] | (info[2] << 8), kGuard);
    EXPECT_EQ(info[4], ToBcd(now.wHour));
    EXPECT_EQ(info[7], 1);
    // The stored default key in AES length: byte k is k * 37 + 11 modulo 256, so byte 7 is 270 -
    // 256 = 14. The offsets 8, 40 and 43 are those of KeyBroadcast.
    for (size_t k = 0; k < 32; ++k) EXPECT_EQ(info[8 + k], static_cast<uint8_t>(k * 37 + 11)) << k;
    EXPECT_EQ(info[40] | (info[41] << 8), 0x1234);
    EXPECT_EQ(info[43], ToBcd(now.wYear % 100));
  }
}

// Each refused case fails one condition only: the sender, the guard, the age or the length.
TEST_F(LinkKeysTest, BroadcastsAreAdoptedOnlyFromKeyPeersWithGuardAndWindow) {
  std::vector<UINT> dialog;
  HWND window = platform::CreateWindowHandle([&dialog](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
    dialog.push_back(msg);
    return 0;
  });
  windows_.push_back(window);
  SecurityKeyDialogWindow = window;
  struct Case {
    const char* what;
    uint32_t source;
    bool utc;
    int64_t offset;
    uint16_t guard;
    size_t length;
    bool adopted;
  };
  // Eleven minutes are 660 s, past the 600 s of UTC mode but well within the local window, so this
  // case fails if the wrong window is used. Eighty minutes are 4,800 s, within the 5,400 s of
  // local time. The adopted case must stay last, because the others expect the first key and code
  // to be still in place.
  const Case cases[] = {
      {"another station", 950, false, 0, kGuard, 44, false},
      {"a wrong guard", 905, false, 0, 0x1111, 44, false},
      {"11 minutes old in UTC mode", 905, true, -11 * 60, kGuard, 44, false},
      {"cut short", 905, false, 0, kGuard, 43, false},
      {"80 minutes old in local time", 905, false, -80 * 60, kGuard, 44, true},
  };
  clock_.SetLocalOffset(3600);
  const std::string before = Stored(kKeyKey);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseUtcTime = c.utc ? 1 : 0;
    // The ini setting follows the global, so that code reading either one works in the same mode.
    SetIni("system", "UTC Time", c.utc ? "true" : "false");
    const KeyBroadcast m = Broadcast(true, 0x0BCD, c.offset, c.guard);
    AcceptLinkKeyUpdate(reinterpret_cast<const uint8_t*>(&m), static_cast<uint32_t>(c.length), c.source);
    EXPECT_EQ(Stored(kKeyKey) != before, c.adopted);
    EXPECT_EQ(BaseFileCode(), c.adopted ? 0x0BCD : 0x1234);
  }
  std::vector<uint8_t> key(32);
  for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(200 - i);
  EXPECT_EQ(Deciphered(kKeyKey), FormatKeyText(key.data(), 32));
  EXPECT_EQ(Stored(kModeKey), "aes");
  EXPECT_EQ(AesModeFlag, 1);
  EXPECT_EQ(Stored(kKeyPreviousKey), "");  // the previous set stays
  // One line in all: the four refused broadcasts must not have logged a change.
  EXPECT_EQ(SystemLogTexts("Active keyset changed").size(), 1u);
  Run(1);  // the posted reload arrives
  // The reload is posted, not sent, so it is there only after the message loop has run; a single
  // entry shows that no refused broadcast asked for one.
  EXPECT_EQ(dialog, std::vector<UINT>{kKeyDialogReloadMessage});
  EXPECT_NE(ErrorLog().find("key broadcast from station 950 dropped: not a key peer"), std::string::npos);
  EXPECT_EQ(ErrorLog().find(FormatKeyText(key.data(), 4)), std::string::npos);

  // A legacy broadcast takes its first 16 key bytes.
  Accept(Broadcast(false, 0x0BCE), 905);
  // Coming after an AES key, the legacy one must replace it whole: 16 groups are stored, with
  // nothing left of the longer text, and both the stored mode and AesModeFlag go back.
  EXPECT_EQ(Deciphered(kKeyKey), FormatKeyText(key.data(), 16));
  EXPECT_EQ(Stored(kModeKey), "legacy");
  EXPECT_EQ(AesModeFlag, 0);
}

}  // namespace
}  // namespace link_test

namespace link_test {
namespace {

TEST_F(LinkKeysTest, UnitsTakeTheBroadcastKeyAndAnswerUnderIt) {
  LogFolder = logs_.path();  // the traffic logs
  auto sim = MakeUdpSimulator();
  AddSimulatedRtu(*sim, 5);
  OpenUdpChannelTo(*sim);
  base_->repeatAllCall = 1;
  KeyDialogFields f;
  ASSERT_TRUE(LoadKeyDialogFields(f));
  // The set that the unit knows becomes the previous one here, and StoreKeySets stores it as such.
  // Without this step the broadcast would go out under a set that the unit cannot read.
  ASSERT_TRUE(CreateNewKey(f));
  f.activeCode = "9029";
  std::u16string error;
  ASSERT_TRUE(StoreKeySets(f, &error)) << platform::U16ToUtf8(error);
  ASSERT_EQ(BroadcastLinkKey(), 3);
  // All three go out under the previous set; the units take the first and
  // from then on read the station's frames under the new one.
  ASSERT_TRUE(RunUntilAnswered([&] { return sim->Frames().size() == 3 && Count() == 0; }))
      << sim->Frames().size() << " " << Count() << " " << ErrorLog();
  // The unit takes the key once, although three frames reach it.
  EXPECT_EQ(sim->KeyUpdates(), 1u);
  const auto frames = sim->Frames();
  EXPECT_EQ(frames[0].kind(), 14);
  EXPECT_TRUE(frames[0].Valid());
  EXPECT_EQ(frames[0].securityCode, 0x1234);  // the previous code
  EXPECT_EQ(frames[0].destination, GroupAddressBase);
  EXPECT_FALSE(frames[1].Valid());  // the repeats, still under the previous set
  ASSERT_EQ(PollRtu(5, nullptr, 0), 1);
  ASSERT_TRUE(RunUntilAnswered([&] { return Count() == 0; }));
  EXPECT_EQ(Record(5).overallStatusText, std::string("Normal"));
  EXPECT_TRUE(ChannelHeard[5][0] == 1);  // the reply under the new key and code was taken
  // The channel is closed before the log is read, since entries may otherwise still be on their
  // way.
  InitUdpChannel(0);  // the send threads have written their log entries
  // The UDP traffic log mentions the three broadcasts but holds none of their bytes.
  std::string log;
  ASSERT_TRUE(platform::ReadWholeFile(TrafficLogPath("udp_"), log));
  size_t mentions = 0;
  for (size_t at = log.find("key broadcast sent ("); at != std::string::npos; at = log.find("key broadcast sent (", at + 1)) {
    ++mentions;
  }
  EXPECT_EQ(mentions, 3u);
  for (size_t i = 0; i < 3; ++i) {
    const std::string raw(frames[i].raw.begin(), frames[i].raw.end());
    // Looks for 32 bytes of each frame as it went over the wire, starting with its fourth byte.
    EXPECT_EQ(log.find(raw.substr(3, 32)), std::string::npos) << i;
  }
  // Other sent frames are in the log, so the bytes missing above are not merely due to an empty
  // log.
  EXPECT_NE(log.find("[TX "), std::string::npos);
  LogFolder.clear();
}

}  // namespace
}  // namespace link_test
