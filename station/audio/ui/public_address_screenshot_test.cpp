// Renders the public-address dialog into a PNG file: into $OSSARY_SCREENSHOTS
// when set (docs/screenshots/public_address.png), else into a temporary
// folder; the picture must have been written.
#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>

#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/folders.h"
#include "station/activation/activation_test_station.h"
#include "station/audio/ui/public_address_dialog.h"
#include "station/core/users.h"
#include "station/core/ui/widget_test_fixture.h"
#include "station/shell/ui/window_openers.h"
#include "tests/support/temp_folder.h"

namespace activation_test {
namespace {

// Fixture that pairs the test station with a registered public-address window and chooses where
// the picture goes. The temporary folder out_ is a member, so it exists until the test body has
// finished reading the picture back.
class PublicAddressScreenshotTest : public ActivationStation {
 protected:
  void SetUp() override {
    // Qt needs an application object before a widget or pixmap can be created, so it comes first.
    EnsureQtApplication();
    ActivationStation::SetUp();
    RegisterPublicAddressWindow();
  }
  void TearDown() override {
    // Empties the shared activation state, so that nothing this test leaves there reaches the next
    // one.
    PublicAddressActivations() = {};
    ActivationStation::TearDown();
  }
  std::string Folder() const {
    const char* env = std::getenv("OSSARY_SCREENSHOTS");
    // A variable that is set but empty counts as unset.
    return env != nullptr && *env != '\0' ? std::string(env) : out_.path();
  }
  testing_support::TempFolder out_;
};

TEST_F(PublicAddressScreenshotTest, RendersTheDialog) {
  base_->paTimeoutIndex = 2;
  SaveSettings();
  CurrentUser.rights[kUserConfiguration] = 1;
  const std::u16string lines = u"\xFEFFTornado warning: take shelter now\r\nFlood warning\r\nAll clear\r\n";
  // The string takes a length in bytes, two for each UTF-16 unit, so the byte order mark and the
  // zero bytes inside the text reach the file unchanged.
  ASSERT_TRUE(platform::WriteFileAtomic(data_.File("tts.txt"),
                                        std::string(reinterpret_cast<const char*>(lines.data()), lines.size() * 2)));
  PublicAddressDialog dialog(nullptr, nullptr);
  dialog.Messages()->setCurrentRow(0);
  dialog.PreToneFile()->setText("/var/lib/ossary/media/pretone.wav");
  const std::string path = platform::JoinPath(Folder(), "public_address.png");
  ASSERT_TRUE(dialog.grab().save(QString::fromStdString(path), "PNG")) << path;
  // Decoding the file again shows that it holds a real picture, which the result of save() alone
  // would not.
  EXPECT_FALSE(QImage(QString::fromStdString(path)).isNull());
}

}  // namespace
}  // namespace activation_test
