// The mail hand-off: no provider unless one is installed.
#include "platform/mail.h"

#include <gtest/gtest.h>

namespace {

TEST(MailHandOffTest, InstalledOnlyWhileAProviderIs) {
  EXPECT_FALSE(platform::MapiInstalled());
  EXPECT_EQ(platform::CurrentMailProvider(), nullptr);
  const platform::MailProvider provider{};
  platform::InstallMailProvider(&provider);
  EXPECT_TRUE(platform::MapiInstalled());
  EXPECT_EQ(platform::CurrentMailProvider(), &provider);
  platform::InstallMailProvider(nullptr);
  EXPECT_FALSE(platform::MapiInstalled());
}

}  // namespace
