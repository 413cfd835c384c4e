// Renders a 24-button screen, the keyboard, a Summary and the staging menu
// into PNG files: into $OSSARY_SCREENSHOTS when set (docs/screenshots/
// wizard-24-buttons.png, wizard-keyboard.png, wizard-summary.png,
// staging-menu.png), else into a temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "station/activation/ui/alert_assist_wizard_test_support.h"
#include "tests/support/temp_folder.h"

namespace activation_test {
namespace {

// Walks one scripted wizard run and the staging menu through their windows and saves a picture of
// four of them. The test first builds an ini file whose sections name each other through
// ButtonNextScreen, then sets up steps that grab the open window and press a key to move on. The
// steps share saved_, which gathers one result per picture and is checked at the end. RunWizard
// must come after the steps for its screens, and RunScript after those for the staging menu.
class AlertAssistScreenshots : public WizardStation {
 protected:
  std::string Folder() const {
    const char* env = std::getenv("OSSARY_SCREENSHOTS");
    // A variable that is set but empty counts as unset, so the pictures then go to out_.
    return env != nullptr && *env != '\0' ? std::string(env) : out_.path();
  }
  // Saves the open window as name, then closes it.
  void Shoot(const char* name) {
    Step([this, name] {
      // OpenScreen gives null when no wizard screen is open, and that null makes the same step
      // fall through to the staging menu. With neither window open, false is recorded instead of a
      // picture.
      QWidget* w = alert_assist_ui::OpenScreen();
      if (w == nullptr) w = alert_assist_ui::OpenStagingMenu();
      const std::string path = platform::JoinPath(Folder(), name);
      saved_.push_back(w != nullptr && w->grab().save(QString::fromStdString(path), "PNG") &&
                       platform::FileExists(path));
      // On a wizard screen this command reaches done(0), the same end as closing the window.
      SendMessage(OpenHandle(), WM_COMMAND, alert_assist_ui::kCloseCommand, 0);
    });
  }
  testing_support::TempFolder out_;
  std::vector<bool> saved_;
};

TEST_F(AlertAssistScreenshots, TheScreensAndTheStagingMenu) {
  std::vector<std::string> lines = {"[General]", "InitialScreen=Area 24ButtonScreen", "[Area 24ButtonScreen]",
                                    "Caption=Select the area", "BannerText=WHERE?", "BannerSize=200", "BannerColor=_DKBLUE",
                                    "BackgroundColor=_LLTGRAY", "TextSize=14"};
  const char* areas[] = {"North", "South", "East", "West", "Harbour", "Airport", "Campus", "Hospital"};
  // Buttons 1 to 8 take the area names and 9 to 24 become "Zone 9" to "Zone 24". The colours go
  // round in threes: button 1 is _CLOUDBLUE, 2 is _GREEN, 3 is _YELLOW, 4 is _CLOUDBLUE again.
  for (int n = 1; n <= 24; ++n) {
    const std::string k = std::to_string(n);
    lines.push_back("ButtonName" + k + "=" + (n <= 8 ? areas[n - 1] : "Zone " + k));
    lines.push_back("ButtonColor" + k + "=" + (n % 3 == 0 ? "_YELLOW;_BLACK" : n % 3 == 1 ? "_CLOUDBLUE;_BLACK" : "_GREEN;_BLACK"));
    lines.push_back("ButtonNextScreen" + k + "=Code KeyboardScreen");
  }
  lines.insert(lines.end(), {"[Code KeyboardScreen]", "Caption=Enter the code", "BannerText=CODE", "BannerSize=200", "TextSize=14",
                             "ButtonName37=Add", "ButtonName38=Del", "ButtonName39=Back", "ButtonName40=Continue",
                             "ButtonColor40=_GREEN;_BLACK", "ButtonNextScreen40=Confirm Summary"});
  // Button numbers start at 1, so digit 0 sits on button 1 and digit 9 on button 10. The letters
  // follow from button 11 (A) to 36 (Z), which leaves 37 to 40 for Add, Del, Back and Continue.
  for (int d = 0; d <= 9; ++d) lines.push_back("ButtonName" + std::to_string(d + 1) + "=" + std::to_string(d));
  for (int l = 0; l < 26; ++l) lines.push_back("ButtonName" + std::to_string(l + 11) + "=" + std::string(1, char('A' + l)));
  lines.insert(lines.end(), {"[Confirm Summary]", "BannerText=CONFIRM", "BannerSize=200", "ButtonName1=ACTIVATE", "ButtonColor1=_RED;_WHITE",
                             "ButtonName2=Back", "ButtonNextScreen2=back", "ButtonName3=Cancel",
                             "ButtonColor3=_LTGRAY;_BLACK", "[Staging]", "Caption=Muster areas",
                             "ColumnHeaderText1=Sites", "ColumnHeaderText2=Commands", "ColumnHeaderSize=120", "ButtonName25=All",
                             "ButtonName26=Clear", "ButtonName27=Green", "ButtonColor27=_GREEN;_BLACK;green.bmp;1xxx",
                             "ButtonName28=Red", "ButtonColor28=_RED;_WHITE;red.bmp;01xx", "ButtonName35=Yellow",
                             "ButtonColor35=_YELLOW;_BLACK;yellow.bmp;xx1x", "ButtonName29=Off",
                             "ButtonColor29=_LTGRAY;_BLACK;off.bmp;0000", "ButtonName30=PA", "ButtonName31=Poll",
                             "ButtonName32=Send", "ButtonName33=Done", "ButtonName34=Back"});
  for (int n = 1; n <= 8; ++n) {
    lines.push_back("ButtonName" + std::to_string(n) + "=" + areas[n - 1]);
    lines.push_back("ButtonRTU" + std::to_string(n) + "=" + std::to_string(n));
  }
  WriteAlertAssist(lines);
  Step([this] {
    const std::string path = platform::JoinPath(Folder(), "wizard-24-buttons.png");
    saved_.push_back(alert_assist_ui::OpenScreen()->grab().save(QString::fromStdString(path), "PNG"));
    // Presses button 5, "Harbour", whose next screen is the keyboard.
    SendMessage(OpenHandle(), WM_COMMAND, alert_assist_ui::kFirstButtonId + 5, 0);
  });
  // These keys are captioned 1, 2, Add and 3.
  for (uint32_t key : {2u, 3u, 37u, 4u}) Press(key);
  Step([this] {
    const std::string path = platform::JoinPath(Folder(), "wizard-keyboard.png");
    saved_.push_back(alert_assist_ui::OpenScreen()->grab().save(QString::fromStdString(path), "PNG"));
    SendMessage(OpenHandle(), WM_COMMAND, alert_assist_ui::kFirstButtonId + 40, 0);
  });
  Shoot("wizard-summary.png");
  Close();  // the initial screen again
  RunWizard();
  Press(1);
  Press(2);
  Press(28);  // Red, blinking until sent
  Shoot("staging-menu.png");
  RunScript([] { StagingDialogProc(MainWindow); });
  // Comparing the whole vector also fails when a step did not run, since there would be fewer than
  // four entries.
  EXPECT_EQ(saved_, std::vector<bool>(4, true));
}

}  // namespace
}  // namespace activation_test
