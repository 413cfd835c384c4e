/*
 * Checks how unit types choose windows and function lists, and what the quick activations finally
 * send. The fixture supplies settings, recording windows, scripted answers and a log of calls and
 * frames. Tests change globals such as SelectedRtu and IsClientStation, so the order of steps
 * within each one matters.
 */
#include "station/activation/quick_activation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "station/activation/activation_test_station.h"
#include "station/activation/function_codes.h"
#include "station/activation/status_window_openers.h"

namespace activation_test {
namespace {

class QuickActivationTest : public ActivationStation {};

TEST(StatusFamily, TheUnitTypeChoosesTheWindow) {
  struct Case {
    const char* type;
    StatusFamily family;
  };
  // Besides the plain names, the table holds near misses: "KTW Repeater 2" and "DIV-8000" show
  // that a longer name does not count as the exact one.
  for (const Case c : {Case{"Orvalent-NX400", StatusFamily::kNx400Detail}, Case{"LN300", StatusFamily::kNx400Detail},
                       Case{"Orvalent-PA", StatusFamily::kOrvalent}, Case{"Orvalent-NXBRU", StatusFamily::kNxbru},
                       Case{"KTW Repeater", StatusFamily::kRepeater}, Case{"BASE-901", StatusFamily::kBaseUnit},
                       Case{"DIV-800", StatusFamily::kDigitalRadio}, Case{"TVS-200", StatusFamily::kVoiceSiren},
                       Case{"", StatusFamily::kVoiceSiren}, Case{"KTW-5000", StatusFamily::kController},
                       Case{"Whelen WPS", StatusFamily::kController},
                       // Rows are tried in order: the exact IP-unit names first, the
                       // repeater before the 'K' rule, "Whelen" before the 'B' rule.
                       Case{"Orvalent-NX35", StatusFamily::kNx400Detail}, Case{"Orvalent-NX", StatusFamily::kOrvalent},
                       Case{"Orvalent-NX5", StatusFamily::kVoiceSiren}, Case{"Base Whelen", StatusFamily::kController},
                       Case{"KTW Repeater 2", StatusFamily::kController}, Case{"DIV-8000", StatusFamily::kVoiceSiren}}) {
    EXPECT_EQ(StatusFamilyForUnitType(c.type), c.family) << c.type;
  }
}

TEST_F(QuickActivationTest, OpeningAStatusWindowClosesTheOtherFamilies) {
  std::vector<Received> controller, base;
  // The link-window slots only supply windows that record messages; SetStatusWindowHandle below
  // gives them their status families.
  HWND controllerWindow = OpenWindow(LinkWindow::kSendMessage, &controller);
  HWND baseWindow = OpenWindow(LinkWindow::kDigitalVoice, &base);
  SetStatusWindowHandle(StatusFamily::kController, controllerWindow);
  SetStatusWindowHandle(StatusFamily::kBaseUnit, baseWindow);
  SetUnitType(4, "BASE-904");
  // Selects RTU 4, counted from 0, the one whose type was just set.
  SelectedRtu = 3;
  // Without an opener the family has no window to show.
  EXPECT_EQ(OpenStatusWindow(mainWindow_), 0);
  platform::PumpMessages();
  // The first call also posted a close to the controller window. It is delivered and dropped here
  // so that the count of 1 below belongs to the second call alone.
  controller.clear();
  // The opener lambda captures nothing and reports through this static, which is reset because it
  // keeps its value if the test runs again.
  static HWND openedOver;
  openedOver = nullptr;
  SetFamilyStatusWindowOpener(StatusFamily::kBaseUnit, [](HWND parent) -> int32_t {
    openedOver = parent;
    return 1;
  });
  EXPECT_EQ(OpenStatusWindow(mainWindow_), 1);
  EXPECT_EQ(openedOver, mainWindow_);
  EXPECT_EQ(StatusWindowParent, mainWindow_);
  ClearFamilyStatusWindowOpeners();
  platform::PumpMessages();
  ASSERT_EQ(controller.size(), 1u);
  EXPECT_EQ(controller[0].msg, WM_COMMAND);
  EXPECT_EQ(controller[0].w, kStatusWindowClose);
  // The base window belongs to the wanted family, so it gets no close request.
  EXPECT_TRUE(base.empty());

  // Only the selected RTU reloads the status windows; with a record, the
  // open RTU list refreshes the row of any RTU.
  OpenWindow(LinkWindow::kRtuList, nullptr);
  RtuRecord rec{};
  // RTU 9 is not the selected one, so the base window stays silent, while the list is told to
  // refresh row 8, counted from 0.
  NotifyRtuUpdated(&rec, 9);
  platform::PumpMessages();
  EXPECT_TRUE(base.empty());
  EXPECT_EQ(Calls("UpdateRtuListRow"), (std::vector<std::string>{"UpdateRtuListRow(8, 0)"}));
  // RTU 4 is the selected one, and a null record is enough to make its status window reload.
  NotifyRtuUpdated(nullptr, 4);
  platform::PumpMessages();
  ASSERT_EQ(base.size(), 1u);
  EXPECT_EQ(base[0].msg, kStatusWindowReload);
  // Takes the windows out of the shared table so that no later post goes to them.
  SetStatusWindowHandle(StatusFamily::kController, nullptr);
  SetStatusWindowHandle(StatusFamily::kBaseUnit, nullptr);
}

TEST_F(QuickActivationTest, TheDialogOffersNamesByUnitType) {
  EXPECT_EQ(FunctionNameCount("TVS-200"), 200u);
  EXPECT_EQ(FunctionNameCount("KTW Repeater"), 6u);  // the first character decides
  EXPECT_EQ(FunctionNameCount("Orvalent-NX"), 200u);
  EXPECT_EQ(FunctionNameCount("Orvalent-NX400"), 50u);
  EXPECT_EQ(FunctionNameCount("KTW-5000"), 6u);
  EXPECT_EQ(FunctionNameCount("DIV-800"), 6u);

  const auto siren = FunctionChoices(*base_, 6);
  // Six names plus the three special codes; with no more than 6 names, the announcements and the
  // time sync are left out.
  ASSERT_EQ(siren.size(), 9u);
  EXPECT_EQ(siren[6].text, u"Master Reset");
  EXPECT_EQ(siren[8].code, kCodeCancel);
  const auto repeater = FunctionChoices(*base_, 200);
  // 200 names, 3 special codes and 4 further entries for announcements and time sync.
  ASSERT_EQ(repeater.size(), 207u);
  EXPECT_EQ(repeater[49].code, 50);
  EXPECT_EQ(repeater[50].code, 61);
  EXPECT_EQ(repeater[199].code, 210);
  EXPECT_EQ(repeater.back().text, u"LED Display Time Sync");
}

TEST_F(QuickActivationTest, TheDialogSendsOneRtuByItsVirtualNumber) {
  // RTU 12 and RTU 40 swap numbers, so a mix-up of virtual and actual numbers would show in the
  // frame.
  WriteSiteMapping({{12, 40}, {40, 12}});
  // Index 60 holds name 61, the one that code 71 stands for (71 - 10).
  platform::CopyU16(base_->functionNames[60], 512, u"61 Alert");
  ActivationRecord rec = BuildQuickActivation(*base_, 71, 40, u"");
  EXPECT_EQ(rec.destinations[0].value, 40u);
  EXPECT_EQ(ActivationName(rec), u"61 Alert");
  EXPECT_EQ(QuickActivationName(*base_, 60), u" ");
  EXPECT_EQ(QuickActivationName(*base_, kCodePollRequest), u"Poll Request");
  ui_.Queue(testing_support::ScriptedUi::Answer::Button(IDOK));
  SaveSettings();
  SendQuickActivation(mainWindow_, rec);
  // The frame counts functions from 0, so function 61 appears as 60, and virtual number 40 has
  // become RTU 12.
  EXPECT_EQ(Frames(), (std::vector<Frame>{{16, 60, 12}}));  // RTU 12 gets function 61

  // 2000 characters go in, and the record keeps the first 1022.
  const ActivationRecord speech = BuildQuickActivation(*base_, kCodeTextToSpeech, 40, std::u16string(2000, u'a'));
  EXPECT_EQ(platform::U16Length(speech.speechText), 1022u);
}

TEST_F(QuickActivationTest, LivePaIsRefusedOnAClientStation) {
  const ActivationRecord rec = BuildQuickActivation(*base_, kCodeLivePa, 3, u"");
  IsClientStation = 1;
  SendQuickActivation(mainWindow_, rec);
  ASSERT_EQ(ui_.Questions().size(), 1u);
  EXPECT_EQ(ui_.Questions()[0].text, u"Live PA not available from clients");
  EXPECT_TRUE(Calls("OpenPublicAddressDialog").empty());
  // The same record is sent again after the flag is cleared, so the station's role alone decides
  // between refusal and opening.
  IsClientStation = 0;
  SendQuickActivation(mainWindow_, rec);
  EXPECT_EQ(Calls("OpenPublicAddressDialog").size(), 1u);
  // Neither send produced a frame: Live PA leaves the sending to the public-address window.
  EXPECT_EQ(Count(), 0u);
}

TEST_F(QuickActivationTest, ActivateFunctionOnRtuAddressesZonesAndTheAllCall) {
  SaveSettings();
  // 305 is the group base 300 plus 5, so it becomes zone 5 rather than an RTU.
  EXPECT_EQ(ActivateFunctionOnRtu(nullptr, 3, 305, u"Zone five"), 2u);
  EXPECT_EQ(ActivateFunctionOnRtu(nullptr, 3, 300, u"All"), 2u);
  EXPECT_EQ(ActivateFunctionOnRtu(nullptr, 3, 9, u"One"), 2u);
  // Group addresses leave as they were given, and RTU 9 comes out as 9 although the record holds
  // its virtual number.
  EXPECT_EQ(Frames(), (std::vector<Frame>{{16, 2, 305}, {16, 2, 300}, {16, 2, 9}}));
  // "Repeat All Call 3 Times" sends the group frames three times.
  ResetLinkState();
  base_->repeatAllCall = 1;
  SaveSettings();
  ActivateFunctionOnRtu(nullptr, 3, 305, u"Zone five");
  // One zone destination gives one frame, times three because ActivateFunctionOnRtu copies the
  // setting into the record's flags.
  EXPECT_EQ(Count(), 3u);
}

}  // namespace
}  // namespace activation_test
