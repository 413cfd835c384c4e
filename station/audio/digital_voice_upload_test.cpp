// The upload against the RTU simulator over a UDP link channel: the frames
// reach the simulated unit, its kind-17 answers come back through the link's
// receive path. The IP audio above the audio folder is a recording table.
#include "station/audio/digital_voice_upload.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"
#include "station/audio/audio_stream_hooks.h"
#include "station/audio/radio_audio_test_station.h"
#include "station/audio/voice_names.h"
#include "station/link/link_test_station.h"
#include "tests/support/rtu_simulator.h"
#include "tests/support/scripted_ui.h"

namespace {

using testing_support::RtuSimulator;
using testing_support::ScriptedUi;
using testing_support::SimFrame;

// What the dialog would show, and the operator's numbers for dialog 36080.
class RecordingView : public DigitalVoiceView {
 public:
  void ShowList(const VoiceListView& list) override { shown = list; }
  int32_t SelectedFile() override { return selected; }
  // Writes to the same field SelectedFile reads, so the selection follows the upload through the
  // list as it would in a real list box.
  void SelectFile(int32_t index) override { selected = index; }
  void AddTrafficLine(const std::u16string& line) override { traffic.push_back(line); }
  void EnableEditing(bool enable) override { editing = enable; }
  void SetUnitControls(bool selectedButton, bool muteBox) override {
    uploadSelected = selectedButton;
    muteEnabled = muteBox;
  }
  bool MuteTicked() override { return mute; }
  void SetProgressRange(uint32_t maximum) override { progressRange = maximum; }
  void SetProgressPosition(uint32_t position) override { progress = position; }
  // Numbers are used up front first. An empty queue plays the operator closing the dialog, on
  // which both upload methods return before they start. The call is recorded either way, so a test
  // can also prove that no number was asked for.
  bool AskVoiceNumber(bool location, int32_t& number) override {
    asked.push_back(location);
    if (numbers.empty()) return false;
    number = numbers.front();
    numbers.pop_front();
    return true;
  }
  void ShowMoving(bool moving) override { this->moving = moving; }

  VoiceListView shown;
  int32_t selected = -1;
  std::vector<std::u16string> traffic;
  bool editing = true;
  bool uploadSelected = false;
  bool muteEnabled = false;
  // The frame's second byte is 0 while this is ticked and 1 when it is not.
  bool mute = true;
  uint32_t progressRange = 0;
  uint32_t progress = 0;
  std::deque<int32_t> numbers;
  std::vector<bool> asked;
  bool moving = false;
};

// The IP audio's table as the network would fill it, recording each stream.
struct Stream {
  uint32_t size;
  uint32_t route;
};
// The hooks are plain function pointers, so their lambdas cannot capture a fixture; what they
// record has to live in globals, which SetUp clears for each test.
std::vector<Stream> g_streams;
std::vector<UINT> g_periods;
bool g_clientRunning = false;
const AudioStreamHooks kRecordingHooks = {
    [](const uint8_t*, uint32_t size, uint32_t route) { g_streams.push_back({size, route}); },
    [] {},
    [](const uint8_t*, uint32_t) {},
    nullptr,
    [](UINT ms) { g_periods.push_back(ms); },
    [] { return g_clientRunning; },
    [] { g_clientRunning = false; }};

class DigitalVoiceUploadTest : public link_test::LinkStation {
 protected:
  static constexpr uint32_t kUnit = 5;

  void SetUp() override {
    LinkStation::SetUp();
    g_streams.clear();
    g_periods.clear();
    g_clientRunning = false;
    SetAudioStreamHooks(&kRecordingHooks);
    RegisterDigitalVoice();
    // CachedVoiceFileSize keeps sizes beyond the life of one dialog, so each test starts with
    // none.
    ForgetVoiceFileSizes();
    // The selection counts from zero and the units from one: 4 here selects unit 5.
    SelectedRtu = kUnit - 1;
    sim_ = MakeUdpSimulator();
    MediaFolder = data_.path();
  }
  void TearDown() override {
    // The upload goes first, because its destructor still uses the window registration and the
    // audio hooks. For the same reason the hooks are removed only near the end.
    upload_.reset();
    if (window_ != nullptr) platform::DestroyWindowHandle(window_);
    InitUdpChannel(0);
    sim_.reset();
    SetDigitalVoiceListHandler(nullptr);
    SetAudioStreamHooks(nullptr);
    LinkStation::TearDown();
  }
  // The unit of the given type and firmware, answering uploads as told.
  void AddUnit(const char* type, uint8_t major, RtuRecord* recOut = nullptr, bool answer = true, int failures = 0,
               bool silent = false) {
    EditRecord(kUnit, [&](RtuRecord& r) {
      platform::CopyToField(r.unitType, sizeof r.unitType, type);
      platform::CopyToField(r.unitTypeCopy, sizeof r.unitTypeCopy, type);
      r.firmwareVersion[0] = major;
    });
    RtuSimulator::Behavior b;
    b.answerVoiceUploads = answer;
    // The simulator's answer width comes from the same function the dialog uses to tell older
    // units, so the two agree. It reads the stored record, which is why the record is edited
    // before this.
    b.voiceOneByte = IsOlderVoiceUnit(Record(kUnit));
    // A value of -1 makes every answer a failure; 0 makes none fail.
    b.voiceFailures = failures;
    b.silent = silent;
    AddSimulatedRtu(*sim_, kUnit, b);
    OpenUdpChannelTo(*sim_);
    if (recOut != nullptr) *recOut = Record(kUnit);
  }
  void OpenDialog() {
    window_ = platform::CreateWindowHandle([this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      // The window exists before the upload does and outlives it in TearDown, so a message can
      // arrive with no upload to take it.
      return upload_ != nullptr ? upload_->Handle(msg, w, l) : 0;
    });
    upload_ = std::make_unique<DigitalVoiceUpload>(window_, &view_);
    ASSERT_TRUE(upload_->Open());
  }
  // n short WAV files in the media folder, added to the list.
  void AddFiles(uint32_t n, size_t samples = 400) {
    std::vector<std::string> paths;
    for (uint32_t i = 0; i < n; ++i) {
      // File names count from zero and messages from one: sent from location 1, m0.wav becomes
      // message 1.
      const std::string path = data_.File("m" + std::to_string(i) + ".wav");
      ASSERT_TRUE(platform::WriteFileAtomic(path, radio_audio_test::WaveBytes(1, 8000, 8, std::string(samples, 'x'))));
      paths.push_back(path);
    }
    upload_->AddMessages(paths);
  }
  static bool IsUpload(const SimFrame& f) { return f.Valid() && f.kind() == 3; }
  std::vector<SimFrame> Uploads() {
    std::vector<SimFrame> out;
    for (const SimFrame& f : sim_->Frames()) {
      if (IsUpload(f)) out.push_back(f);
    }
    return out;
  }
  // The number follows the kind and mute bytes, low byte first: 0x2C, 0x01 gives 44 + 256 = 300.
  static int32_t NumberOf(const SimFrame& f) { return f.info[2] | (f.info[3] << 8); }
  bool RunUntilIdle() {
    return RunUntilAnswered([&] { return !upload_->uploading(); });
  }
  // The same for a long upload: hundreds of messages, each with its answer.
  bool RunLongUploadUntilIdle() {
    return testing_support::Eventually(
        [&] {
          const bool ringEmpty = ReceiveRings[0].writeIndex.load() == ReceiveRings[0].readIndex.load();
          const bool awaiting = Count() > 0 && Entry(0).state == QueueEntryState::kAwaitingReply;
          // Run moves the station's clock on, while the unit answers in real time. Holding still
          // while a sent frame awaits its reply and the ring is empty keeps the link from timing
          // out an answer that is on its way.
          if (!(awaiting && ringEmpty)) Run(25);
          return !upload_->uploading();
        },
        180000);
  }
  // With the clock running on: answers the link's duplicate filter drops
  // (the same failure within 6 s) end in the link's time-out instead.
  void RunClockUntilIdle() { RunClockUntil([&] { return !upload_->uploading(); }); }
  // A file that was never written reads as empty text, so an empty result means that no name was
  // recorded.
  std::string VoiceTxt() {
    std::string bytes;
    platform::ReadWholeFile(data_.File("voice.txt"), bytes);
    return bytes;
  }

  // Uploads two files; every answer fails.
  void ExpectFailureAfterTries(int button) {
    OpenDialog();
    AddFiles(2);
    // Queued beforehand because UploadAll asks before it returns. An older unit needs No, to send
    // without erasing; a newer one needs OK, to agree to the overwrite.
    ui_.Queue(ScriptedUi::Answer::Button(button));
    upload_->UploadAll();
    RunClockUntilIdle();
    ASSERT_FALSE(upload_->uploading());
    // The last frame travels over UDP in real time and may arrive after the upload has given up,
    // so the exact count is checked only after this wait.
    ASSERT_TRUE(sim_->WaitForFrames(3, &IsUpload));
    const auto uploads = Uploads();
    ASSERT_EQ(uploads.size(), 3u);  // the settings' three tries, all of message 1
    for (const SimFrame& f : uploads) EXPECT_EQ(NumberOf(f), 1);
    const auto q = ui_.Questions();
    ASSERT_FALSE(q.empty());
    EXPECT_EQ(q.back().text, u"Error Uploading Messages, RTU failed to acknowledge");
    EXPECT_TRUE(view_.editing);
    // The link may drop a repeated failure as a duplicate, so the number of these lines is not
    // fixed and one is enough.
    EXPECT_GE(std::count(view_.traffic.begin(), view_.traffic.end(), u"Fail"), 1);
    EXPECT_EQ(VoiceTxt(), "");
  }

  ScriptedUi ui_;
  RecordingView view_;
  std::unique_ptr<RtuSimulator> sim_;
  HWND window_ = nullptr;
  std::unique_ptr<DigitalVoiceUpload> upload_;
};

TEST_F(DigitalVoiceUploadTest, OpeningSetsTheUnitsControlsAndLimits) {
  // Firmware decides for this type: with major version 4 the unit counts as older, with 5, as in
  // the next test, it does not.
  AddUnit("Orvalent-NX", 4);
  OpenDialog();
  EXPECT_TRUE(upload_->olderUnit());
  EXPECT_FALSE(view_.uploadSelected);
  EXPECT_TRUE(view_.muteEnabled);
  EXPECT_EQ(upload_->maximum(), 250);
  EXPECT_EQ(upload_->limitSeconds(), 900u);
  EXPECT_EQ(LinkWindowHandle(LinkWindow::kDigitalVoice), window_);
  upload_.reset();
  EXPECT_EQ(LinkWindowHandle(LinkWindow::kDigitalVoice), nullptr);
  // Opening sets no stream period, so without an upload the destructor's idle period is the only
  // one recorded.
  EXPECT_EQ(g_periods, (std::vector<UINT>{kVoiceIdleStreamMs}));
}

TEST_F(DigitalVoiceUploadTest, UploadSelected300SendsItsFrameAndRecordsTheName) {
  AddUnit("Orvalent-NX", 5);
  OpenDialog();
  EXPECT_TRUE(view_.uploadSelected);
  AddFiles(3);
  // Entry 1 of a one-message upload lies past the end by position alone; it is sent because a
  // fixed number is given.
  view_.selected = 1;
  view_.numbers = {300};
  view_.mute = false;
  upload_->UploadSelected();
  EXPECT_FALSE(view_.editing);
  ASSERT_TRUE(RunUntilIdle());
  const auto uploads = Uploads();
  ASSERT_EQ(uploads.size(), 1u);
  // Kind 3, then 1 for the unticked mute box, then 300 with its low byte first.
  EXPECT_EQ(uploads[0].info, (std::vector<uint8_t>{0x03, 0x01, 0x2C, 0x01}));
  EXPECT_EQ(uploads[0].destination, kUnit);
  ASSERT_EQ(g_streams.size(), 1u);
  EXPECT_EQ(g_streams[0].route, kRouteIpLinks);
  EXPECT_EQ(view_.progressRange, g_streams[0].size);
  EXPECT_EQ(IpLinkAudioDestinationList[0], kUnit);
  EXPECT_EQ(g_periods.front(), kVoiceUploadStreamMs);
  EXPECT_TRUE(view_.editing);
  EXPECT_EQ(VoiceName(ReadVoiceNames(), 300), u"300 m1.wav");
  EXPECT_NE(std::find(view_.traffic.begin(), view_.traffic.end(), u"Sending #300 "), view_.traffic.end());
  EXPECT_NE(std::find(view_.traffic.begin(), view_.traffic.end(), u"DV Added #300"), view_.traffic.end());
  // The unit's answer has also taken the announcing frame off the outgoing queue.
  EXPECT_EQ(Count(), 0u);
}

TEST_F(DigitalVoiceUploadTest, FromLocationOneThe255thMessageIs257) {
  AddUnit("Orvalent-NX", 5);
  OpenDialog();
  AddFiles(256, 40);
  view_.numbers = {1};
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));  // "About to overwrite 256 messages starting at location 1"
  upload_->UploadAll();
  ASSERT_TRUE(RunLongUploadUntilIdle());
  const auto uploads = Uploads();
  ASSERT_EQ(uploads.size(), 256u);
  EXPECT_EQ(NumberOf(uploads[253]), 254);
  // The numbering steps over 255 and 256: index 253 is message 254, index 254 is 257 and index 255
  // is 258. The names stored below follow the same numbers, so m254.wav is found under 257.
  EXPECT_EQ(NumberOf(uploads[254]), 257);
  EXPECT_EQ(NumberOf(uploads[255]), 258);
  EXPECT_EQ(uploads[0].info[1], 0);  // the mute box ticked
  EXPECT_EQ(g_streams.size(), 256u);
  const auto names = ReadVoiceNames();
  EXPECT_EQ(VoiceName(names, 257), u"257 m254.wav");
  EXPECT_EQ(VoiceName(names, 254), u"254 m253.wav");
  ASSERT_FALSE(ui_.Questions().empty());
  EXPECT_EQ(ui_.Questions()[0].text, u"About to overwrite 256 messages starting at location 1");
}

TEST_F(DigitalVoiceUploadTest, AnOlderUnitIsErasedFirstAnswersInOneByteAndTakesAtMostItsMaximum) {
  AddUnit("Orvalent-PA", 4);
  OpenDialog();
  // Two more than the unit's maximum of 250, so that the cut in UploadAll shows.
  AddFiles(252, 40);
  ui_.Queue(ScriptedUi::Answer::Button(IDYES));  // delete the existing messages
  // The erase's quiet-link wait sleeps on the station's clock while the unit
  // answers in real time: each transmission awaiting its answer gets a moment
  // of real time for it first, as RunLongUploadUntilIdle gives the uploads.
  int64_t waitedSend = -1;
  uint32_t waitedTransmissions = 0;
  clock_.SetSleepHook([&] {
    if (Count() == 0 || Entry(0).state != QueueEntryState::kAwaitingReply) return;
    // Send time and transmission count together identify one transmission, so each is waited for
    // once and a repeat of the same frame gets its own wait. The starting value of -1 is meant to
    // match no send time.
    if (Entry(0).sendTime == waitedSend && Entry(0).transmissions == waitedTransmissions) return;
    waitedSend = Entry(0).sendTime;
    waitedTransmissions = Entry(0).transmissions;
    testing_support::Eventually(
        [] { return ReceiveRings[0].writeIndex.load() != ReceiveRings[0].readIndex.load(); }, 2000);
  });
  upload_->UploadAll();
  // The hook refers to locals of this test and must not outlive them. It is needed only while
  // UploadAll blocks in the erase wait; the upload that follows runs in the loop below, which does
  // its own holding back.
  clock_.SetSleepHook(nullptr);
  ASSERT_TRUE(RunLongUploadUntilIdle());
  const auto frames = sim_->Frames();
  const auto erase = std::find_if(frames.begin(), frames.end(), [](const SimFrame& f) { return f.kind() == 2; });
  const auto first = std::find_if(frames.begin(), frames.end(), &IsUpload);
  ASSERT_NE(erase, frames.end());
  EXPECT_EQ(std::count_if(frames.begin(), frames.end(), [](const SimFrame& f) { return f.kind() == 2; }), 1);
  // Positions in the order of arrival: the erase has to reach the unit before the first
  // announcement, or it would come after messages it should precede.
  EXPECT_LT(erase - frames.begin(), first - frames.begin());
  const auto uploads = Uploads();
  ASSERT_EQ(uploads.size(), 250u);
  EXPECT_EQ(NumberOf(uploads[249]), 250);
  EXPECT_EQ(view_.asked.size(), 0u);  // no location asked
  EXPECT_EQ(VoiceName(ReadVoiceNames(), 250), u"250 m249.wav");
  // Message 251 was never sent, so its entry holds the bare number without a file name.
  EXPECT_EQ(VoiceName(ReadVoiceNames(), 251), u"251");
}

TEST_F(DigitalVoiceUploadTest, FailedOneByteAnswersAreTriedAgainUpToTheTriesThenTheError) {
  AddUnit("Orvalent-NX", 4, nullptr, true, -1);
  ExpectFailureAfterTries(IDNO);
}

TEST_F(DigitalVoiceUploadTest, FailedTwoByteAnswersAreTriedAgainUpToTheTriesThenTheError) {
  AddUnit("KTW-5000", 6, nullptr, true, -1);
  // A newer unit is asked for a location before the overwrite question, so this test needs a
  // number as well as the button.
  view_.numbers = {1};
  ExpectFailureAfterTries(IDOK);
}

TEST_F(DigitalVoiceUploadTest, WithoutAnAnswerTheLinksTimeOutTriesAgainThenTheError) {
  AddUnit("KTW-5000", 6, nullptr, false, 0, true);
  OpenDialog();
  AddFiles(1);
  view_.numbers = {1};
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  upload_->UploadAll();
  // The station's clock runs on: nothing will answer.
  for (int i = 0; i < 400 && upload_->uploading(); ++i) Run(250);
  // The unit hears the last try over UDP in real time, maybe after the upload gave up.
  testing_support::Eventually([&] { return Uploads().size() >= 3; });
  // The first sending counts as a try, so three tries mean three frames in all.
  EXPECT_EQ(Uploads().size(), 3u);
  EXPECT_EQ(ui_.Questions().back().text, u"Error Uploading Messages, RTU failed to acknowledge");
}

TEST_F(DigitalVoiceUploadTest, AnAnswerFromAnotherUnitOrWithoutAWaitingUploadCountsNot) {
  AddUnit("KTW-5000", 6, nullptr, false);
  OpenDialog();
  // Nothing waits: the answer is dropped, no line, nothing posted.
  ASSERT_TRUE(sim_->SendFrame(kUnit, {17, 12, 0}));
  // Waits until the frame has really reached the receive ring, and the run after it lets the
  // station deal with it. Otherwise the empty traffic list below would prove nothing.
  ASSERT_TRUE(RunUntilAnswered([&] { return ReceiveRings[0].writeIndex.load() > 0; }));
  Run(200);
  EXPECT_TRUE(view_.traffic.empty());
  EXPECT_EQ(VoiceTxt(), "");
}

TEST_F(DigitalVoiceUploadTest, AYdUnitTakesItsAudioOnTheAudioPort) {
  AddUnit("YD-4000", 1);
  OpenDialog();
  AddFiles(1);
  view_.selected = 0;
  view_.numbers = {7};
  upload_->UploadSelected();
  ASSERT_TRUE(RunUntilIdle());
  ASSERT_EQ(g_streams.size(), 1u);
  // Only the audio changes its route; the announcement and the answer still pass over the link,
  // and the name is stored as for other units.
  EXPECT_EQ(g_streams[0].route, kRouteAudioPort);
  EXPECT_EQ(VoiceName(ReadVoiceNames(), 7), u"007 m0.wav");
}

TEST_F(DigitalVoiceUploadTest, AMissingFileEndsTheUploadWithTheReadError) {
  AddUnit("KTW-5000", 6);
  OpenDialog();
  // The file is never written, yet the list accepts its path. The error comes up only when
  // SendNext probes the file, before any frame is sent, so the unit hears nothing.
  upload_->AddMessages({data_.File("gone.wav")});
  view_.numbers = {1};
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  upload_->UploadAll();
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(Uploads().empty());
  EXPECT_EQ(ui_.Questions().back().text, u"Error reading file");
}

TEST_F(DigitalVoiceUploadTest, TheListSurvivesInTempDvAndEditsFollowTheOperator) {
  AddUnit("KTW-5000", 6);
  OpenDialog();
  AddFiles(3);
  view_.selected = 0;
  upload_->DoubleClick();
  EXPECT_TRUE(view_.moving);
  view_.selected = 2;
  upload_->DoubleClick();
  EXPECT_FALSE(view_.moving);
  // The entry clicked first ends at the place clicked second: moving 0 to 2 turns m0, m1, m2 into
  // m1, m2, m0. The numbers belong to the positions and do not move with the files.
  EXPECT_EQ(view_.shown.lines, (std::vector<std::u16string>{u"001 m1.wav", u"002 m2.wav", u"003 m0.wav"}));
  view_.selected = -1;
  upload_->DeleteMessage();
  EXPECT_EQ(ui_.Questions().back().text, u"No messages Selected");
  ASSERT_TRUE(upload_->Close());
  upload_.reset();
  std::string list;
  ASSERT_TRUE(platform::ReadWholeFile(data_.File("temp.dv"), list));
  // The saved list holds full paths in the moved order, and the last one ends in a line break too.
  EXPECT_EQ(list, data_.File("m1.wav") + "\r\n" + data_.File("m2.wav") + "\r\n" + data_.File("m0.wav") + "\r\n");
  upload_ = std::make_unique<DigitalVoiceUpload>(window_, &view_);
  ASSERT_TRUE(upload_->Open());
  EXPECT_EQ(view_.shown.lines.size(), 3u);
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  upload_->DeleteAll();
  EXPECT_TRUE(view_.shown.lines.empty());
  EXPECT_FALSE(upload_->CanSaveList());
  EXPECT_EQ(ui_.Questions().back().text, u"List is empty!");
}

TEST_F(DigitalVoiceUploadTest, ACancelDuringTheAudioAsksAndStopsTheClient) {
  AddUnit("KTW-5000", 6);
  OpenDialog();
  // Raised only after OpenDialog, because Open cancels the audio client. No upload is running
  // here: the client alone is enough to bring up the question.
  g_clientRunning = true;
  ui_.Queue(ScriptedUi::Answer::Button(IDCANCEL));
  EXPECT_FALSE(upload_->Cancel());
  EXPECT_TRUE(g_clientRunning);
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  EXPECT_TRUE(upload_->Cancel());
  EXPECT_FALSE(g_clientRunning);
  EXPECT_EQ(ui_.Questions().back().text, u"This action will Cancel upload in progress!");
}

}  // namespace
