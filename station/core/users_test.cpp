/*
 * Checks the account code against real files in the test station's data folder, from the byte
 * layout of a record up to logins and lock-out. Most tests write a u2008 with WriteUsers, call the
 * functions under test, then read the file back through Stored, Contents or Mode to see what was
 * really stored. Message boxes are collected by ui_, so a test can tell which text appeared or
 * that none did. The fixture resets the globals the tests share: the current user, the hash
 * iterations and the UI texts.
 */
#include "station/core/users.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "platform/ini.h"
#include "station/core/record_files.h"
#include "station/core/stored_secrets.h"
#include "station/core/test_station.h"
#include "station/core/ui_strings.h"
#include "station/core/users_test_records.h"
#include "tests/support/scripted_ui.h"

namespace {

using testing_support::ScriptedUi;
using users_testing::Account;
using users_testing::OlderAccount;
using users_testing::WriteUsers;

// Each test starts with nobody logged in, the default texts and cheap hashes.
class UsersTest : public StationTest {
 protected:
  void SetUp() override {
    StationTest::SetUp();
    LoadDefaultStrings();
    // 1,000 iterations instead of 600,000 keep the many hashes quick; 1,000 is also the lowest
    // count UserPasswordMatches accepts.
    NewPasswordIterations = kMinPasswordIterations;
    ClearCurrentUser();
  }
  void TearDown() override {
    // The iteration count is a global of the whole test program, so it must go back to its normal
    // value for tests outside this fixture.
    NewPasswordIterations = kPasswordIterations;
    ClearCurrentUser();
    StationTest::TearDown();
  }

  // Reads u2008 by default, whereas ReadUserRecord itself defaults to the staging copy. A failed
  // read is reported as a test failure, and the zeroed record is returned.
  UserRecord Stored(int index, UserFile file = UserFile::kUsers) {
    UserRecord rec{};
    EXPECT_EQ(ReadUserRecord(rec, index, file), 1);
    return rec;
  }
  // Gives the permission bits only, or -1 when the file is missing, which equals no real mode.
  int Mode(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
  }
  std::vector<std::u16string> BoxTexts() const {
    std::vector<std::u16string> texts;
    for (const auto& q : ui_.Questions()) texts.push_back(q.text);
    return texts;
  }

  ScriptedUi ui_;
};

TEST_F(UsersTest, RecordBytesAreScrambledWithTheKeyAndTheFieldsSitAtTheirOffsets) {
  UserRecord rec = Account(u"Ann", u"secret");
  rec.loginTimeLeft = 600;
  rec.rights[kUserViewLogs] = 1;
  rec.flags = kUserActivationPassword;
  SetHotKeyRight(rec, 2, true);
  SetHotKeyRight(rec, 33, true);
  ASSERT_TRUE(WriteUsers({rec}));
  std::string bytes = Contents("u2008");
  ASSERT_EQ(bytes.size(), 1128u);
  const uint32_t key = UserScrambleKey();
  // In hexadecimal the four bytes are 4B, A7, 1D and E2, and the first one sits lowest.
  EXPECT_EQ(key, 0xE21DA74Bu);  // 075-167-029-226, byte 0 first
  // Unscrambles by hand rather than with ScrambleUserRecord, so a mistake in that function cannot
  // cancel itself out here.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(bytes[i] ^ (key >> (8 * (i % 4))));
  // Copies the four bytes out because a field may be unaligned: the iterations lie at 614 + 12 =
  // 626, which is no multiple of 4.
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  EXPECT_EQ(u32(40), 600u);
  EXPECT_EQ(bytes[53], 1);
  EXPECT_EQ(bytes[67], 1);
  // Hot key 33 is bit 33 - 31 = 2 of the word at offset 68.
  EXPECT_EQ(u32(68), 1u << 2);  // hot key 33
  // Hot key 2 is the second byte of the array at offset 72, so 72 + 2 - 1 = 73.
  EXPECT_EQ(bytes[73], 1);      // hot key 2
  // UTF-16 with the low byte first, then the zero terminator. The explicit length keeps the string
  // from ending at its first zero byte.
  EXPECT_EQ(bytes.substr(102, 8), std::string("A\0n\0n\0\0\0", 8));
  EXPECT_EQ(bytes.substr(614, 10), std::string("\xFF\xFFPBKDF2S2", 10));
  EXPECT_EQ(u32(614 + 12), kMinPasswordIterations);
  EXPECT_EQ(CountUsers(UserFile::kUsers), 1);
  // Depends on the CountUsers call just above, which is what restores the mode.
  EXPECT_EQ(Mode(Path("u2008")), 0600);  // opening takes the file back to owner-only
}

TEST_F(UsersTest, TheScrambleKeyIsAnInstallationSetting) {
  const std::string install = platform::JoinPath(platform::ProgramFolder(), "install.ini");
  // An install.ini there could set another key, and the default bytes expected below would then be
  // wrong.
  ASSERT_FALSE(platform::FileExists(install));  // the test programs' folder has none
  uint8_t buffer[8] = {};
  ScrambleUserRecord(buffer, sizeof buffer);
  // XOR over zero bytes shows the key itself. Byte 5 uses key byte 5 % 4 = 1, hence 167, and the
  // second pass brings the zeros back.
  EXPECT_EQ(buffer[0], 75);
  EXPECT_EQ(buffer[5], 167);
  ScrambleUserRecord(buffer, sizeof buffer);
  EXPECT_EQ(buffer[5], 0);
}

TEST_F(UsersTest, PasswordHashesCheckInConstantFormAndRefuseOutOfRangeParameters) {
  UserRecord rec = Account(u"Ann", u"correct horse");
  EXPECT_TRUE(HasPasswordHash(rec));
  EXPECT_EQ(OlderPasswordLength(rec), -1);
  EXPECT_TRUE(UserPasswordMatches(rec, u"correct horse"));
  EXPECT_FALSE(UserPasswordMatches(rec, u"correct hors"));
  EXPECT_FALSE(UserPasswordMatches(rec, u""));
  // Two hashes of one password differ by their salt.
  UserRecord again = Account(u"Ann", u"correct horse");
  EXPECT_NE(std::memcmp(rec.password, again.password, sizeof rec.password), 0);
  struct Case {
    const char* what;
    uint32_t iterations;
    uint16_t algorithm;
  };
  // The hash in each case is the right one for the password; only a parameter is changed. The
  // iteration cases use 0, 999 and 1,000,001, just outside the accepted range of 1,000 to
  // 1,000,000.
  for (const Case& c : {Case{"no iterations", 0, 1}, Case{"too few", kMinPasswordIterations - 1, 1},
                        Case{"too many: would stall the UI thread", kMaxPasswordIterations + 1, 1},
                        Case{"unknown function", kMinPasswordIterations, 7}}) {
    UserRecord bad = rec;
    // The layout struct is private to users.cpp, so the algorithm is set at byte 10 and the
    // iterations at byte 12 of the field. This also pins those two offsets.
    auto* field = reinterpret_cast<uint8_t*>(bad.password);
    std::memcpy(field + 10, &c.algorithm, 2);
    std::memcpy(field + 12, &c.iterations, 4);
    EXPECT_FALSE(UserPasswordMatches(bad, u"correct horse")) << c.what;
  }
  // Older text passwords.
  const UserRecord older = OlderAccount(u"Bob", u"plain");
  EXPECT_FALSE(HasPasswordHash(older));
  EXPECT_EQ(OlderPasswordLength(older), 5);
  EXPECT_TRUE(UserPasswordMatches(older, u"plain"));
  EXPECT_FALSE(UserPasswordMatches(older, u"plai"));
  EXPECT_TRUE(UserPasswordMatches(OlderAccount(u"New", u""), u""));  // a new account without a password
}

TEST_F(UsersTest, FileFunctionsRefuseEmptyAndDuplicateNamesAndMoveRecordsOnDelete) {
  // The count runs first because it creates the file whose mode is checked next.
  EXPECT_EQ(CountUsers(UserFile::kStaging), 0);  // created empty, owner-only
  EXPECT_EQ(Mode(Path("u2008.tmp")), 0600);
  const UserRecord ann = Account(u"Ann", u"a");
  EXPECT_EQ(AppendUserRecord(ann), 1);
  EXPECT_EQ(AppendUserRecord(Account(u"Bob", u"b")), 1);
  EXPECT_EQ(AppendUserRecord(Account(u"Ann", u"c")), 0);   // exists
  EXPECT_EQ(AppendUserRecord(Account(u"", u"c")), 0);      // blank
  EXPECT_EQ(AppendUserRecord(Account(u"ann", u"c")), 1);   // names compare exactly
  // Ann, Bob and ann remain; the duplicate and the blank name added nothing.
  EXPECT_EQ(CountUsers(UserFile::kStaging), 3);
  EXPECT_EQ(UpdateUserRecord(Account(u"Bob", u"x"), 0), 0);  // another record's name
  EXPECT_EQ(UpdateUserRecord(Account(u"", u"x"), 0), 0);
  // Record 0 may keep its name, since an update does not compare a record with itself. It also
  // becomes an administrator here, which the next check relies on.
  EXPECT_EQ(UpdateUserRecord(Account(u"Ann", u"x", true), 0), 1);  // its own name
  EXPECT_EQ(HasGlobalAdministrator(), 1);
  EXPECT_EQ(DeleteUserRecord(0), 1);
  // Record 0 was the only administrator, so deleting it must turn the answer to 0, and Bob and ann
  // move down to indexes 0 and 1.
  EXPECT_EQ(HasGlobalAdministrator(), 0);
  EXPECT_EQ(CountUsers(UserFile::kStaging), 2);
  EXPECT_EQ(UserName(Stored(0, UserFile::kStaging)), u"Bob");
  EXPECT_EQ(UserName(Stored(1, UserFile::kStaging)), u"ann");
  UserRecord none;
  // Two records are left, so index 2 is the first one past the end.
  EXPECT_EQ(ReadUserRecord(none, 2), 0);
  EXPECT_EQ(DeleteUserRecord(5), 0);
  // A record cut short at the end is ignored.
  std::string bytes = Contents("u2008.tmp");
  // The file is now 2 * 1,128 + 100 = 2,356 bytes long. The extra 100 bytes must neither be
  // counted nor be readable as record 2.
  MakeFile("u2008.tmp", bytes + std::string(100, 'x'));
  EXPECT_EQ(CountUsers(UserFile::kStaging), 2);
  EXPECT_EQ(ReadUserRecord(none, 2), 0);
  EXPECT_EQ(ClearUserFile(), 1);
  EXPECT_EQ(platform::FileSize(Path("u2008.tmp")), 0);
}

TEST_F(UsersTest, StagingIsCopiedFromUsersAndCommittedAtomically) {
  ASSERT_TRUE(WriteUsers({Account(u"Ann", u"a")}));
  ::chmod(Path("u2008").c_str(), 0644);  // an older installation's mode
  ASSERT_TRUE(OpenUserStaging());
  // The staging copy is compared as raw bytes, because it is copied without being unscrambled.
  EXPECT_EQ(Contents("u2008.tmp"), Contents("u2008"));
  EXPECT_EQ(Mode(Path("u2008.tmp")), 0600);
  EXPECT_EQ(AppendUserRecord(Account(u"Bob", u"b")), 1);
  EXPECT_EQ(CountUsers(UserFile::kUsers), 1);  // untouched until Save
  ASSERT_TRUE(CommitUserStaging());
  EXPECT_EQ(CountUsers(UserFile::kUsers), 2);
  EXPECT_FALSE(platform::FileExists(Path("u2008.tmp")));
  // u2008 was set to 0644 above, so 0600 shows that saving tightened the mode too.
  EXPECT_EQ(Mode(Path("u2008")), 0600);
  // The bit shows that saving marked u2008 as changed for client stations; the other bits of the
  // word are ignored.
  EXPECT_EQ(ClientChangeWord[3].load() & kChangedUsers, kChangedUsers);
  // A second round shows the other way out: discarding removes the copy and leaves both saved
  // accounts in place.
  ASSERT_TRUE(OpenUserStaging());
  DiscardUserStaging();
  EXPECT_FALSE(platform::FileExists(Path("u2008.tmp")));
  EXPECT_EQ(CountUsers(UserFile::kUsers), 2);
}

TEST_F(UsersTest, OpenAccessHoldsGlobalAdministratorOnlyWithoutAccounts) {
  // No u2008 exists yet, so the count inside SetOpenAccess creates an empty one and finds no
  // account, which grants Global Administrator.
  SetOpenAccess();
  EXPECT_EQ(UserName(CurrentUser), u"Open");
  EXPECT_EQ(CurrentUser.loginTimeLeft, 0u);
  EXPECT_TRUE(CurrentUserHasRight(UserRight::kTerminate));
  EXPECT_TRUE(platform::FileExists(Path("u2008")));  // created empty
  ASSERT_TRUE(WriteUsers({Account(u"Ann", u"a")}));
  // With one account stored the same call must give up the right. This also shows that nothing of
  // the earlier open-access state survives the clearing.
  SetOpenAccess();
  EXPECT_EQ(UserName(CurrentUser), u"Open");
  for (UserRight r : {UserRight::kConfiguration, UserRight::kGlobalAdministrator, UserRight::kTerminate,
                      UserRight::kViewLogs}) {
    EXPECT_FALSE(CurrentUserHasRight(r));
  }
}

TEST_F(UsersTest, RightsPassWithTheirByteOrGlobalAdministrator) {
  struct Case {
    UserRight right;
    uint32_t byte;
  };
  // The bytes are the file offsets, written out instead of the kUser constants, so a swapped
  // constant would show up. Global Administrator (byte 48) is left out because it grants the
  // others; it gets its own check below.
  const Case cases[] = {{UserRight::kConfiguration, 44}, {UserRight::kToolsMenu, 45},
                        {UserRight::kManualActivation, 46}, {UserRight::kPublicAddress, 47},
                        {UserRight::kSendPlexnote, 49},  {UserRight::kTerminate, 50},
                        {UserRight::kEventMenu, 51},     {UserRight::kViewLogs, 53}};
  for (const Case& c : cases) {
    UserRecord user{};
    EXPECT_FALSE(UserHasRight(user, c.right)) << c.byte;
    reinterpret_cast<uint8_t*>(&user)[c.byte] = 1;
    EXPECT_TRUE(UserHasRight(user, c.right)) << c.byte;
    // Each right is tested against the seven others, so a byte that opened more than its own right
    // would be found.
    for (const Case& other : cases) {
      if (other.byte != c.byte) {
        EXPECT_FALSE(UserHasRight(user, other.right)) << c.byte << " " << other.byte;
      }
    }
    user = UserRecord{};
    user.rights[kUserGlobalAdministrator] = 1;
    EXPECT_TRUE(UserHasRight(user, c.right));
  }
  UserRecord locked{};
  locked.rights[kUserLockedOut] = 1;  // Locked Out is no right
  EXPECT_FALSE(UserHasRight(locked, UserRight::kGlobalAdministrator));
}

TEST_F(UsersTest, AnOlderRecordLogsInAndIsStoredHashed) {
  UserRecord older = OlderAccount(u"Bob", u"plain");
  // Fills the legacy field as well, to show that hashing the password clears it too.
  std::memcpy(older.legacyPassword, "plain", 5);
  older.failedLogins = 3;
  // The older record comes second, so storing it has to write at offset 1,128 and not over Ann.
  ASSERT_TRUE(WriteUsers({Account(u"Ann", u"a"), older}));
  UserRecord out{};
  EXPECT_EQ(VerifyLogin(nullptr, out, u"Bob", u"plain"), 1);
  EXPECT_EQ(UserName(out), u"Bob");
  // Reads the file again instead of looking at out, because the point is what was stored.
  const UserRecord stored = Stored(1);
  EXPECT_TRUE(HasPasswordHash(stored));
  EXPECT_EQ(stored.failedLogins, 0);
  EXPECT_EQ(std::string(stored.legacyPassword, 20), std::string(20, '\0'));
  EXPECT_TRUE(UserPasswordMatches(stored, u"plain"));
  EXPECT_EQ(VerifyLogin(nullptr, out, u"Bob", u"plain"), 1);  // and logs in with the hash
  // Neither successful login may show a message.
  EXPECT_TRUE(ui_.Questions().empty());
}

TEST_F(UsersTest, LockOutFollowsUl2572) {
  // One row is a series of attempts on a fresh account, with the count and the lock expected at
  // the end. In the reset row four failures reach 4, the right password returns the count to 0,
  // and four more reach 4 again, so eight failures in all do not lock.
  struct Case {
    const char* what;
    bool ul2572;
    bool administrator;
    std::vector<bool> attempts;  // true: the right password
    uint8_t failedAfter;
    bool lockedAfter;
  };
  const bool F = false;
  const bool T = true;
  const Case cases[] = {
      {"fifth failure locks", true, false, {F, F, F, F, F}, 5, true},
      {"four failures do not", true, false, {F, F, F, F}, 4, false},
      {"a right password resets the count", true, false, {F, F, F, F, T, F, F, F, F}, 4, false},
      {"an administrator is never locked", true, true, {F, F, F, F, F, F}, 6, false},
      {"UL2572 off: no count, no lock", false, false, {F, F, F, F, F, F}, 0, false},
  };
  for (const Case& c : cases) {
    SetUl2572Enabled(c.ul2572);
    // Rewriting the file for each row starts it with a count of 0 and no lock.
    ASSERT_TRUE(WriteUsers({Account(u"Ann", u"right", c.administrator)}));
    for (bool right : c.attempts) {
      UserRecord out{};
      // A refused attempt looks the same to the caller whether or not it locked the account, so
      // the lock itself is read from the file afterwards.
      EXPECT_EQ(VerifyLogin(nullptr, out, u"Ann", right ? u"right" : u"wrong"), right ? 1 : 0) << c.what;
    }
    const UserRecord stored = Stored(0);
    EXPECT_EQ(stored.failedLogins, c.failedAfter) << c.what;
    EXPECT_EQ(stored.rights[kUserLockedOut] != 0, c.lockedAfter) << c.what;
  }
  // A locked account is refused even with the right password, with its own text.
  SetUl2572Enabled(true);
  ASSERT_TRUE(WriteUsers({Account(u"Ann", u"right", false, true)}));
  // The rows above already left message boxes behind, so the next one is found by its position.
  const size_t before = ui_.Questions().size();
  UserRecord out{};
  EXPECT_EQ(VerifyLogin(nullptr, out, u"Ann", u"right"), 0);
  EXPECT_EQ(ui_.Questions()[before].text, u_strings[703]);
  EXPECT_EQ(ui_.Questions()[before].caption, u_strings[32]);
}

TEST_F(UsersTest, LoginsUseTheFirstRecordWithTheName) {
  // AppendUserRecord would refuse the second Ann, so the pair is written to the file directly.
  ASSERT_TRUE(WriteUsers({Account(u"Ann", u"first"), Account(u"Ann", u"second")}));
  UserRecord out{};
  // The password belongs to the second record, but the search stops at the first one with the
  // name.
  EXPECT_EQ(VerifyLogin(nullptr, out, u"Ann", u"second"), 0);
  EXPECT_EQ(ui_.Questions().back().text, u_strings[704]);
  EXPECT_EQ(ui_.Questions().back().caption, u_strings[30]);
  EXPECT_EQ(VerifyLogin(nullptr, out, u"Ann", u"first"), 1);
  // An unknown name gets the same text as a wrong password.
  EXPECT_EQ(VerifyLogin(nullptr, out, u"Nobody", u"first"), 0);
  EXPECT_EQ(ui_.Questions().back().text, u_strings[704]);
  EXPECT_EQ(CheckUserPassword(u"Ann", u"first"), 1);
  EXPECT_EQ(CheckUserPassword(u"Ann", u"second"), 0);
  // No u2008: no login and no box.
  platform::DeleteFile(Path("u2008"));
  // Earlier attempts showed boxes, so the check is that the number does not grow.
  const size_t boxes = ui_.Questions().size();
  EXPECT_EQ(VerifyLogin(nullptr, out, u"Ann", u"first"), 0);
  EXPECT_EQ(CheckUserPassword(u"Ann", u"first"), 0);
  EXPECT_EQ(ui_.Questions().size(), boxes);
}

// The activation password check: a locked-out ordinary account is refused,
// a locked administrator is not, and wrong passwords never count or lock
// (nothing is written), even under UL2572.
TEST_F(UsersTest, TheActivationPasswordCheckRefusesALockedAccountAndCountsNothing) {
  SetUl2572Enabled(true);
  ASSERT_TRUE(WriteUsers({Account(u"Ann", u"right"), Account(u"Bob", u"right", false, true),
                          Account(u"Cat", u"right", true, true)}));
  std::string before;
  ASSERT_TRUE(platform::ReadWholeFile(UserFilePath(UserFile::kUsers), before));
  // Seven wrong tries exceed the limit of five, so Ann would be locked if this check counted like
  // a login.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(CheckUserPassword(u"Ann", u"wrong"), 0);
  EXPECT_EQ(CheckUserPassword(u"Ann", u"right"), 1);
  EXPECT_EQ(CheckUserPassword(u"Bob", u"right"), 0);
  EXPECT_EQ(CheckUserPassword(u"Cat", u"right"), 1);
  EXPECT_EQ(CheckUserPassword(u"Cat", u"wrong"), 0);
  std::string after;
  ASSERT_TRUE(platform::ReadWholeFile(UserFilePath(UserFile::kUsers), after));
  // Comparing the whole file shows that no record was written, including those of the locked
  // accounts.
  EXPECT_EQ(after, before);
  EXPECT_TRUE(ui_.Questions().empty());  // no box either
}

TEST_F(UsersTest, TheAutoLoginAccountFollowsTheLanguage) {
  ASSERT_TRUE(WriteUsers({Account(u"Ann", u"a"), Account(u"Auto-Login", u"")}));
  UserRecord out{};
  // Auto-Login is the second record, so its index is 1.
  EXPECT_EQ(FindAutoLoginUser(out), 1);
  EXPECT_TRUE(IsAutoLoginRecord(out));
  // Changes only the text in memory. The stored name stays "Auto-Login", so the record no longer
  // matches.
  platform::CopyU16(u_strings[1071], sizeof u_strings[1071], u"Automatisch");
  EXPECT_EQ(FindAutoLoginUser(out), -1);
  LoadDefaultStrings();
}

// Only a record of the auto-login shape signs in without a password: the
// auto-login name on an account with more rights is no auto-login account.
TEST_F(UsersTest, OnlyARecordOfTheAutoLoginShapeIsTheAutoLoginAccount) {
  struct Case {
    const char* what;
    uint32_t right;  // the right set on the record, or kNoRight
    bool autoLogin;
  };
  // Lies outside the indexes 0 to 9 of rights[], so it must not be used as an index; the test
  // inside the loop sees to that.
  constexpr uint32_t kNoRight = 99;
  const Case cases[] = {
      {"no right", kNoRight, true},
      {"Manual Activation", kUserManualActivation, true},
      {"Terminate", kUserTerminate, true},
      {"View Logs", kUserViewLogs, true},
      {"Global Administrator", kUserGlobalAdministrator, false},
      {"Configuration", kUserConfiguration, false},
      {"Tools Menu", kUserToolsMenu, false},
      {"Locked Out", kUserLockedOut, false},
  };
  for (const Case& c : cases) {
    UserRecord autoLogin = Account(u"Auto-Login", u"");
    if (c.right != kNoRight) autoLogin.rights[c.right] = 1;
    // Ann comes first, so an index of 1 shows that the search passed over an ordinary
    // administrator.
    ASSERT_TRUE(WriteUsers({Account(u"Ann", u"a", true), autoLogin}));
    UserRecord out{};
    EXPECT_EQ(IsAutoLoginRecord(autoLogin), c.autoLogin) << c.what;
    EXPECT_EQ(FindAutoLoginUser(out), c.autoLogin ? 1 : -1) << c.what;
  }
}

// A language file may rename the auto-login account to any user's name; an
// administrator of that name still needs the password.
TEST_F(UsersTest, ALanguageFileNamingAnAdministratorSignsNoOneInWithoutAPassword) {
  ASSERT_TRUE(WriteUsers({Account(u"Ann", u"pw", true), Account(u"Bob", u"pw")}));
  // Writes a one-entry language file as UTF-16 with the low byte first, led by the byte order mark
  // FF FE, points the ini setting at it and loads it. A failing ASSERT leaves only the lambda, not
  // the test.
  auto useLanguage = [this](std::u16string_view line) {
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : line) bytes += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
    MakeFile("lang.csv", bytes);
    ASSERT_TRUE(platform::WriteIniString("strings", "filename", Path("lang.csv").c_str(), MainIniPath()));
    ASSERT_EQ(LoadStringFile(), 1);
  };
  useLanguage(u"IDENTIFIER\tSTRING\r\nu_auto_login\tAnn\r\n");
  // Confirms that the text really changed; without this the -1 below could simply mean the
  // language file was not used.
  ASSERT_EQ(std::u16string_view(u_strings[1071]), u"Ann");
  UserRecord out{};
  EXPECT_EQ(FindAutoLoginUser(out), -1);
  EXPECT_FALSE(IsAutoLoginRecord(Stored(0)));
  // An account without those rights follows the language, as the name rule says.
  useLanguage(u"IDENTIFIER\tSTRING\r\nu_auto_login\tBob\r\n");
  // Bob matches the new name and holds none of the four excluding rights, so his record at index 1
  // is found.
  EXPECT_EQ(FindAutoLoginUser(out), 1);
  // Puts the texts back, since u_strings is a global that outlives this test.
  LoadDefaultStrings();
}

}  // namespace
