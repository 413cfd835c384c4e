/*
 * Drives the RTU parameter dialogs in two ways: built directly and worked through their accessors,
 * or run modally through their entry functions while a queued callback plays the operator. A modal
 * call blocks until its dialog ends, so its callback is queued with WhenOpen before the call is
 * made. The tests read results from the return values, from the shared result texts such as
 * ParameterText, and from the message boxes the fixture's scripted answers recorded.
 */
#include "station/rtuconfig/ui/parameter_dialogs.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaObject>
#include <QPushButton>
#include <QScrollBar>
#include <functional>

#include "platform/files.h"
#include "station/rtuconfig/ui/rtu_list_test_station.h"

namespace rtu_list_test {
namespace {

using namespace rtu_dialogs;

// Acts on the next visible dialog of type D once its own loop runs.
template <typename D>
void WhenOpen(std::function<void(D&)> act, int tries = 10000) {
  // Queued, so the lambda waits for an event loop: the caller goes on to its blocking modal call,
  // and that call's own loop delivers it. The application must exist by then, as it is the
  // receiver.
  QMetaObject::invokeMethod(
      qApp,
      [act, tries] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
          // The dialog classes carry no Q_OBJECT macro, which qobject_cast needs, so dynamic_cast
          // tests the type. A dialog that is built but not yet shown is passed over.
          if (auto* d = dynamic_cast<D*>(w); d != nullptr && d->isVisible()) {
            act(*d);
            return;
          }
        }
        // Not open yet: look again on a later pass of the loop. When the tries run out the lambda
        // ends without failing the test, and a dialog that opens afterwards gets no answer.
        if (tries > 0) WhenOpen<D>(act, tries - 1);
      },
      Qt::QueuedConnection);
}

class ParameterDialogTest : public RtuListStation {
 protected:
  // Writes the voice file as UTF-16 in the machine's byte order behind a byte order mark, two
  // bytes per code unit. A failed assertion here returns from this helper, not from the test that
  // called it.
  void WriteVoiceFile(const std::u16string& text) {
    std::u16string all = u"\uFEFF" + text;
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("voice.txt"),
                                          std::string(reinterpret_cast<const char*>(all.data()), all.size() * 2)));
  }
  // Counts the message boxes with exactly this text since the test began, so a test with several
  // cases compares the count before and after.
  size_t Boxes(const char16_t* text) {
    size_t n = 0;
    for (const auto& q : ui_.Questions()) n += q.text == text ? 1 : 0;
    return n;
  }
};

TEST_F(ParameterDialogTest, PowerLevelStepsWithinItsRange) {
  struct Case {
    int32_t mode;
    int start;
    QAbstractSlider::SliderAction action;
    int value;
    int32_t level;
    const char* label;
  };
  // From 19 a page step stops at 20, and from 2 a page step back stops at 0, so the ends hold. In
  // mode 1 position 49 gives level 0, while its neighbour 50 gives 50.
  const Case cases[] = {
      {0, 19, QAbstractSlider::SliderPageStepAdd, 20, 20, "20 dB"},
      {0, 2, QAbstractSlider::SliderPageStepSub, 0, 0, "0 dB"},
      {0, 5, QAbstractSlider::SliderSingleStepAdd, 6, 6, "6 dB"},
      {0, 7, QAbstractSlider::SliderToMaximum, 20, 20, "20 dB"},
      {1, 49, QAbstractSlider::SliderNoAction, 49, 0, "Disabled"},  // left at 49: disabled, given as 0
      {1, 49, QAbstractSlider::SliderSingleStepAdd, 50, 50, "50 dB"},
      {1, 60, QAbstractSlider::SliderToMinimum, 49, 0, "Disabled"},
      {1, 79, QAbstractSlider::SliderPageStepAdd, 80, 80, "80 dB"},
  };
  for (const Case& c : cases) {
    PowerLevelDialog d(c.mode);
    // A new dialog starts at the low end of its range and takes nothing over from the one before.
    EXPECT_EQ(d.Bar()->value(), c.mode == 1 ? 49 : 0);
    d.Bar()->setValue(c.start);
    if (c.action != QAbstractSlider::SliderNoAction) d.Bar()->triggerAction(c.action);
    EXPECT_EQ(d.Bar()->value(), c.value) << c.mode << " " << c.start;
    EXPECT_EQ(d.Level(), c.level) << c.mode << " " << c.start;
    EXPECT_EQ(d.ValueLabel()->text(), c.label) << c.mode << " " << c.start;
  }
  PowerLevelDialog ambient(1);
  EXPECT_EQ(ambient.windowTitle(), "Ambient Attenuation Threshold");
  // Run modally: OK at 0 dB gives 0, the close box -1.
  WhenOpen<PowerLevelDialog>([](PowerLevelDialog& d) { d.OkButton()->click(); });
  EXPECT_EQ(PowerLevelDialogProc(nullptr, 0), 0);
  WhenOpen<PowerLevelDialog>([](PowerLevelDialog& d) { d.reject(); });
  // Level 0 is a valid answer in both modes, so closing needs a value of its own.
  EXPECT_EQ(PowerLevelDialogProc(nullptr, 1), -1);
}

TEST_F(ParameterDialogTest, TheVoiceListSkips255And256AndTakesNamesOnlyInTheirPlace) {
  {
    VoiceNumberDialog d(4091);  // no voice.txt: numbers only
    ASSERT_EQ(d.List()->count(), 4091);
    // Index 253 gives 253 + 1 = 254, index 254 gives 254 + 3 = 257 and the last, 4090, gives 4093.
    EXPECT_EQ(d.List()->item(253)->text(), "254");
    EXPECT_EQ(d.List()->item(254)->text(), "257");
    EXPECT_EQ(d.List()->item(4090)->text(), "4093");
  }
  std::u16string file;
  for (int line = 1; line <= 20; ++line) {
    if (line == 3) {
      file += u"017 Misplaced\r\n";
    } else if (line == 17) {
      file += u"017 Tornado warning\r\n";
    } else {
      file += platform::FormatW(u"%03d Message %d\r\n", line, line);
    }
  }
  WriteVoiceFile(file);
  VoiceNumberDialog d(250);
  ASSERT_EQ(d.List()->count(), 250);
  EXPECT_EQ(d.List()->item(2)->text(), "003");
  EXPECT_EQ(d.List()->item(16)->text(), "017 Tornado warning");
  EXPECT_EQ(d.List()->item(19)->text(), "020 Message 20");
  EXPECT_EQ(d.List()->item(20)->text(), "021");

  // OK without a choice is refused and keeps the dialog; a double click takes the entry.
  WhenOpen<VoiceNumberDialog>([](VoiceNumberDialog& v) {
    // No row has been chosen yet; the refusal is the one "Invalid Value" box counted after the
    // modal call.
    v.OkButton()->click();
    EXPECT_TRUE(v.isVisible());
    v.List()->setCurrentRow(16);
    // Emitting the signal stands for the mouse. It must end the dialog, or the modal call below
    // would go on waiting.
    emit v.List()->itemDoubleClicked(v.List()->item(16));
  });
  std::u16string number;
  EXPECT_EQ(VoiceNumberDialogProc(nullptr, 250, &number), 1);
  // The result is the number's text alone, without the name shown in the row.
  EXPECT_EQ(number, u"017");
  EXPECT_EQ(VoiceNumberText, u"017");
  EXPECT_EQ(Boxes(u"Invalid Value"), 1u);
  WhenOpen<VoiceNumberDialog>([](VoiceNumberDialog& v) { v.reject(); });
  EXPECT_EQ(VoiceNumberDialogProc(nullptr, 250, &number), 0);
  EXPECT_EQ(VoiceNumberText, u"017");  // kept until the next OK
}

TEST_F(ParameterDialogTest, AmpZoneGivesOneCharacterPerBox) {
  AmpZoneDialog yd("YD-3");
  for (int k = 1; k <= 16; ++k) {
    EXPECT_TRUE(yd.Box(k)->isChecked()) << k;
    EXPECT_TRUE(yd.Box(k)->isEnabled()) << k;
  }
  EXPECT_EQ(yd.Box(16)->text(), "Amp16 / Line Level");
  yd.Box(2)->setChecked(false);
  yd.Box(16)->setChecked(false);
  yd.Ok();
  EXPECT_EQ(yd.result(), 1);
  // Boxes 2 and 16 were cleared, so the second and the last character are '0'.
  EXPECT_EQ(AmpZoneText, u"1011111111111110");

  AmpZoneDialog other("KTW 3917");
  for (int k = 1; k <= 16; ++k) EXPECT_EQ(other.Box(k)->isEnabled(), k <= 6) << k;

  // EditRecord counts units from 1 and SelectedRtu from 0, so unit 2 is index 1.
  EditRecord(2, [](RtuRecord& r) { std::strcpy(r.unitType, "YDNT-B"); });
  SelectedRtu = 1;
  WhenOpen<AmpZoneDialog>([](AmpZoneDialog& d) {
    EXPECT_TRUE(d.Box(12)->isEnabled());  // the selected RTU's type
    d.Box(1)->setChecked(false);
    d.OkButton()->click();
  });
  std::u16string zone;
  EXPECT_EQ(AmpZoneDialogProc(nullptr, &zone), 1);
  // Only box 1 is off: the boxes cleared in the earlier dialog start ticked again in a new one.
  EXPECT_EQ(zone, u"0111111111111111");
}

TEST_F(ParameterDialogTest, NumberEntryAcceptsUpToItsLimit) {
  struct Case {
    int32_t mode;
    const char* text;
    bool accepted;
  };
  // 500 passes as a delay but not as a repeat count, whose last valid value is 255. Empty text and
  // text that is not all digits, such as 12x, are accepted too, while -5 is refused.
  const Case cases[] = {{0, "500", true}, {1, "500", false}, {0, "0", true},   {1, "0", true},   {0, "", true},
                        {1, "", true},    {0, "-5", false},  {1, "255", true}, {1, "256", false}, {0, "12x", true},
                        {0, "x", true}};
  for (const Case& c : cases) {
    NumberEntryDialog d(c.mode);
    d.Edit()->setText(c.text);
    // Taken just before Ok, so that the comparison below sees the box of this case alone.
    const size_t boxes = Boxes(u"Value Must Be Less than 500");
    d.Ok();
    EXPECT_EQ(d.result() == 1, c.accepted) << c.mode << " " << c.text;
    EXPECT_EQ(Boxes(u"Value Must Be Less than 500"), boxes + (c.accepted ? 0 : 1)) << c.mode << " " << c.text;
    // The typed text arrives here even when the value is refused; the dialog's result tells
    // whether it was accepted.
    EXPECT_EQ(ParameterText, QString(c.text).toStdU16String());
  }
  NumberEntryDialog repeat(1);
  EXPECT_EQ(repeat.windowTitle(), "Repeat Count");
  EXPECT_EQ(repeat.Edit()->maxLength(), 3);
  WhenOpen<NumberEntryDialog>([](NumberEntryDialog& d) {
    d.Edit()->setText("30");
    d.OkButton()->click();
  });
  std::u16string text;
  EXPECT_EQ(NumberEntryDialogProc(nullptr, 0, &text), 1);
  EXPECT_EQ(text, u"30");
}

TEST_F(ParameterDialogTest, SendMessageRefusesBaseUnitsAllButThePoll) {
  EditRecord(3, [](RtuRecord& r) { std::strcpy(r.unitType, "BASE 900"); });
  SelectedRtu = 2;
  {
    SendMessageDialog d;
    // Building the dialog is enough to register its handle with the link; it need not be shown.
    EXPECT_EQ(LinkWindowHandle(LinkWindow::kSendMessage), d.Handle());
    EXPECT_EQ(d.windowTitle(), "Send Message to RTU");
    for (int id : {kClearCountersId, kGeneralParametersId, kProgramId}) {
      d.Button(id)->click();
      // Asserted, because back() on an empty list would be undefined.
      ASSERT_FALSE(ui_.Questions().empty());
      EXPECT_EQ(ui_.Questions().back().text, u"This command may not be sent to BASE type units") << id;
      EXPECT_EQ(ui_.Questions().back().caption, u"Error") << id;
      // The flags also hold the button set, so the icon bits are masked out before comparing.
      EXPECT_EQ(ui_.Questions().back().flags & MB_ICONSTOP, static_cast<UINT>(MB_ICONSTOP));
    }
    EXPECT_EQ(ErrorLog().find(" programming "), std::string::npos);  // no upload was tried
    EXPECT_EQ(Count(), 0u);
    d.Button(kPollId)->click();
    EXPECT_EQ(Count(), 1u);  // the poll is queued
    // The link's lines go to the Comm Monitor.
    AppendProgressLine(LinkWindow::kSendMessage, u"Acked");
    ASSERT_EQ(d.CommMonitor()->count(), 1);
    EXPECT_EQ(d.CommMonitor()->item(0)->text(), "Acked");
    d.Button(kQuitId)->click();
    // Quit withdraws the handle at once, while the dialog object still exists.
    EXPECT_EQ(LinkWindowHandle(LinkWindow::kSendMessage), nullptr);
  }
  // Another unit: Program runs the upload with the dialog as its window.
  SelectedRtu = 3;
  WhenOpen<SendMessageDialog>([](SendMessageDialog& d) {
    d.Button(kProgramId)->click();
    // reject is protected in SendMessageDialog but public in QDialog; the call through the base
    // still reaches the override.
    static_cast<QDialog&>(d).reject();  // the close box
  });
  const size_t boxes = ui_.Questions().size();
  ShowSendMessageDialog(nullptr);
  // The test station has no tone files: the upload of RTU 004 is logged as not
  // sent, and told in a box over the dialog.
  EXPECT_NE(ErrorLog().find("RTU 004 programming not sent"), std::string::npos) << ErrorLog();
  EXPECT_GT(ui_.Questions().size(), boxes);
  EXPECT_EQ(LinkWindowHandle(LinkWindow::kSendMessage), nullptr);
}

}  // namespace
}  // namespace rtu_list_test
