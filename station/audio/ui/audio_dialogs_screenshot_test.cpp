// Renders the text-to-speech settings, voice picker, input options, listen
// options and FOB address dialogs into PNG files: into $OSSARY_SCREENSHOTS
// when set (docs/screenshots/<dialog>.png), else into a temporary folder;
// each picture must have been written.
#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>

#include <cstdlib>
#include <string>

#include "platform/folders.h"
#include "station/audio/input_options_test_station.h"
#include "station/audio/text_to_speech.h"
#include "station/audio/ui/input_options_dialog.h"
#include "station/audio/ui/tts_settings_dialog.h"
#include "station/audio/ui/unit_dialogs.h"
#include "station/audio/ui/voice_dialogs.h"
#include "station/core/ui/widget_test_fixture.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_folder.h"

namespace {

class AudioDialogsScreenshotTest : public InputOptionsStation {
 protected:
  void SetUp() override {
    InputOptionsStation::SetUp();
    EnsureQtApplication();
  }
  // An empty OSSARY_SCREENSHOTS counts as unset, and the pictures then go to out_, which lives as
  // long as the fixture.
  std::string Folder() const {
    const char* env = std::getenv("OSSARY_SCREENSHOTS");
    return env != nullptr && *env != '\0' ? std::string(env) : out_.path();
  }
  void Save(QWidget& window, const char* name) const {
    window.adjustSize();
    const std::string path = platform::JoinPath(Folder(), name);
    // A failed ASSERT leaves Save alone, so the test still goes on to the next dialog. After a
    // good write the file is read back to show that it decodes as an image.
    ASSERT_TRUE(window.grab().save(QString::fromStdString(path), "PNG")) << path;
    EXPECT_FALSE(QImage(QString::fromStdString(path)).isNull());
  }
  testing_support::TempFolder out_;
};

TEST_F(AudioDialogsScreenshotTest, RendersTheFiveDialogs) {
  ASSERT_EQ(InitTextToSpeech(1), 0);
  {
    // The block destroys this dialog before InitTextToSpeech(0), so it lives wholly between the
    // two calls.
    TtsSettingsDialog settings;
    Save(settings, "tts_settings.png");
  }
  InitTextToSpeech(0);

  // FF FE is the UTF-16 little-endian byte order mark. The text after it is copied as raw memory,
  // two bytes for each char16_t, which agrees with the mark on a little-endian machine.
  std::string voice("\xFF\xFE", 2);
  const std::u16string lines = u"1 Tornado warning\r\n2 Flood warning\r\n3 All clear\r\n4 Test message\r\n";
  voice.append(reinterpret_cast<const char*>(lines.data()), lines.size() * 2);
  MakeFile("voice.txt", voice);
  // The 18 slots after 2 and 3 are zero.
  const uint16_t chosen[20] = {2, 3};
  VoicePickerDialog picker(chosen);
  picker.VoiceList()->setCurrentRow(0);
  Save(picker, "voice_picker.png");

  SetType(3, "Orvalent-NX");
  SetOption(3, u"name1", u"Main gate");
  SetOption(3, u"call_request6", u"yes");
  InputOptionsDialog options(3);
  Save(options, "input_options.png");

  // The whole record is read, two fields are changed and it is written back before the two dialogs
  // below are built for unit 3.
  auto rec = Rec(3);
  rec->listenOption = '2';
  rec->fobAddress = 521;
  Put(3, *rec);
  ListenOptionsDialog listen(3);
  Save(listen, "listen_options.png");
  FobAddressDialog fob(3);
  Save(fob, "fob_address.png");
}

}  // namespace
