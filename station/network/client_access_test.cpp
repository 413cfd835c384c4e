/*
 * Exercises the access list of a server station against real ini files: who is admitted, what a
 * refusal reports, how older forms are converted, and how the list operations renumber sections
 * and keys. Most tests write a list, encode a password into the 20-byte credential of a request
 * and compare the answer. Accepted pairs are remembered between calls, so several tests ask twice
 * or replace the file between questions. The conversion tests run CreateClientAccessList and read
 * the file back, and one of them also checks base.dat and the settings record in memory. The
 * operation tests work on the staging copy, so they never go through the lookup.
 */
#include "station/network/client_access.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/ini.h"
#include "station/core/base_record.h"
#include "station/core/test_station.h"
#include "station/network/link_protocol.h"

namespace {

// Shared helpers for the tests below. WriteList, Find and Value all work on varnettgate.ini, while
// Passwords takes a path because the operation tests use the staging copy.
class ClientAccessTest : public StationTest {
 protected:
  void WriteList(const std::string& text) { MakeFile(kClientAccessFile, text); }
  // Takes the path of a real request: the password is first encoded as a link credential, so the
  // lookup sees only those 20 bytes and never the text. The result is 1 or 0; tests that need the
  // kind of admission call FindClientAccessKind themselves.
  static int32_t Find(const char* address, const char* password) {
    uint8_t credential[20];
    EncodeLinkCredential(password, credential);
    return FindClientAccess(address, credential);
  }
  // A missing key yields "<absent>", which keeps a removed key distinguishable from one that is
  // present with an empty value.
  std::string Value(const char* section, const char* key) const {
    return platform::IniString(section, key, "<absent>", Path(kClientAccessFile));
  }
  std::vector<std::string> Passwords(const std::string& path, int32_t index) const {
    return LoadClientPasswords(path, index);
  }
};

// One lookup against one complete list file; expected is the 1 or 0 of FindClientAccess.
struct FindCase {
  const char* name;
  const char* list;
  const char* address;
  const char* password;
  int32_t expected;
};

TEST_F(ClientAccessTest, TheListDecidesByTheClientsOwnSectionElseTheLastAnyAddressOne) {
  const FindCase cases[] = {
      {"no sections", "[varnettgate]\nconversion=2\n", "10.0.0.5", "secret", 0},
      {"any address, None", "[ip1]\nip=255.255.255.255\npassword1=None\n", "10.9.8.7", "whatever", 1},
      {"any address, None, no password", "[ip1]\nip=255.255.255.255\npassword1=None\n", "10.9.8.7", "", 1},
      {"own section beats an earlier any-address one",
       "[ip1]\nip=255.255.255.255\npassword1=secret\n[ip2]\nip=10.0.0.5\npassword1=other\n", "10.0.0.5", "secret", 0},
      {"own section's password", "[ip1]\nip=255.255.255.255\npassword1=secret\n[ip2]\nip=10.0.0.5\npassword1=other\n",
       "10.0.0.5", "other", 1},
      {"others use the any-address one",
       "[ip1]\nip=255.255.255.255\npassword1=secret\n[ip2]\nip=10.0.0.5\npassword1=other\n", "10.0.0.6", "secret", 1},
      {"two any-address sections: not the earlier",
       "[ip1]\nip=255.255.255.255\npassword1=first\n[ip2]\nip=255.255.255.255\npassword1=second\n", "10.0.0.6",
       "first", 0},
      {"two any-address sections: the later",
       "[ip1]\nip=255.255.255.255\npassword1=first\n[ip2]\nip=255.255.255.255\npassword1=second\n", "10.0.0.6",
       "second", 1},
      {"unknown address", "[ip1]\nip=10.0.0.5\npassword1=None\n", "10.0.0.6", "x", 0},
      {"a section without passwords", "[ip1]\nip=10.0.0.5\n", "10.0.0.5", "", 0},
      {"a gap ends the list", "[ip1]\nip=10.0.0.1\npassword1=a\n[ip3]\nip=10.0.0.5\npassword1=None\n", "10.0.0.5",
       "a", 0},
      {"passwords up to the first missing key", "[ip1]\nip=10.0.0.5\npassword1=a\npassword3=c\n", "10.0.0.5", "c", 0},
      {"plain text is compared exactly", "[ip1]\nip=10.0.0.5\npassword1=Secret\n", "10.0.0.5", "secret", 0},
      {"plain text second key", "[ip1]\nip=10.0.0.5\npassword1=a\npassword2=Secret\n", "10.0.0.5", "Secret", 1},
  };
  for (const FindCase& c : cases) {
    WriteList(c.list);
    EXPECT_EQ(Find(c.address, c.password), c.expected) << c.name;
  }
  // The second case admitted this same address and password, so an accept that outlived the
  // removal of the list would show up here. Without a file nobody is admitted.
  platform::DeleteFile(Path(kClientAccessFile));
  EXPECT_EQ(Find("10.9.8.7", "whatever"), 0) << "no file";
}

// Stored values cannot be compared as text, because each call salts anew: two hashes of "s3cret"
// differ although both accept it.
TEST_F(ClientAccessTest, AHashedPasswordAcceptsOnlyItsOwnCredentialAndACachedAcceptEndsWithTheFile) {
  const std::string stored = ProtectClientPassword("s3cret");
  ASSERT_TRUE(IsProtectedClientPassword(stored));
  EXPECT_EQ(stored.find("s3cret"), std::string::npos);
  EXPECT_NE(ProtectClientPassword("s3cret"), stored) << "a new salt each time";
  WriteList("[ip1]\nip=10.0.0.5\npassword1=" + stored + "\n");
  EXPECT_EQ(Find("10.0.0.5", "s3cret"), 1);
  EXPECT_EQ(Find("10.0.0.5", "s3cret"), 1);  // from the cache
  // Besides near misses this tries two special texts. "None" is a wildcard only as a stored value,
  // not when a client sends it, and the stored hash itself must not work as a password.
  for (const char* wrong : {"s3cre", "s3cret!", "S3CRET", "", "None", stored.c_str()}) {
    EXPECT_EQ(Find("10.0.0.5", wrong), 0) << wrong;
  }
  EXPECT_EQ(Find("10.0.0.6", "s3cret"), 0);
  // A saved change applies to the next request, even to a remembered pair.
  WriteList("[ip1]\nip=10.0.0.5\npassword1=" + ProtectClientPassword("other") + "\n");
  EXPECT_EQ(Find("10.0.0.5", "s3cret"), 0);
  EXPECT_EQ(Find("10.0.0.5", "other"), 1);
  // A damaged hash matches nothing, not even its own text.
  for (const std::string& bad : {std::string("pbkdf2-sha256$"), stored.substr(0, stored.size() - 2),
                                 std::string("pbkdf2-sha256$0$00$") + std::string(64, '0'),
                                 std::string("pbkdf2-sha256$99999999$00$") + std::string(64, '0')}) {
    // The damaged values are a bare prefix, a hash short of its last two hex digits, an iteration
    // count of 0 and one of 99999999. The last two have a full 64-digit hash, so only the count
    // can rule them out.
    EXPECT_FALSE(ClientPasswordMatches(bad, "s3cret")) << bad;
    // A value with the hash prefix must not fall back to the plain text comparison. If it did,
    // sending the damaged text itself would be accepted.
    EXPECT_FALSE(ClientPasswordMatches(bad, bad)) << bad;
  }
}

// The scan may not stop at "None": with password1=None and password2 a hash of "s3cret", the right
// password must still give kind 2, while "guess" gives kind 1. The difference matters because only
// kind 2 entitles a client to master.key.
TEST_F(ClientAccessTest, OnlyAMatchingStoredPasswordAdmitsByPassword) {
  const std::string hashed = ProtectClientPassword("s3cret");
  const struct {
    const char* name;
    std::string list;
    const char* password;
    int32_t kind;
  } cases[] = {
      {"None only, any password", "password1=None\n", "guess", kClientAdmittedWithoutPassword},
      {"None only, no password", "password1=None\n", "", kClientAdmittedWithoutPassword},
      {"None before a wrong password", "password1=None\npassword2=" + hashed + "\n", "guess",
       kClientAdmittedWithoutPassword},
      {"None before the right password", "password1=None\npassword2=" + hashed + "\n", "s3cret",
       kClientAdmittedByPassword},
      {"the right hashed password", "password1=" + hashed + "\n", "s3cret", kClientAdmittedByPassword},
      {"the right plain password", "password1=plain\n", "plain", kClientAdmittedByPassword},
      {"a wrong password", "password1=" + hashed + "\n", "guess", 0},
  };
  for (const auto& c : cases) {
    WriteList("[ip1]\nip=10.0.0.5\n" + c.list);
    uint8_t credential[20];
    EncodeLinkCredential(c.password, credential);
    EXPECT_EQ(FindClientAccessKind("10.0.0.5", credential), c.kind) << c.name;
    // A remembered pair has to keep its kind and not just the fact that it was accepted, otherwise
    // the repeated request could be rated differently from the first.
    EXPECT_EQ(FindClientAccessKind("10.0.0.5", credential), c.kind) << c.name << ", remembered";
    // FindClientAccess folds both kinds into 1, so its callers cannot tell a "None" entry from a
    // matching password.
    EXPECT_EQ(FindClientAccess("10.0.0.5", credential), c.kind != 0 ? 1 : 0) << c.name;
  }
}

// The listed flag depends on the address alone. An own section without passwords still counts as
// listed although it admits nobody, and an any-address section covers the client as well.
TEST_F(ClientAccessTest, ARefusalSaysWhetherASectionCoversTheAddress) {
  const struct {
    const char* name;
    const char* list;  // nullptr: no list file
    const char* password;
    int32_t kind;
    bool listed;
  } cases[] = {
      {"own section, wrong password", "[ip1]\nip=10.0.0.5\npassword1=abc\n", "guess", 0, true},
      {"own section, no password kept", "[ip1]\nip=10.0.0.5\n", "abc", 0, true},
      {"any-address section, wrong password", "[ip1]\nip=255.255.255.255\npassword1=abc\n", "guess", 0, true},
      {"another address only", "[ip1]\nip=10.0.0.6\npassword1=abc\n", "abc", 0, false},
      {"no list", nullptr, "abc", 0, false},
      {"the right password", "[ip1]\nip=10.0.0.5\npassword1=abc\n", "abc", kClientAdmittedByPassword, true},
  };
  for (const auto& c : cases) {
    if (c.list != nullptr) {
      WriteList(c.list);
    } else {
      platform::DeleteFile(Path(kClientAccessFile));
    }
    uint8_t credential[20];
    EncodeLinkCredential(c.password, credential);
    for (int round = 0; round < 2; ++round) {  // the second one may come from what was remembered
      // Starts as the opposite of the expected value, so a call that leaves the flag unwritten
      // fails in either direction.
      bool listed = !c.listed;
      EXPECT_EQ(FindClientAccessKind("10.0.0.5", credential, &listed), c.kind) << c.name;
      EXPECT_EQ(listed, c.listed) << c.name;
    }
  }
}

// The function belongs to the module and not to the fixture, so it has to be cleared before the
// test ends or later lookups would still be answered by it.
TEST_F(ClientAccessTest, TestHookReplacesTheListUntilCleared) {
  SetClientAccessForTest([](const char* address, const uint8_t*) { return std::string(address) == "1.2.3.4" ? 1 : 0; });
  EXPECT_EQ(Find("1.2.3.4", "x"), 1);
  EXPECT_EQ(Find("1.2.3.5", "x"), 0);
  // An empty function brings the file lookup back. This test has written no list, so the address
  // admitted a moment ago is now refused.
  SetClientAccessForTest(nullptr);
  EXPECT_EQ(Find("1.2.3.4", "x"), 0);
}

// The list already carries conversion=2, so its layout stays and only the hashing step has work to
// do. "None" must survive as text: hashed, it would stop being the wildcard and become an ordinary
// password.
TEST_F(ClientAccessTest, StartHashesPlainPasswordsAndKeepsNone) {
  WriteList(
      "[varnettgate]\nconversion=2\n[ip1]\nip=10.0.0.5\npassword1=plain1\npassword2=None\n"
      "[ip2]\nip=10.0.0.6\npassword1=plain2\n");
  EXPECT_EQ(Find("10.0.0.5", "plain1"), 1) << "read as text before the start";
  CreateClientAccessList();
  EXPECT_TRUE(IsProtectedClientPassword(Value("ip1", "password1")));
  EXPECT_EQ(Value("ip1", "password2"), "None");
  EXPECT_TRUE(IsProtectedClientPassword(Value("ip2", "password1")));
  // Searching for the common start of "plain1" and "plain2" covers both old passwords at once,
  // wherever in the file they might remain.
  EXPECT_EQ(Contents(kClientAccessFile).find("plain"), std::string::npos);
  EXPECT_EQ(Find("10.0.0.6", "plain2"), 1);
  EXPECT_EQ(Find("10.0.0.6", "plain1"), 0);
  // The second start must leave the bytes alone. Hashing the values again would change them, and a
  // hash of a hash would no longer accept the client's password.
  const std::string before = Contents(kClientAccessFile);
  CreateClientAccessList();
  EXPECT_EQ(Contents(kClientAccessFile), before) << "nothing left to convert";
}

// In the older form one section holds all addresses and all passwords, and any address goes with
// any password. To keep every client's access, each new section therefore needs the full password
// set: two addresses and two passwords become two sections with two passwords each.
TEST_F(ClientAccessTest, TheSingleSectionFormBecomesOneSectionPerAddressWithEveryPassword) {
  WriteList("[varnettgate]\nconversion=1\nip1=10.0.0.5\nip2=10.0.0.6\npassword1=alpha\npassword2=beta\n");
  CreateClientAccessList();
  EXPECT_EQ(Value("varnettgate", "conversion"), "2");
  for (const char* key : {"ip1", "ip2", "password1", "password2"}) EXPECT_EQ(Value("varnettgate", key), "<absent>");
  EXPECT_EQ(LoadClientAddresses(Path(kClientAccessFile)), (std::vector<std::string>{"10.0.0.5", "10.0.0.6"}));
  for (const char* address : {"10.0.0.5", "10.0.0.6"}) {
    EXPECT_EQ(Find(address, "alpha"), 1) << address;
    EXPECT_EQ(Find(address, "beta"), 1) << address;
    EXPECT_EQ(Find(address, "gamma"), 0) << address;
  }
  EXPECT_TRUE(IsProtectedClientPassword(Value("ip2", "password2")));
}

// Here the addresses and passwords come from the text slots of the settings record. Passwords
// without any address become a single any-address section, so they keep working for every client.
TEST_F(ClientAccessTest, TheSettingsRecordsTextsConvertAndAreClearedForGood) {
  struct Case {
    const char* name;
    // Each pair is a 0-based slot of the record and its text; slots not named stay empty.
    std::vector<std::pair<int, const char*>> addresses, passwords;
    std::vector<std::string> expectedAddresses;
  };
  const Case cases[] = {
      // Gaps between the ten texts are closed up: no address is lost and
      // none turns into the any-address section.
      {"addresses with gaps", {{1, "10.0.0.5"}, {3, "10.0.0.7"}}, {{0, "alpha"}, {4, "beta"}},
       {"10.0.0.5", "10.0.0.7"}},
      {"passwords only", {}, {{0, "alpha"}, {1, "beta"}}, {"255.255.255.255"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto base = std::make_unique<BaseRecord>();
    // Zeroed storage makes every unused slot an empty text, and gives the later comparison of the
    // remaining fields a known start.
    std::memset(base.get(), 0, sizeof *base);
    base->enableServer = 1;
    for (auto [i, text] : c.addresses) std::strncpy(base->legacyClientAddresses[i], text, 16);
    for (auto [i, text] : c.passwords) std::strncpy(base->legacyClientPasswords[i], text, 20);
    MakeFile("base.dat", std::string(reinterpret_cast<const char*>(base.get()), kBaseRecordSize));
    // The running settings are a separate copy of what base.dat holds. The conversion has to clear
    // both, since a later save of an uncleared copy would bring the old passwords back.
    auto active = std::make_unique<BaseRecord>(*base);
    ActiveSettings = active.get();
    WriteList("[varnettgate]\nstale=1\n");

    CreateClientAccessList();
    EXPECT_EQ(Value("varnettgate", "conversion"), "2");
    EXPECT_EQ(Value("varnettgate", "stale"), "<absent>");
    EXPECT_EQ(LoadClientAddresses(Path(kClientAccessFile)), c.expectedAddresses);
    for (const std::string& address : c.expectedAddresses) {
      // The any-address text is a marker and not a client, so an arbitrary address stands in for
      // the caller.
      const char* client = address == kAnyClientAddress ? "10.1.1.1" : address.c_str();
      EXPECT_EQ(Find(client, "alpha"), 1) << address;
      EXPECT_EQ(Find(client, "beta"), 1) << address;
    }
    if (c.expectedAddresses[0] != kAnyClientAddress) EXPECT_EQ(Find("10.0.0.6", "alpha"), 0);
    const std::string file = Contents("base.dat");
    ASSERT_EQ(file.size(), kBaseRecordSize);
    const auto* stored = reinterpret_cast<const BaseRecord*>(file.data());
    const char zeros[sizeof base->legacyClientPasswords] = {};
    EXPECT_EQ(std::memcmp(stored->legacyClientPasswords, zeros, sizeof stored->legacyClientPasswords), 0);
    EXPECT_EQ(std::memcmp(stored->legacyClientAddresses, zeros, sizeof stored->legacyClientAddresses), 0);
    EXPECT_EQ(stored->enableServer, 1u) << "the rest of the record stays";
    EXPECT_EQ(std::memcmp(active->legacyClientPasswords, zeros, sizeof active->legacyClientPasswords), 0);
    EXPECT_EQ(std::memcmp(active->legacyClientAddresses, zeros, sizeof active->legacyClientAddresses), 0);
    // The record is freed when this iteration ends, so the global pointer must let go of it first.
    ActiveSettings = nullptr;
  }
}

TEST_F(ClientAccessTest, AddressOperationsKeepTheSectionsNumberedWithoutGaps) {
  const std::string path = Path(kClientAccessStagingFile);
  EXPECT_EQ(AddClientAddress(path, "10.0.0.1"), ClientAccessResult::kDone);
  // The first address has no earlier [ip1] to copy from and starts without passwords.
  EXPECT_TRUE(Passwords(path, 0).empty());
  ASSERT_EQ(AddClientPassword(path, 0, "alpha"), ClientAccessResult::kDone);
  ASSERT_EQ(AddClientPassword(path, 0, "None"), ClientAccessResult::kDone);
  EXPECT_EQ(AddClientAddress(path, "10.0.0.2"), ClientAccessResult::kDone);
  // Equal lists mean that the stored values were copied as they are; protecting the passwords
  // again would have produced new salts and different text.
  EXPECT_EQ(Passwords(path, 1), Passwords(path, 0)) << "a new address copies [ip1]'s passwords";
  ASSERT_EQ(AddClientAddress(path, "10.0.0.3"), ClientAccessResult::kDone);
  // [ip3] already holds the copied "None", which accepts every password. The add still succeeds,
  // so the duplicate check must not count the wildcard as a match for "gamma". Two copied values
  // plus this one make the three expected below.
  ASSERT_EQ(AddClientPassword(path, 2, "gamma"), ClientAccessResult::kDone);
  const std::vector<std::string> third = Passwords(path, 2);
  ASSERT_EQ(third.size(), 3u);

  const struct {
    const char* address;
    ClientAccessResult expected;
  } adds[] = {{"0.0.0.0", ClientAccessResult::kNothingEntered},
              {"", ClientAccessResult::kNothingEntered},
              {"10.0.0.2", ClientAccessResult::kDuplicate}};
  for (const auto& add : adds) EXPECT_EQ(AddClientAddress(path, add.address), add.expected) << add.address;

  // Three addresses have the indexes 0 to 2, so 3 is the first one out of range.
  EXPECT_EQ(RemoveClientAddress(path, 3), ClientAccessResult::kNothingSelected);
  EXPECT_EQ(RemoveClientAddress(path, 1), ClientAccessResult::kDone);
  EXPECT_EQ(LoadClientAddresses(path), (std::vector<std::string>{"10.0.0.1", "10.0.0.3"}));
  EXPECT_EQ(Passwords(path, 1), third) << "the 3rd moves to [ip2] with its passwords";
  EXPECT_EQ(platform::IniString("ip3", "ip", "<absent>", path), "<absent>");

  EXPECT_EQ(RemoveAllClientAddresses(path), ClientAccessResult::kDone);
  EXPECT_TRUE(LoadClientAddresses(path).empty());

  std::string full;
  for (int n = 1; n <= kClientAccessMaxAddresses; ++n) {
    full += "[ip" + std::to_string(n) + "]\nip=10.1." + std::to_string(n / 256) + "." + std::to_string(n % 256) + "\n";
  }
  ASSERT_TRUE(platform::WriteFileAtomic(path, full));
  EXPECT_EQ(AddClientAddress(path, "10.9.9.9"), ClientAccessResult::kMaximumExceeded);
}

TEST_F(ClientAccessTest, PasswordOperationsStoreHashesAndRenumber) {
  const std::string path = Path(kClientAccessStagingFile);
  // Nothing has been added yet, so index 0 names no address and the password has nowhere to go.
  EXPECT_EQ(AddClientPassword(path, 0, "alpha"), ClientAccessResult::kNothingSelected);
  ASSERT_EQ(AddClientAddress(path, "10.0.0.1"), ClientAccessResult::kDone);
  const struct {
    const char* password;
    ClientAccessResult expected;
  } adds[] = {{"alpha", ClientAccessResult::kDone},      {"beta", ClientAccessResult::kDone},
              {"gamma", ClientAccessResult::kDone},      {"beta", ClientAccessResult::kDuplicate},
              {"", ClientAccessResult::kNothingEntered}, {"None", ClientAccessResult::kDone},
              {"None", ClientAccessResult::kDuplicate}};
  // The order of the rows matters. The second "beta" must be recognised although its hash would
  // get a new salt, so it has to be tested against the stored hashes instead of compared as text.
  // "None" may be stored once beside real passwords, but not twice.
  for (const auto& add : adds) EXPECT_EQ(AddClientPassword(path, 0, add.password), add.expected) << add.password;
  std::vector<std::string> stored = Passwords(path, 0);
  ASSERT_EQ(stored.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(IsProtectedClientPassword(stored[i])) << i;
  EXPECT_EQ(stored[3], "None");
  EXPECT_EQ(Contents(kClientAccessStagingFile).find("alpha"), std::string::npos);

  // Four values are stored, so password index 4 is just past the end; the next call has a valid
  // password index but no second address.
  EXPECT_EQ(RemoveClientPassword(path, 0, 4), ClientAccessResult::kNothingSelected);
  EXPECT_EQ(RemoveClientPassword(path, 1, 0), ClientAccessResult::kNothingSelected);
  EXPECT_EQ(RemoveClientPassword(path, 0, 1), ClientAccessResult::kDone);
  // The remaining values move down unchanged: password3 and password4 become password2 and
  // password3 with the same text, which needs no knowledge of the passwords.
  EXPECT_EQ(Passwords(path, 0), (std::vector<std::string>{stored[0], stored[2], stored[3]}));
  EXPECT_EQ(RemoveAllClientPasswords(path, 0), ClientAccessResult::kDone);
  EXPECT_TRUE(Passwords(path, 0).empty());
  EXPECT_EQ(LoadClientAddresses(path), std::vector<std::string>{"10.0.0.1"});

  std::string full = "[ip1]\nip=10.0.0.1\n";
  // Writing plain values directly fills the list without computing 255 hashes. "another" equals
  // none of p1 to p255, so the limit is what refuses it.
  for (int k = 1; k <= kClientAccessMaxPasswords; ++k) full += "password" + std::to_string(k) + "=p" + std::to_string(k) + "\n";
  ASSERT_TRUE(platform::WriteFileAtomic(path, full));
  EXPECT_EQ(AddClientPassword(path, 0, "another"), ClientAccessResult::kMaximumExceeded);
}

}  // namespace
