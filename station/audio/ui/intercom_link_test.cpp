// The intercom end to end behind the message server with the real client
// library: the unit commands leave as 'D' messages whose frames the RTU
// simulator's decoder reads, the captured audio as 'A' messages to the call's
// units, audio the server sends on link 1 plays, and a unit's status reply
// with a call-request input lists it in the open intercom, or opens the
// intercom in its call-request form.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QTreeWidget>

#include <cstdlib>
#include <cstring>

#include "platform/beep.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/wav.h"
#include "station/audio/audio_stream_hooks.h"
#include "station/audio/intercom.h"
#include "station/audio/ip_audio_ring.h"
#include "station/audio/ui/intercom_dialog.h"
#include "station/core/channel_settings.h"
#include "station/core/rtu_map_state.h"
#include "station/core/ui/list_view_sort.h"
#include "station/core/ui/widget_test_fixture.h"
#include "station/network/audio_stream.h"
#include "station/network/ip_link_test_station.h"
#include "station/speakers/input_actions.h"
#include "station/speakers/register_speaker_families.h"
#include "tests/support/orvalent_replies.h"
#include "tests/support/temp_folder.h"

namespace {

using ip_link_test::IpLinkMessageBytes;
using ip_link_test::IpLinkServerTest;
using testing_support::Bytes;
using testing_support::DecodeSimFrame;
using testing_support::IpLinkMessageDestinations;
using testing_support::IpLinkMessageValue;
using testing_support::SimFrame;
using testing_support::TextBytes;

class IntercomLinkTest : public IpLinkServerTest {
 protected:
  void SetUp() override {
    IpLinkServerTest::SetUp();
    EnsureQtApplication();
    InstallAudioStream();
    for (uint32_t n = 1; n <= 4; ++n) SetUnitType(n, "Orvalent-NX");
    SetChannel(0, kChannelIpLink);
    SaveSettings();
    AudioCaptureFolder = capture_.path();
    TemplatesFolder = templates_.path();
    setenv("OSSARY_AUDIO", "file", 1);
    setenv("OSSARY_AUDIO_OUT", played_.path().c_str(), 1);
    unsetenv("OSSARY_AUDIO_IN");
    platform::SetBeepHook([](uint32_t, uint32_t) {});
    Intercom.callUnit = 0;
    Intercom.callRequestAlert = 0;
    RegisterLinkOne();
    StartTimers(true);
  }
  void TearDown() override {
    dialog_.reset();
    StopAudioSenders();
    SetAudioStreamHooks(nullptr);
    platform::SetBeepHook(nullptr);
    unsetenv("OSSARY_AUDIO_IN");
    unsetenv("OSSARY_AUDIO_OUT");
    unsetenv("OSSARY_AUDIO");
    AudioCaptureFolder.clear();
    TemplatesFolder.clear();
    Intercom.callUnit = 0;
    IpLinkServerTest::TearDown();
  }
  static bool IsData(const Bytes& f) { return IpLinkMessageValue(f, "~C") == TextBytes("D"); }
  static bool IsAudio(const Bytes& f) { return IpLinkMessageValue(f, "~C") == TextBytes("A"); }
  // The frames of the 'D' messages the server got, as the simulator reads them.
  std::vector<SimFrame> DataFrames() {
    std::vector<SimFrame> out;
    for (const Bytes& f : server_->Frames()) {
      if (!IsData(f)) continue;
      const std::optional<Bytes> p = IpLinkMessageValue(f, "P");
      if (p && p->size() > 6) out.push_back(DecodeSimFrame(Link(), Bytes(p->begin() + 3, p->end() - 3)));
    }
    return out;
  }
  // Runs the 25 ms ticks until the server holds count 'D' messages. The link
  // hands a frame to the IP link within a few ticks; past 80 of them (2 s) only
  // the real time of the message server's delivery is waited for, so that a
  // slow delivery on a loaded machine never runs the fake clock into the
  // listen's 5-s time-out.
  void SendFrames(size_t count) {
    int ticks = 0;
    ASSERT_TRUE(PumpUntil([&] {
      if (ticks < 80) {
        Run(25);
        ++ticks;
      }
      return server_->CountFrames(&IsData) >= count;
    }));
  }
  IntercomDialog& Open() {
    dialog_ = std::make_unique<IntercomDialog>(0);
    return *dialog_;
  }

  std::unique_ptr<IntercomDialog> dialog_;
  testing_support::TempFolder capture_, templates_, played_, input_;
};

TEST_F(IntercomLinkTest, ATalkSendsTheCommandAndTheCapturedAudioToItsUnits) {
  const std::vector<uint8_t> samples(4000, 200);
  const std::string wav = platform::JoinPath(input_.path(), "microphone.wav");
  ASSERT_TRUE(platform::WriteWavFile(wav, platform::WavFormat{1, 8000, 8}, samples.data(), samples.size()));
  setenv("OSSARY_AUDIO_IN", wav.c_str(), 1);
  IntercomDialog& d = Open();
  d.SelectUnits({2, 3});
  d.Command(kIntercomTalkId);
  SendFrames(1);
  const std::vector<SimFrame> frames = DataFrames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(frames[0].Valid());
  EXPECT_EQ(frames[0].destination, 999u);
  ASSERT_GE(frames[0].info.size(), 65u);
  EXPECT_EQ(frames[0].info[0], 0x04);
  EXPECT_EQ(frames[0].info[1], 0x60);  // units 2 and 3
  ASSERT_TRUE(PumpUntil([&] { return server_->CountFrames(&IsAudio) >= 8; }));
  size_t audio = 0;
  for (const Bytes& f : server_->Frames()) {
    if (!IsAudio(f)) continue;
    ++audio;
    EXPECT_EQ(IpLinkMessageValue(f, "P")->size(), 500u);
    const std::vector<uint16_t> units = IpLinkMessageDestinations(f);
    EXPECT_EQ(units, (std::vector<uint16_t>{2, 3}));
  }
  // The capture goes on while the test waits, so on a loaded machine more than
  // the file's 8 blocks may have left by now.
  EXPECT_GE(audio, 8u);
}

TEST_F(IntercomLinkTest, AListenPlaysTheAudioOfLinkOneAndEndCallSendsListenOff) {
  IntercomDialog& d = Open();
  d.SelectUnits({4});
  d.Command(kIntercomListenId);
  SendFrames(1);
  ASSERT_EQ(DataFrames().size(), 1u);
  EXPECT_EQ(DataFrames()[0].destination, 4u);
  EXPECT_EQ(DataFrames()[0].info[0], 0x09);
  EXPECT_EQ(DataFrames()[0].info[1], 0x01);
  // 8,000 mu-law bytes, one second: the prebuffer of a unit without a delay.
  const Bytes codes(4000, 0x9F);
  Answer(IpLinkMessageBytes({{"~C", TextBytes("A")}, {"P", codes}}));
  Answer(IpLinkMessageBytes({{"~C", TextBytes("A")}, {"P", codes}}));
  ASSERT_TRUE(PumpUntil([] {
    return IntercomAudioRing() != nullptr && IpAudioRingLevel(*IntercomAudioRing()) >= 8000;
  }));
  // The prebuffer starts the playback on the next fast tick; the played
  // blocks' notices may come back within that same tick, so the test waits
  // for the outcome (the second played out, buffering again) rather than for
  // the short moment in between. The clock moves only for the first ticks:
  // the notices come from the output's thread in real time, and a clock that
  // ran on meanwhile would end the listen by its 5-s time-out.
  const auto played = [&] {
    size_t samples = 0;
    for (const std::string& name : platform::ListFiles(played_.path(), "*.wav")) {
      if (auto s = platform::ReadWavFile(platform::JoinPath(played_.path(), name)); s) samples += s->samples.size();
    }
    return samples;
  };
  int ticks = 0;
  ASSERT_TRUE(PumpUntil([&] {
    if (ticks < 40) {
      Run(5);
      ++ticks;
    }
    return Intercom.buffering && played() >= 8000;
  }));
  EXPECT_TRUE(Intercom.listening);
  EXPECT_EQ(played(), 8000u);
  d.Command(kIntercomEndCallId);
  SendFrames(2);
  const std::vector<SimFrame> frames = DataFrames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1].destination, 4u);
  EXPECT_EQ(frames[1].info[0], 0x09);
  EXPECT_EQ(frames[1].info[1], 0x00);
}

TEST_F(IntercomLinkTest, ACallRequestInputListsTheUnitOrOpensTheIntercom) {
  RegisterSpeakerFamilies();
  ResetInputActionState();
  ASSERT_TRUE(platform::WriteFileAtomic(data_.File("orvalent.ini"), std::string("\xFF\xFE", 2)));
  ASSERT_TRUE(platform::WriteIniString(u"RTU 003", u"call_request1", u"yes", data_.File("orvalent.ini")));
  std::vector<LPARAM> opened;
  const HWND shell = platform::CreateWindowHandle([&](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == WM_COMMAND && w == kIntercomCommand) opened.push_back(l);
    return 0;
  });
  const HWND before = MainWindow;
  MainWindow = shell;
  testing_support::OrvalentStatusFields fields;
  fields.inputEvent = 1;
  fields.states = 0x41;
  const auto reply = [&] {
    return IpLinkMessageBytes(
        {{"~C", TextBytes("D")}, {"P", testing_support::BuildSimFrame(Link(), 901, 3, OrvalentStatusReply(fields))}});
  };
  // Closed: the main window is asked to open it in its call-request form.
  Answer(reply());
  ASSERT_TRUE(PumpUntil([&] {
    Run(25);
    return !opened.empty();
  }));
  EXPECT_EQ(opened[0], 1);
  EXPECT_EQ(ReadRtuMapEntry(2).callRequest, 1u);
  // Open: the unit is listed in the call-request form (another report, so
  // that the link does not take it for a repeat of the first).
  ResetIntercomCallRequests();
  IntercomDialog& d = Open();
  ASSERT_EQ(d.List()->topLevelItemCount(), 4);
  fields.alertCount = 1;
  Answer(reply());
  ASSERT_TRUE(PumpUntil([&] {
    Run(25);
    return d.List()->topLevelItemCount() == 1;
  }));
  EXPECT_EQ(ListRowData(d.List()->topLevelItem(0)), 3u);
  EXPECT_EQ(opened.size(), 1u);
  MainWindow = before;
  platform::DestroyWindowHandle(shell);
  ResetInputActionState();
}

}  // namespace
