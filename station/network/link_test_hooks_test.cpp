/*
 * Runs the environment hooks against real files in temporary folders and checks what login comes
 * back and that the named path is gone afterwards. The variables belong to the whole process, so
 * the tests unset them around their calls to keep one case from reaching the next.
 */
#include "station/network/link_test_hooks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "tests/support/temp_folder.h"

namespace {

struct LoginFileCase {
  const char* name;
  const char* text;
  mode_t mode;
  bool link;  // a symbolic link to the file in its place
  bool taken;
};

// The two accepted cases differ in line ends and in the missing third line. "no server" passes the
// file checks and is turned down only for its empty first line.
TEST(LinkTestHooksTest, TheLoginFileIsTakenOnlyWhenPrivateAndIsAlwaysDeleted) {
  const LoginFileCase cases[] = {
      {"private", "10.1.2.3\r\nsecret\r\n7\r\n", 0600, false, true},
      {"no refresh", "10.1.2.3\nsecret", 0600, false, true},
      {"group-readable", "10.1.2.3\nsecret\n", 0640, false, false},
      {"world-readable", "10.1.2.3\nsecret\n", 0644, false, false},
      {"a link", "10.1.2.3\nsecret\n", 0600, true, false},
      {"no server", "\nsecret\n", 0600, false, false},
  };
  for (const LoginFileCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempFolder folder;
    const std::string target = folder.File("answer.txt");
    ASSERT_TRUE(platform::WriteFileAtomic(target, c.text));
    ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
    std::string named = target;
    if (c.link) {
      named = folder.File("link.txt");
      ASSERT_EQ(::symlink(target.c_str(), named.c_str()), 0);
    }
    ::setenv("OSSARY_TEST_CLIENT_LOGIN", named.c_str(), 1);
    EXPECT_TRUE(TestClientLoginNamed());
    const std::optional<ClientLoginEntry> entry = TakeTestClientLogin();
    ::unsetenv("OSSARY_TEST_CLIENT_LOGIN");
    // This holds for refused files too; in the link case named is the link, not the file it points
    // to.
    EXPECT_FALSE(platform::FileExists(named));
    ASSERT_EQ(entry.has_value(), c.taken);
    if (entry) {
      EXPECT_EQ(entry->server, "10.1.2.3");
      EXPECT_EQ(entry->password, "secret");
      // Only the first case has a 7 in its text, so finding one means a refresh line was given. A
      // new case with a 7 elsewhere would upset this.
      EXPECT_EQ(entry->refresh, std::string(c.text).find("7") != std::string::npos ? "7" : kDefaultRefreshText);
    }
  }
}

TEST(LinkTestHooksTest, UnsetVariablesChangeNothing) {
  ::unsetenv("OSSARY_TEST_CLIENT_LOGIN");
  ::unsetenv("OSSARY_TEST_LINK_PORT");
  EXPECT_FALSE(TestClientLoginNamed());
  EXPECT_FALSE(TakeTestClientLogin().has_value());
  ApplyLinkTestPort();  // nothing to apply; must not touch the ports
}

}  // namespace
