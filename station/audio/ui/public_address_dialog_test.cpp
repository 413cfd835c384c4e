/*
 * Drives the public-address window through its public methods and checks its widgets, the shared
 * PaState, the bytes on simulated radio ports and the questions asked. The fixture swaps the
 * microphone for a wave file, radios for pseudo-terminals and, where needed, the RTU for a UDP
 * simulator. A test arranges settings and files first, then builds the dialog, because
 * construction reads them and, given a record, also posts Start PA. Two clocks matter: Run() moves
 * the fake one that drives timers, while PumpUntil() waits in real time for posted messages.
 */
#include "station/audio/ui/public_address_dialog.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/files.h"
#include "platform/text.h"
#include "station/activation/activation_test_station.h"
#include "station/activation/function_codes.h"
#include "station/activation/public_address_opener.h"
#include "station/activation/ui/composer_pages.h"
#include "station/activation/ui/manual_activation_dialog.h"
#include "station/activation/ui/modal_answers_test_support.h"
#include "station/audio/public_address.h"
#include "station/audio/radio_audio.h"
#include "station/audio/radio_audio_test_station.h"
#include "station/audio/radio_port_writers.h"
#include "station/audio/tone_transmission.h"
#include "station/core/ui/skinned_buttons.h"
#include "station/core/ui/widget_test_fixture.h"
#include "station/link/udp_channel.h"
#include "station/shell/ui/window_openers.h"
#include "tests/support/temp_folder.h"
#include <sys/stat.h>
#include "tests/support/rtu_simulator.h"

namespace activation_test {
namespace {

using Answer = testing_support::ScriptedUi::Answer;
using radio_audio_test::PtyCapture;
using radio_audio_test::Ramp;
using radio_audio_test::WaveBytes;

// The lead-in as the ports should carry it: one byte value repeated kRadioLeadInBytes times, built
// once for comparison with captured output.
const std::string kLeadIn(kRadioLeadInBytes, static_cast<char>(kRadioLeadInByte));

// Adds radio captures, the optional simulator and the window's registration to the activation
// station. Much of the state is process-wide (environment, folders, call table), so whatever SetUp
// or a test changes there has to be undone in TearDown.
class PublicAddressDialogTest : public ActivationStation {
 protected:
  // The Qt application must exist before a test constructs a widget, so it comes first.
  void SetUp() override {
    EnsureQtApplication();
    ActivationStation::SetUp();
    setenv("OSSARY_AUDIO", "file", 1);
    // Clears a microphone file inherited from the environment; tests that need speech name their
    // own wave file here before Start PA.
    unsetenv("OSSARY_AUDIO_IN");
    AllowRadioWriters();
    AudioStartTime = 0;  // no earlier test's audio counts as on air
    TemplatesFolder = data_.path();
    MediaFolder = data_.path();
    // Fills the activation table and the opener; TearDown empties both, so a wrapper a test puts
    // into the table ends with that test.
    RegisterPublicAddressWindow();
    SaveSettings();
    // The hex escape ends at the T because T is no hex digit. A first message beginning with a
    // digit or A to F would be swallowed into the escape and break the byte-order mark.
    const std::u16string tts = u"\xFEFFTornado warning\r\nAll clear\r\n";
    // Written as raw UTF-16 units, two bytes each: 1 mark + 15 + 2 + 9 + 2 = 29 units, so 58
    // bytes.
    WriteFile("tts.txt", std::string(reinterpret_cast<const char*>(tts.data()), tts.size() * 2));
  }
  // Audio and writers stop before the things they use disappear: the UDP channel is reset ahead of
  // the simulator, and the captures go after the base tear-down.
  void TearDown() override {
    DiscardPendingAudio();
    StopRadioWriters();
    AllowRadioWriters();
    KillTimer(MainWindow, kRadioChunkTimer);
    SetPublicAddressOpener(nullptr);
    PublicAddressActivations() = {};
    unsetenv("OSSARY_AUDIO");
    unsetenv("OSSARY_AUDIO_IN");
    // The simulator pointer doubles as the sign that UseSimulatorOverUdp() opened the channel;
    // tests without it leave the channel alone.
    if (sim_) InitUdpChannel(0);
    sim_.reset();
    TemplatesFolder.clear();
    MediaFolder.clear();
    ActivationStation::TearDown();
    captures_.clear();
    platform::ClearSerialDeviceOverrides();
  }
  // Gives channel c a serial radio whose output is captured; c = 1 uses COM42. The capture is
  // created under that name before the port is opened, and the port name is stored before
  // OpenChannelPorts() runs. Callers save the settings afterwards.
  PtyCapture& RadioChannel(uint32_t c) {
    const std::string com = "COM" + std::to_string(41 + c);
    captures_.push_back(std::make_unique<PtyCapture>(com.c_str()));
    SetChannel(c, kChannelNq4100PSerial);
    std::strcpy(base_->channels[c].comPort, com.c_str());
    OpenChannelPorts(static_cast<int8_t>(c), 0);
    EXPECT_NE(ChannelPort(c), nullptr);
    return *captures_.back();
  }
  // A failed write ends just this helper, not the calling test, although the test is still marked
  // failed.
  void WriteFile(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File(name), bytes));
  }
  // Simulates RTU 3, the same address PaRecord() aims at, so the activation finds its target.
  void UseSimulatorOverUdp() {
    sim_ = MakeUdpSimulator();
    AddSimulatedRtu(*sim_, 3);
    OpenUdpChannelTo(*sim_);
  }
  // Pumps posted messages (the capture's blocks, the window's requests)
  // until pred holds; real time, the fake clock stands.
  bool PumpUntil(const std::function<bool()>& pred) {
    // Messages are pumped before each look at pred, so it sees the effects of what was just
    // delivered. A time-out comes back as false, which callers turn into an assertion.
    return testing_support::Eventually([&] {
      platform::PumpMessages();
      return pred();
    });
  }
  // A record with destinations lets the dialog start by itself without Select Site(s). Adding
  // kActivationUnattended makes it count as a template, which also closes the window at the
  // time-out.
  static ActivationRecord PaRecord(uint8_t flags = kActivationHasDestinations) {
    ActivationRecord rec = Record(kCodeLivePa, kDestinationRtu, 3, u"Announce");
    rec.flags = flags;
    return rec;
  }
  // Entries carry their arguments, as in "SendWaveFile(temp.wav,0)"; an empty list shows that no
  // wave file was sent.
  std::vector<std::string> WaveFilesSent() { return Calls("SendWaveFile"); }

  std::unique_ptr<testing_support::RtuSimulator> sim_;
  // Held by pointer so that references returned by RadioChannel() stay valid when a second capture
  // makes the vector grow.
  std::vector<std::unique_ptr<PtyCapture>> captures_;
};

TEST_F(PublicAddressDialogTest, OpensWithItsControlsTheMessagesAndTheStoredChoices) {
  base_->paTimeoutIndex = 5;
  SaveSettings();
  // The stored choices have to be in place before the dialog is constructed, since no pre-tone
  // argument is passed to supply them.
  SetIni("voip", "pretone_enabled", "1");
  SetIni("voip", "pretone_filename", "/media/tone.wav");
  WriteFile("pa.3bt", "face=2040A0\n");
  WriteFile("tts.3bt", "face=A04020\n");
  PublicAddressDialog dialog(nullptr, nullptr);
  EXPECT_EQ(PaDialogWindow, dialog.WindowHandle());
  EXPECT_EQ(dialog.windowTitle(), "PA (VOIP)");
  // No question means tts.txt was opened; a missing file would have raised a warning during
  // construction.
  EXPECT_TRUE(ui_.Questions().empty());
  ASSERT_EQ(dialog.Messages()->count(), 2);
  EXPECT_EQ(dialog.Messages()->item(1)->text(), "All clear");
  // Selecting a row copies its message into the text box; Clear() then has to undo both the text
  // and the selection.
  dialog.Messages()->setCurrentRow(0);
  EXPECT_EQ(dialog.Text()->text(), "Tornado warning");
  dialog.Clear();
  EXPECT_TRUE(dialog.Text()->text().isEmpty());
  EXPECT_EQ(dialog.Messages()->currentRow(), -1);
  ASSERT_EQ(dialog.Timeouts()->count(), 8);
  EXPECT_EQ(dialog.Timeouts()->itemText(0), "60");
  EXPECT_EQ(dialog.Timeouts()->itemText(7), "180");
  EXPECT_EQ(dialog.Timeouts()->currentIndex(), 5);
  EXPECT_FALSE(dialog.Timeouts()->isEnabled());  // no Configuration or Global Administrator right
  EXPECT_TRUE(dialog.StartButton()->isEnabled());
  EXPECT_FALSE(dialog.StopButton()->isEnabled());
  EXPECT_EQ(dialog.Meter()->maximum(), 128);
  EXPECT_EQ(dialog.Meter()->value(), 0);
  EXPECT_FALSE(dialog.Meter()->isEnabled());
  EXPECT_FALSE(dialog.MeterCaption()->isEnabled());
  EXPECT_TRUE(dialog.Remaining()->isHidden());
  EXPECT_TRUE(dialog.StateLabel()->isHidden());
  EXPECT_TRUE(dialog.PreToneBox()->isChecked());
  EXPECT_EQ(dialog.PreToneFile()->text(), "/media/tone.wav");
  EXPECT_TRUE(dialog.PreToneFile()->isReadOnly());
  // The live and WAV buttons share one template and the two speech buttons the other, so the files
  // differ in colour and are checked by path.
  for (QPushButton* b : {dialog.StartButton(), dialog.StopButton(), dialog.WavButton()}) {
    EXPECT_EQ(skin::TemplateFile(b), data_.File("pa.3bt"));
  }
  for (QPushButton* b : {dialog.TtsButton(), dialog.AuditionButton()}) {
    EXPECT_EQ(skin::TemplateFile(b), data_.File("tts.3bt"));
  }
  EXPECT_EQ(dialog.StateLabel()->font().bold(), true);
}

TEST_F(PublicAddressDialogTest, WithoutTtsTxtItWarnsAndTheRightsEnableTheTimeoutList) {
  ASSERT_TRUE(platform::DeleteFile(data_.File("tts.txt")));
  for (const UserRight right : {UserRight::kConfiguration, UserRight::kGlobalAdministrator}) {
    // Wipes the rights of the previous pass, so each right is shown to enable the list on its own.
    std::memset(&CurrentUser, 0, sizeof CurrentUser);
    CurrentUser.rights[right == UserRight::kConfiguration ? kUserConfiguration : kUserGlobalAdministrator] = 1;
    PublicAddressDialog dialog(nullptr, nullptr);
    EXPECT_TRUE(dialog.Timeouts()->isEnabled());
    EXPECT_EQ(dialog.Messages()->count(), 0);
  }
  // One warning for each construction: two passes, two questions.
  ASSERT_EQ(ui_.Questions().size(), 2u);
  EXPECT_EQ(ui_.Questions()[0].text, u"Error opening file");
  EXPECT_EQ(ui_.Questions()[0].caption, u"Warning");
}

// Follows the whole sequence: the constructor posts Start PA, the activation goes to the RTU, the
// first radio gets the lead-in, and the captured blocks then go to both radios.
TEST_F(PublicAddressDialogTest, StartPaWithARecordActivatesOverUdpThenTheRadiosGetTheLeadInAndTheBlocks) {
  UseSimulatorOverUdp();
  PtyCapture& first = RadioChannel(1);
  PtyCapture& second = RadioChannel(2);
  SaveSettings();
  // 1000 samples fill two capture blocks, and the port expectations below count each block as 692
  // bytes.
  const std::string mic = Ramp(1000, 3);
  WriteFile("mic.wav", WaveBytes(1, 8000, 8, mic));
  setenv("OSSARY_AUDIO_IN", data_.File("mic.wav").c_str(), 1);
  // Answers whatever the activation asks; an unattended wait would otherwise have nobody to press
  // OK.
  ui_.SetDefault(Answer::Button(IDOK));
  const ActivationRecord rec = PaRecord();
  PublicAddressDialog dialog(&rec, nullptr);
  // The posted Start PA: the activation, the waits, the live start.
  ASSERT_TRUE(PumpUntil([&] { return PaState.capture != nullptr; }));
  // Proves that the activation really left for RTU 3 rather than just being reported as done. The
  // empty check keeps info[0] valid.
  ASSERT_TRUE(testing_support::Eventually([&] {
    for (const testing_support::SimFrame& f : sim_->Frames()) {
      if (f.rtu == 3 && !f.info.empty() && f.info[0] == 16) return true;
    }
    return false;
  }));
  EXPECT_EQ(dialog.StateLabel()->text(), "TALK (Open Mic)");
  EXPECT_FALSE(dialog.StateLabel()->isHidden());
  EXPECT_FALSE(dialog.StartButton()->isEnabled());
  EXPECT_FALSE(dialog.WavButton()->isEnabled());
  EXPECT_TRUE(dialog.StopButton()->isEnabled());
  EXPECT_TRUE(dialog.Meter()->isEnabled());
  // 60 s, less what the activation and the lead-in took: the time-out counts from Start PA.
  const int shown = dialog.Remaining()->text().toInt();
  // Two digits rule out an empty or non-numeric label, which toInt() would turn into 0.
  EXPECT_EQ(dialog.Remaining()->text().size(), 2);
  EXPECT_LE(shown, 60);
  EXPECT_GE(shown, 50);
  // The first port needs "AUDIO" (5 bytes), the lead-in and 2 * 692 = 1384 block bytes; the second
  // needs 1384. The wait accepts more, so the exact sizes are checked afterwards.
  ASSERT_TRUE(PumpUntil([&] {
    return first.Bytes().size() >= 5 + kRadioLeadInBytes + 2 * 692 && second.Bytes().size() >= 2 * 692;
  }));
  EXPECT_EQ(first.Bytes().substr(0, 5 + kRadioLeadInBytes), "AUDIO" + kLeadIn);
  EXPECT_EQ(first.Bytes().size(), 5 + kRadioLeadInBytes + 2 * 692);
  EXPECT_EQ(second.Bytes().size(), 2u * 692u);  // the blocks only
  EXPECT_EQ(second.Bytes().find("AUDIO"), std::string::npos);
  // Has to be read before StopPa(), which puts the meter back to 0.
  EXPECT_GT(dialog.Meter()->value(), 0);
  dialog.StopPa();
  EXPECT_EQ(PaState.capture, nullptr);
  EXPECT_TRUE(dialog.StartButton()->isEnabled());
  EXPECT_TRUE(dialog.StateLabel()->isHidden());
  EXPECT_EQ(dialog.Meter()->value(), 0);
}

TEST_F(PublicAddressDialogTest, ATemplateRecordCountsDownClosesItselfAndAsksNothing) {
  base_->paTimeoutIndex = 1;  // 15 s
  SaveSettings();
  StartTimers();
  const ActivationRecord rec = PaRecord(kActivationHasDestinations | kActivationUnattended);
  PublicAddressDialog dialog(&rec, nullptr);
  // Shown explicitly, because a window that was never visible would pass the later isVisible()
  // check without having closed.
  dialog.show();
  // The countdown must be running before the fake clock moves, or the first seconds would not be
  // counted.
  ASSERT_TRUE(PumpUntil([&] { return PaState.countdown != 0; }));
  EXPECT_FALSE(dialog.RemainingCaption()->isHidden());
  // After 5.5 s five whole seconds have come off the 15, leaving "10". The next 10 s bring the
  // total to 15.5 s, past the time-out.
  Run(5500);
  EXPECT_EQ(dialog.Remaining()->text(), "10");
  EXPECT_EQ(dialog.Remaining()->palette().color(QPalette::WindowText), QColor(Qt::magenta));
  Run(10000);
  platform::PumpMessages();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), 0);
  EXPECT_EQ(PaState.countdown, 0u);
  EXPECT_TRUE(ui_.Questions().empty());
}

TEST_F(PublicAddressDialogTest, ThePreToneGoesOutBeforeLivePaAndTheTickedBoxWithAnEmptyFileStartsAtOnce) {
  PtyCapture& radio = RadioChannel(0);
  SaveSettings();
  StartTimers();
  const std::string tone = Ramp(600);
  // At 11025 Hz and 8 bits the tone is expected on the port sample for sample, so the 600 bytes
  // can be compared directly.
  WriteFile("tone.wav", WaveBytes(1, 11025, 8, tone));
  WriteFile("mic.wav", WaveBytes(1, 8000, 8, Ramp(500)));
  setenv("OSSARY_AUDIO_IN", data_.File("mic.wav").c_str(), 1);
  {
    PublicAddressDialog dialog(nullptr, data_.File("tone.wav").c_str());
    // The box is unticked on purpose: a pre-tone passed to the constructor is played regardless of
    // it.
    dialog.PreToneBox()->setChecked(false);
    // Must be armed before StartPa(), which opens Select Site(s) modally and does not return until
    // it is answered.
    WhenModalOpen<SelectSitesDialog>([](SelectSitesDialog& d) {
      d.Picker()->AddAll();
      d.Send();
    });
    ui_.SetDefault(Answer::Button(IDOK));
    dialog.StartPa();
    EXPECT_EQ(dialog.StateLabel()->text(), "Wait for Pretone");
    EXPECT_TRUE(PaState.liveStartPending);
    EXPECT_EQ(radio.Await(5 + kRadioLeadInBytes).substr(0, 5), "AUDIO");
    // Lets the tone's chunks go out, then gives the PA timer two periods to notice the end and
    // request the live start.
    Run(4 * kLinearChunkMs + 2 * kPaTimerMs);
    ASSERT_TRUE(PumpUntil([&] { return PaState.capture != nullptr; }));
    EXPECT_EQ(dialog.StateLabel()->text(), "TALK (Open Mic)");
    EXPECT_EQ(radio.Await(5 + kRadioLeadInBytes + 600).substr(5 + kRadioLeadInBytes, 600), tone);
    // Forced, because live PA is still running and a plain close could ask. The scope then
    // destroys this window before the next one is built.
    dialog.RequestClose(true);
  }
  PublicAddressDialog dialog(nullptr, nullptr);
  dialog.PreToneBox()->setChecked(true);
  // A ticked box without a file leaves nothing to play, so live PA must not wait for a tone.
  dialog.PreToneFile()->clear();
  WhenModalOpen<SelectSitesDialog>([](SelectSitesDialog& d) {
    d.Picker()->AddAll();
    d.Send();
  });
  dialog.StartPa();
  EXPECT_FALSE(PaState.liveStartPending);
  ASSERT_TRUE(PumpUntil([&] { return PaState.capture != nullptr; }));
  EXPECT_EQ(dialog.StateLabel()->text(), "TALK (Open Mic)");
}

TEST_F(PublicAddressDialogTest, WithAPeerStationWavAndTextGoToThePeerAndNothingIsSentHere) {
  RadioChannel(0);
  base_->voiceRepeater = 1;
  SaveSettings();
  const std::string wav = data_.File("intro.wav");
  WriteFile("intro.wav", WaveBytes(1, 8000, 8, Ramp(300)));
  ActivationRecord* forwarded = nullptr;
  // What the registered forward put into the record before it sent it.
  static std::vector<std::string> paths;
  static std::vector<std::u16string> texts;
  // The table holds plain function pointers, so the replacement lambda cannot capture; statics
  // carry the lists and the original function instead. They outlive the test, hence the clearing
  // below.
  static decltype(PublicAddressActivationCalls::forward) registered;
  paths.clear();
  texts.clear();
  registered = PublicAddressActivations().forward;
  PublicAddressActivations().forward = [](ActivationRecord& r, const std::string& path, std::u16string_view text) {
    // The original runs first, since it is what writes the path or text into the record that is
    // read next.
    registered(r, path, text);
    paths.push_back(platform::FieldText(r.wavePath, sizeof r.wavePath));
    texts.push_back(platform::FieldTextU16(r.speechText, 1023));
  };
  PublicAddressDialog dialog(nullptr, nullptr);
  forwarded = dialog.OwnRecord();
  ui_.Queue(Answer::Path(wav));
  WhenModalOpen<SelectSitesDialog>([](SelectSitesDialog& d) {
    d.Picker()->AddAll();
    d.Send();
  });
  dialog.PaFromWav();
  dialog.Text()->setText("Shelter in place");
  WhenModalOpen<SelectSitesDialog>([](SelectSitesDialog& d) {
    d.Picker()->AddAll();
    d.Send();
  });
  dialog.ActivateTts();
  EXPECT_EQ(paths, (std::vector<std::string>{wav, ""}));  // each Select Site(s) gives a fresh record
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"", u"Shelter in place"}));
  // AddAll() followed by Send() arrives as a single all-call destination rather than a list of
  // sites.
  EXPECT_EQ(forwarded->destinations[0].kind, kDestinationAllCall);  // Select Site(s) filled it
  EXPECT_EQ(forwarded->function, kCodeLivePa);
  EXPECT_TRUE(WaveFilesSent().empty());
  EXPECT_EQ(Count(), 0u);  // nothing activated here
}

TEST_F(PublicAddressDialogTest, WithoutAPeerPaFromWavSendsTheFileAsTempWavToTheRadio) {
  RadioChannel(0);
  SaveSettings();
  StartTimers();
  const std::string wav = data_.File("intro.wav");
  WriteFile("intro.wav", WaveBytes(1, 8000, 8, Ramp(300)));
  PublicAddressDialog dialog(nullptr, nullptr);
  ui_.Queue(Answer::Path(wav));
  ui_.SetDefault(Answer::Button(IDOK));
  WhenModalOpen<SelectSitesDialog>([](SelectSitesDialog& d) {
    d.Picker()->AddAll();
    d.Send();
  });
  dialog.PaFromWav();
  // The chosen file goes out under the name temp.wav, and the copy in the media folder must match
  // intro.wav byte for byte.
  EXPECT_EQ(WaveFilesSent(), (std::vector<std::string>{"SendWaveFile(temp.wav,0)"}));
  std::string temp;
  ASSERT_TRUE(platform::ReadWholeFile(data_.File("temp.wav"), temp));
  EXPECT_EQ(temp, WaveBytes(1, 8000, 8, Ramp(300)));
  // A transmission runs: Quit asks, Cancel keeps the window.
  ASSERT_NE(RadioAudioChunks.buffer, nullptr);
  const size_t asked = ui_.Questions().size();
  // The queued Cancel is used ahead of the default OK set earlier, so the close is refused.
  ui_.Queue(Answer::Button(IDCANCEL));
  EXPECT_FALSE(dialog.RequestClose(false));
  EXPECT_EQ(ui_.Questions().size(), asked + 1);
  EXPECT_EQ(ui_.Questions().back().text, u"Closing this window will terminate PA message in progress");
}

TEST_F(PublicAddressDialogTest, OpeningASecondWindowClosesTheFirstWithoutAsking) {
  std::unique_ptr<PublicAddressDialog> first = std::make_unique<PublicAddressDialog>(nullptr, nullptr);
  first->show();
  RadioChannel(0);
  SaveSettings();
  WriteFile("intro.wav", WaveBytes(1, 8000, 8, Ramp(300)));
  ASSERT_TRUE(SendPaWaveFile(data_.File("intro.wav")));  // a transmission that would be asked about
  const size_t asked = ui_.Questions().size();
  bool secondOpen = false;
  WhenModalOpen<PublicAddressDialog>([&](PublicAddressDialog& d) {
    // The first window may be the one the hook finds; it is skipped so that only the new one is
    // examined.
    if (&d == first.get()) return;
    secondOpen = true;
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(OpenPublicAddressWindow(), &d);
    // Ends the modal loop, without which the opener below would not return.
    d.RequestClose(true);
  });
  EXPECT_EQ(OpenPublicAddressDialog(nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(secondOpen);
  EXPECT_EQ(ui_.Questions().size(), asked);
  // The second window ended with the opener call; releasing the first lets the check confirm that
  // no stale handle remains.
  first.reset();
  EXPECT_EQ(PaDialogWindow, nullptr);
}

TEST_F(PublicAddressDialogTest, SelectPutsTheChosenPreToneInTheBoxAndACancelEmptiesIt) {
  PublicAddressDialog dialog(nullptr, nullptr);
  const std::string tone = data_.File("tone.wav");
  ui_.Queue(Answer::Path(tone));
  dialog.SelectPreTone();
  EXPECT_EQ(dialog.PreToneFile()->text().toStdString(), tone);
  // The whole path is selected after the choice, not merely inserted.
  EXPECT_EQ(dialog.PreToneFile()->selectedText().toStdString(), tone);
  ASSERT_FALSE(ui_.Questions().empty());
  EXPECT_EQ(ui_.Questions().back().caption, u"Select WAV file");
  EXPECT_EQ(ui_.Questions().back().start, data_.path());  // the media folder
  ui_.Queue(Answer::Cancel());
  dialog.SelectPreTone();
  EXPECT_TRUE(dialog.PreToneFile()->text().isEmpty());
  // Quit stores the box and the file.
  ui_.Queue(Answer::Path(tone));
  dialog.SelectPreTone();
  dialog.PreToneBox()->setChecked(true);
  // Nothing is being transmitted, so the unforced close succeeds without a queued answer and saves
  // the choices on the way.
  EXPECT_TRUE(dialog.RequestClose(false));
  EXPECT_TRUE(StoredPreToneEnabled());
  EXPECT_EQ(StoredPreToneFile(), tone);
}

TEST_F(PublicAddressDialogTest, RecordingControlStartsAMixerOrSaysThereIsNone) {
  PublicAddressDialog dialog(nullptr, nullptr);
  std::vector<std::string> started;
  // The launcher refers to the local list, so it is removed again before the test ends.
  SetMixerLauncherForTest([&](const std::string& program) {
    started.push_back(program);
    return true;
  });
  const char* savedPath = std::getenv("PATH");
  // Copied at once, because the pointer from getenv() may no longer be valid after setenv().
  const std::string saved = savedPath != nullptr ? savedPath : "";
  testing_support::TempFolder bin;
  ASSERT_TRUE(platform::WriteFileAtomic(bin.File("pavucontrol"), "#!/bin/sh\n"));
  // The file needs its execute bit to count as a program on PATH.
  ASSERT_EQ(chmod(bin.File("pavucontrol").c_str(), 0755), 0);
  setenv("PATH", bin.path().c_str(), 1);
  dialog.RecordingControl();
  testing_support::TempFolder empty;
  setenv("PATH", empty.path().c_str(), 1);
  const size_t asked = ui_.Questions().size();
  dialog.RecordingControl();
  // Restored ahead of the checks, so a failing assertion cannot leave later tests with an empty
  // search path.
  setenv("PATH", saved.c_str(), 1);
  SetMixerLauncherForTest({});
  EXPECT_EQ(started, (std::vector<std::string>{bin.File("pavucontrol")}));
  ASSERT_EQ(ui_.Questions().size(), asked + 1);
  EXPECT_EQ(ui_.Questions().back().caption, u"Recording Control");
}

}  // namespace
}  // namespace activation_test
