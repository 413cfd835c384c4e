// The digital voice upload end to end with the station's real audio path:
// an IP speaker unit takes its frames over a UDP link channel from the RTU
// simulator and its audio as 'A' messages through the real client library
// at the message-server fixture; a "YD-" unit takes its frames over a TCP
// link channel and its audio from the TCP audio client at the same address.
// The station's clock is the fake one; the peers' waits are real.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "station/audio/digital_voice_upload.h"
#include "station/audio/radio_audio_test_station.h"
#include "station/audio/voice_names.h"
#include "station/link/tcp_channel.h"
#include "station/link/udp_channel.h"
#include "station/network/audio_clients.h"
#include "station/network/audio_stream.h"
#include "station/network/ip_link_test_station.h"
#include "tests/support/rtu_simulator.h"
#include "tests/support/scripted_ui.h"

namespace {

using namespace ip_link_test;
using testing_support::IpLinkMessageDestinations;
using testing_support::IpLinkMessageValue;
using testing_support::RtuSimulator;
using testing_support::ScriptedUi;
using testing_support::SimFrame;

// A view that answers the number dialog and records the traffic list.
class View : public DigitalVoiceView {
 public:
  void ShowList(const VoiceListView&) override {}
  int32_t SelectedFile() override { return selected; }
  void SelectFile(int32_t index) override { selected = index; }
  void AddTrafficLine(const std::u16string& line) override { traffic.push_back(line); }
  void EnableEditing(bool) override {}
  void SetUnitControls(bool, bool) override {}
  bool MuteTicked() override { return true; }
  void SetProgressRange(uint32_t maximum) override { range = maximum; }
  void SetProgressPosition(uint32_t position) override { progress = position; }
  bool AskVoiceNumber(bool, int32_t& n) override {
    n = number;
    return true;
  }
  void ShowMoving(bool) override {}

  int32_t selected = 0;
  int32_t number = 1;
  uint32_t range = 0;
  std::atomic<uint32_t> progress{0};
  std::vector<std::u16string> traffic;
};

class VoiceUploadLinksTest : public IpLinkServerTest {
 protected:
  static constexpr uint32_t kUnit = 5;

  void SetUp() override {
    IpLinkServerTest::SetUp();
    LogFolder = logs_.path();
    InstallAudioStream();
    RegisterDigitalVoice();
    ForgetVoiceFileSizes();
    SelectedRtu = kUnit - 1;
    ASSERT_NO_FATAL_FAILURE(Register());
    Answer(IpLinkMessageBytes({{"~C", TextBytes("~RSP")}}));
    ASSERT_TRUE(PumpUntil([] { return IpLinks[0].state == static_cast<uint32_t>(kIpLinkOnline); }));
    for (int i = 0; i < 2; ++i) {
      const std::string path = data_.File("m" + std::to_string(i) + ".wav");
      ASSERT_TRUE(platform::WriteFileAtomic(path, radio_audio_test::WaveBytes(1, 8000, 8, std::string(1200, 'x'))));
      paths_.push_back(path);
    }
  }
  void TearDown() override {
    upload_.reset();
    if (window_ != nullptr) platform::DestroyWindowHandle(window_);
    StopAudioSenders();
    AllowAudioClients();
    InitUdpChannel(0);
    InitTcpChannel(0);
    sim_.reset();
    SetDigitalVoiceListHandler(nullptr);
    LogFolder.clear();
    IpLinkServerTest::TearDown();
  }
  void SetUnit(const char* type, uint8_t major) {
    EditRecord(kUnit, [&](RtuRecord& r) {
      platform::CopyToField(r.unitType, sizeof r.unitType, type);
      platform::CopyToField(r.unitTypeCopy, sizeof r.unitTypeCopy, type);
      r.firmwareVersion[0] = major;
    });
  }
  void OpenDialog() {
    window_ = platform::CreateWindowHandle([this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      return upload_ != nullptr ? upload_->Handle(msg, w, l) : 0;
    });
    upload_ = std::make_unique<DigitalVoiceUpload>(window_, &view_);
    ASSERT_TRUE(upload_->Open());
    upload_->AddMessages(paths_);
  }
  static bool IsAudio(const Bytes& f) { return IpLinkMessageValue(f, "~C") == TextBytes("A"); }
  static bool IsUpload(const SimFrame& f) { return f.Valid() && f.kind() == 3; }
  void StartYdUpload(int32_t failures);

  ScriptedUi ui_;
  View view_;
  std::vector<std::string> paths_;
  std::unique_ptr<RtuSimulator> sim_;
  HWND window_ = nullptr;
  std::unique_ptr<DigitalVoiceUpload> upload_;
};

TEST_F(VoiceUploadLinksTest, AnIpSpeakerUnitTakesFramesOverUdpAndItsAudioAsAMessages) {
  SetUnit("Orvalent-NX", 4);  // answers in one byte
  sim_ = MakeUdpSimulator();
  RtuSimulator::Behavior b;
  b.answerVoiceUploads = true;
  b.voiceOneByte = true;
  AddSimulatedRtu(*sim_, kUnit, b);
  OpenUdpChannelTo(*sim_);
  SetTimer(mainWindow_, kAudioStreamTimer, 60, &AudioStreamTimerProc);
  OpenDialog();
  ui_.Queue(ScriptedUi::Answer::Button(IDNO));  // append
  upload_->UploadAll();
  ASSERT_TRUE(RunUntilAnswered([&] { return !upload_->uploading(); }));
  // The second message's audio is still streaming: its chunks go on the timer.
  for (int i = 0; i < 100 && server_->CountFrames(&IsAudio) < 6; ++i) Run(120);
  const auto uploads = sim_->CountFrames(&IsUpload);
  EXPECT_EQ(uploads, 2u);
  // 1,200 samples are three 'A' messages a file, each to the unit only.
  ASSERT_TRUE(server_->WaitForFrames(6, &IsAudio));
  for (const Bytes& f : server_->Frames()) {
    if (!IsAudio(f)) continue;
    EXPECT_EQ(IpLinkMessageDestinations(f), (std::vector<uint16_t>{kUnit}));
  }
  const auto names = ReadVoiceNames();
  EXPECT_EQ(VoiceName(names, 1), u"001 m0.wav");
  EXPECT_EQ(VoiceName(names, 2), u"002 m1.wav");
  EXPECT_EQ(view_.range, 1200u);
}

// A "YD-" unit over a TCP link channel: it answers in two bytes (failures
// as given), and its audio goes on route 2, the audio port, which on a TCP
// link channel is the TCP audio client to the unit's link address; the unit
// closes each audio connection after a file's 1,200 samples. Both of the
// dialog's messages from location 1.
void VoiceUploadLinksTest::StartYdUpload(int32_t failures) {
  SetUnit("YD-4000", 6);
  sim_ = MakeSimulator(RtuSimulator::Transport::kTcp);
  RtuSimulator::Behavior b;
  b.answerVoiceUploads = true;
  b.voiceFailures = failures;
  b.audioBytes = 1200;
  AddSimulatedRtu(*sim_, kUnit, b);
  OpenChannelTo(*sim_);
  OpenDialog();
  view_.number = 1;
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));  // overwrite messages 1 and 2
  upload_->UploadAll();
}

// Each file's 1,200 samples reach the unit after its kind-3 frame.
TEST_F(VoiceUploadLinksTest, AYdUnitOverATcpChannelTakesFramesAndAudioAtItsAddress) {
  StartYdUpload(0);
  ASSERT_TRUE(RunUntilAnswered([&] { return !upload_->uploading(); }));
  EXPECT_EQ(sim_->CountFrames(&IsUpload), 2u);
  ASSERT_TRUE(testing_support::Eventually([&] { return sim_->Audio(kUnit).size() >= 2400; }));
  WaitForAudioClients();
  EXPECT_EQ(sim_->Audio(kUnit).size(), 2400u);
  EXPECT_EQ(server_->CountFrames(&IsAudio), 0u);  // nothing over the IP links
  const auto names = ReadVoiceNames();
  EXPECT_EQ(VoiceName(names, 1), u"001 m0.wav");
  EXPECT_EQ(VoiceName(names, 2), u"002 m1.wav");
  EXPECT_EQ(view_.range, 1200u);
}

// A unit that fails every message: tried again up to the send tries, then
// the error, and no name is recorded.
TEST_F(VoiceUploadLinksTest, AYdUnitOverATcpChannelThatFailsEndsWithTheError) {
  StartYdUpload(-1);
  // The clock runs on: an answer the same as the one before it within the
  // receive path's duplicate window is dropped, and that try ends at the
  // link's time-out. It waits for each audio stream to end, as the stream
  // takes real time: run ahead, the final failure would cancel a client
  // before its first packet, and that client would wait for an answer.
  ASSERT_TRUE(RunClockUntil([&] {
    WaitForAudioClients();
    return !upload_->uploading();
  })) << sim_->CountFrames(&IsUpload);
  ASSERT_TRUE(sim_->WaitForFrames(3, &IsUpload));
  EXPECT_EQ(sim_->CountFrames(&IsUpload), 3u);  // the settings' three tries, all of message 1
  ASSERT_FALSE(ui_.Questions().empty());
  EXPECT_EQ(ui_.Questions().back().text, u"Error Uploading Messages, RTU failed to acknowledge");
  EXPECT_EQ(VoiceName(ReadVoiceNames(), 1), u"001");
}

}  // namespace
