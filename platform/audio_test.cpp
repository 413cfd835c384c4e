/*
 * Checks the sound player and the streams through their public calls, mostly on the file backend,
 * where whatever is played becomes a WAV file that can be read back and compared byte for byte.
 * The fixture points the environment variables at temporary folders before each test and restores
 * them afterwards. Stream callbacks arrive on worker threads, so they put their results into a
 * Collected object, on which the test thread waits. The capture tests that check silence drive its
 * pace with a fake clock instead of waiting for real time.
 */
#include "platform/audio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/wav.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_folder.h"

namespace {

using platform::AudioError;
using platform::AudioFormat;
using platform::WavFormat;

// Bytes rise by 13 modulo 256, so seed 5 gives 5, 18, 31. As 13 is odd, all 256 values occur
// before the pattern repeats, and shifted or swapped samples show up in a comparison.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 13);
  return v;
}

// Gathers what a stream's callbacks hand over, for the test thread to wait on.
template <typename T>
class Collected {
 public:
  void Add(T value) {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(std::move(value));
    cv_.notify_all();
  }
  // The items once there are at least n (the wait is for the worker thread,
  // not for the passing of time: it ends as soon as they have arrived).
  std::vector<T> WaitFor(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The ten seconds only bound a failing test. On a timeout fewer than n items come back, so
    // callers check the size before indexing; there may also be more than n.
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return items_.size() >= n; });
    // A copy, made under the lock, as the worker may still be adding items.
    return items_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<T> items_;
};

// Every test runs on the file backend, with its own output folder.
class Audio : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"OSSARY_AUDIO", "OSSARY_AUDIO_OUT", "OSSARY_AUDIO_IN"}) {
      const char* v = std::getenv(name);
      // The optional keeps an unset variable apart from an empty one, so TearDown can put back
      // exactly what was there. The text is copied, as the pointer from getenv may not survive the
      // setenv calls below.
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    setenv("OSSARY_AUDIO", "file", 1);
    setenv("OSSARY_AUDIO_OUT", out_.path().c_str(), 1);
    unsetenv("OSSARY_AUDIO_IN");
  }
  void TearDown() override {
    // The player is shared by the whole process, so a loop left by one test would otherwise play
    // on into the next. It is stopped before the variables change back.
    platform::StopWaveFile();
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

  std::string MakeWav(const std::string& name, const WavFormat& f, const std::vector<uint8_t>& samples) {
    const std::string path = in_.File(name);
    EXPECT_TRUE(platform::WriteWavFile(path, f, samples.data(), samples.size()));
    return path;
  }
  // The files played so far, in the order they were played.
  std::vector<std::string> Played() { return platform::ListFiles(out_.path(), "*.wav"); }
  // On a read error this records a failure and returns an empty sound, so the caller's comparisons
  // fail too instead of crashing.
  platform::WavSound PlayedSound(const std::string& name) {
    std::string error;
    auto sound = platform::ReadWavFile(out_.File(name), &error);
    EXPECT_TRUE(sound) << error;
    return sound ? *sound : platform::WavSound{};
  }

  testing_support::TempFolder out_;
  testing_support::TempFolder in_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(Audio, PlayedFileLandsSampleForSample) {
  struct Case {
    WavFormat format;
    uint32_t flags;
  } cases[] = {
      {{1, 8000, 8}, platform::kPlaySync},
      {{1, 11025, 8}, platform::kPlayAsync},
      {{2, 22050, 16}, platform::kPlaySync},
  };
  size_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format.sampleRate);
    // 4,000 whole frames: 4,000 bytes for 8-bit mono, 16,000 for 16-bit stereo. The seed differs
    // per case, so an older output file cannot pass for the new one.
    const auto samples = Pattern(c.format.BlockAlign() * 4000u, static_cast<uint8_t>(n));
    ASSERT_TRUE(platform::PlayWaveFile(MakeWav("s.wav", c.format, samples), c.flags));
    const auto played = Played();
    // Holds for the asynchronous case as well, because the file backend finishes a sound at once.
    ASSERT_EQ(played.size(), ++n);
    const auto sound = PlayedSound(played.back());
    EXPECT_EQ(sound.format, c.format);
    EXPECT_EQ(sound.samples, samples);
  }
  // Only the prefix is compared, since the number depends on how many files the process has
  // already created.
  EXPECT_EQ(Played().front().substr(0, 6), "sound-");
}

TEST_F(Audio, UnplayableFilesAreRefusedAndLeaveTheSoundPlaying) {
  const std::string loop = MakeWav("loop.wav", {1, 8000, 8}, Pattern(800, 1));
  // A loop goes on until stopped, so it is sure to be playing still when the refused files have
  // been tried.
  ASSERT_TRUE(platform::PlayWaveFile(loop, platform::kPlayLoop));
  ASSERT_TRUE(platform::IsWaveFilePlaying());

  std::string good = platform::BuildWav({1, 8000, 8}, "abcd", 4);
  std::string oversized = good;
  // Offset 40 holds the low byte of the little-endian data size: the header now claims 127 bytes
  // where 4 follow.
  oversized[40] = '\x7f';  // data size larger than the file
  const std::string garbage = in_.File("garbage.wav");
  const std::string truncated = in_.File("truncated.wav");
  const std::string wrongSize = in_.File("wrongsize.wav");
  ASSERT_TRUE(platform::WriteFileAtomic(garbage, "not a sound at all"));
  ASSERT_TRUE(platform::WriteFileAtomic(truncated, good.substr(0, 30)));
  ASSERT_TRUE(platform::WriteFileAtomic(wrongSize, oversized));
  const std::string unplayable[] = {
      in_.File("missing.wav"), garbage, truncated, wrongSize,
      MakeWav("24bit.wav", {1, 8000, 24}, Pattern(30, 0)), "",
  };
  for (const std::string& path : unplayable) {
    // Each file is tried in both modes, as a refusal has to be reported by the call itself even
    // when the sound would play on alone.
    EXPECT_FALSE(platform::PlayWaveFile(path, platform::kPlaySync)) << path;
    EXPECT_FALSE(platform::PlayWaveFile(path, platform::kPlayAsync)) << path;
  }
  EXPECT_TRUE(platform::IsWaveFilePlaying());
  EXPECT_EQ(Played().size(), 1u);  // only the loop's single pass
}

TEST_F(Audio, NewSoundCutsOffTheOneBeforeUnlessAskedNotTo) {
  const auto a = Pattern(800, 1), b = Pattern(400, 2);
  const std::string loopA = MakeWav("a.wav", {1, 8000, 8}, a);
  const std::string beepB = MakeWav("b.wav", {1, 8000, 8}, b);

  ASSERT_TRUE(platform::PlayWaveFile(loopA, platform::kPlayLoop | platform::kPlayAsync));
  EXPECT_TRUE(platform::IsWaveFilePlaying());
  // Refused because the loop is playing. The refusal leaves no output file, which the count of
  // four below confirms.
  EXPECT_FALSE(platform::PlayWaveFile(beepB, platform::kPlayAsync | platform::kPlayNoStop));
  // The same sound without kPlayNoStop replaces the loop, and being synchronous it has ended when
  // the call returns.
  EXPECT_TRUE(platform::PlayWaveFile(beepB, platform::kPlaySync));
  EXPECT_FALSE(platform::IsWaveFilePlaying());

  ASSERT_TRUE(platform::PlayWaveFile(loopA, platform::kPlayLoop));
  platform::StopWaveFile();
  EXPECT_FALSE(platform::IsWaveFilePlaying());
  // With nothing playing, kPlayNoStop does not stand in the way.
  EXPECT_TRUE(platform::PlayWaveFile(beepB, platform::kPlaySync | platform::kPlayNoStop));

  const auto played = Played();
  // Loop, beep, loop, beep: each successful call opened one file, and a loop wrote its samples
  // only once.
  ASSERT_EQ(played.size(), 4u);
  EXPECT_EQ(PlayedSound(played[0]).samples, a);
  EXPECT_EQ(PlayedSound(played[1]).samples, b);
  EXPECT_EQ(PlayedSound(played[2]).samples, a);
  EXPECT_EQ(PlayedSound(played[3]).samples, b);
}

TEST_F(Audio, FileNameIsFoundWithoutRegardToCase) {
  MakeWav("Dcsir8b.WAV", {1, 8000, 8}, Pattern(100, 3));
  // The file on disk is Dcsir8b.WAV, so the exact spelling fails on a case-sensitive file system
  // and the folder has to be searched.
  EXPECT_TRUE(platform::PlayWaveFile(in_.File("dcsir8b.wav"), platform::kPlaySync));
  EXPECT_EQ(Played().size(), 1u);
}

TEST_F(Audio, WithoutAnOutputFolderSoundsPlayIntoNothing) {
  unsetenv("OSSARY_AUDIO_OUT");
  EXPECT_TRUE(platform::PlayWaveFile(MakeWav("s.wav", {1, 8000, 8}, Pattern(100, 3)), platform::kPlaySync));
  EXPECT_TRUE(Played().empty());
}

TEST_F(Audio, OutputBlocksLandInOrderAndAreReportedDone) {
  Collected<uint64_t> done;
  // Starts as an error so that the message is not "ok" if Open fails without setting it.
  AudioError error = AudioError::kDeviceError;
  const AudioFormat format{8000, 16, 1};
  auto out = platform::AudioOutput::Open(format, [&](uint64_t tag) { done.Add(tag); }, &error);
  ASSERT_TRUE(out) << platform::AudioErrorText(error);
  EXPECT_EQ(out->backend(), platform::AudioBackend::kFile);
  std::vector<uint8_t> all;
  std::vector<uint64_t> tags;
  for (uint64_t i = 1; i <= 10; ++i) {
    // Each block has its own seed, so a swap of two blocks changes the joined samples.
    const auto block = Pattern(2000, static_cast<uint8_t>(i));
    all.insert(all.end(), block.begin(), block.end());
    tags.push_back(i * 100);
    ASSERT_EQ(out->Write(block.data(), block.size(), i * 100), AudioError::kOk);
  }
  // Compares order as well as number: the tags must come back as 100, 200 and so on up to 1000.
  EXPECT_EQ(done.WaitFor(10), tags);
  // A block counts as queued until its done callback has returned, and the
  // last callback may still be returning here.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (out->QueuedBlocks() != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(out->QueuedBlocks(), 0u);
  out->Close();
  // Two bytes are one whole 16-bit mono frame, so the closed stream is the only reason to refuse
  // them.
  EXPECT_EQ(out->Write(all.data(), 2, 1), AudioError::kClosed);

  const auto played = Played();
  ASSERT_EQ(played.size(), 1u);
  const auto sound = PlayedSound(played[0]);
  EXPECT_EQ(sound.format, (WavFormat{1, 8000, 16}));
  EXPECT_EQ(sound.samples, all);
}

TEST_F(Audio, OutputRefusesBadFormatsBadBlocksAndAFullQueue) {
  // One fault per format: 24 bits, three channels, and a rate of zero.
  for (const AudioFormat& f : {AudioFormat{8000, 24, 1}, AudioFormat{8000, 8, 3}, AudioFormat{0, 8, 1}}) {
    AudioError error = AudioError::kOk;
    EXPECT_FALSE(platform::AudioOutput::Open(f, nullptr, &error));
    EXPECT_EQ(error, AudioError::kBadFormat);
  }

  // The first report is held, so every later block stays queued.
  std::mutex hold;
  // Locked before the stream opens, so the very first callback blocks on it.
  std::unique_lock<std::mutex> held(hold);
  Collected<uint64_t> done;
  auto out = platform::AudioOutput::Open({8000, 16, 2}, [&](uint64_t tag) {
    std::lock_guard<std::mutex> wait(hold);
    done.Add(tag);
  });
  ASSERT_TRUE(out);
  // A 16-bit stereo frame has 4 bytes, so 3 bytes are not a whole number of frames. The refused
  // block takes no place in the queue, which the loop below then fills exactly.
  EXPECT_EQ(out->Write("abc", 3, 0), AudioError::kBadBlock);
  const auto frame = Pattern(4, 0);
  for (size_t i = 0; i < platform::kMaxQueuedAudioBlocks; ++i) ASSERT_EQ(out->Write(frame.data(), 4, i), AudioError::kOk);
  EXPECT_EQ(out->Write(frame.data(), 4, 99), AudioError::kQueueFull);
  // The block whose callback is being held still counts, so the number stays at the limit.
  EXPECT_EQ(out->QueuedBlocks(), platform::kMaxQueuedAudioBlocks);
  held.unlock();
  EXPECT_EQ(done.WaitFor(platform::kMaxQueuedAudioBlocks).size(), platform::kMaxQueuedAudioBlocks);
  // The last callback may not have returned yet, but the 63 before it have, so there is room.
  EXPECT_EQ(out->Write(frame.data(), 4, 99), AudioError::kOk);
  EXPECT_EQ(done.WaitFor(platform::kMaxQueuedAudioBlocks + 1).back(), 99u);
}

TEST_F(Audio, CaptureDeliversTheInputFileInBlocksThenSilence) {
  // Declared before the stream so that it outlives the capture thread, which reads the installed
  // clock.
  testing_support::FakeClock clock;
  const auto samples = Pattern(1400, 5);  // three and a half blocks
  setenv("OSSARY_AUDIO_IN", MakeWav("mic.wav", {1, 8000, 8}, samples).c_str(), 1);
  Collected<std::vector<uint8_t>> blocks;
  auto in = platform::AudioInput::Open({8000, 8, 1}, 400, [&](std::vector<uint8_t> b) { blocks.Add(std::move(b)); });
  ASSERT_TRUE(in);
  ASSERT_EQ(in->Start(), AudioError::kOk);
  // The file's 1,400 samples fill three blocks of 400 without the clock moving; the remaining 200
  // wait for more.
  auto got = blocks.WaitFor(3);
  ASSERT_EQ(got.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(got[i], std::vector<uint8_t>(samples.begin() + 400 * i, samples.begin() + 400 * (i + 1)));

  clock.AdvanceMillis(25);  // 200 samples of silence complete the fourth block
  // 25 ms at 8000 Hz are 25 * 8000 / 1000 = 200 frames, one byte each: just enough for the fourth
  // block and nothing over.
  got = blocks.WaitFor(4);
  ASSERT_EQ(got.size(), 4u);
  std::vector<uint8_t> fourth(samples.begin() + 1200, samples.end());
  // 0x80 is silence for unsigned 8-bit samples; zero would be the lowest level.
  fourth.resize(400, 0x80);
  EXPECT_EQ(got[3], fourth);

  // Stopped, nothing arrives however the clock moves; started again, the file
  // is read from its start.
  in->Stop();
  clock.AdvanceMillis(1000);
  // Start takes a new starting time from the clock, so the second that passed while stopped brings
  // no silence.
  ASSERT_EQ(in->Start(), AudioError::kOk);
  got = blocks.WaitFor(7);
  // Four blocks from before and three from the file read again; with the clock standing still, its
  // last 200 samples complete no block.
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got[4], got[0]);
  EXPECT_EQ(got[6], got[2]);
  in->Close();
  EXPECT_EQ(in->Start(), AudioError::kClosed);
}

TEST_F(Audio, CaptureWithoutAnInputFileIsSilenceAtTheClocksPace) {
  testing_support::FakeClock clock;
  Collected<std::vector<uint8_t>> blocks;
  auto in = platform::AudioInput::Open({8000, 16, 1}, 160, [&](std::vector<uint8_t> b) { blocks.Add(std::move(b)); });
  ASSERT_TRUE(in);
  ASSERT_EQ(in->Start(), AudioError::kOk);
  // At 2 bytes a frame this makes 320 bytes, exactly two blocks of 160.
  clock.AdvanceMillis(20);  // 160 frames: two blocks of 80
  const auto got = blocks.WaitFor(2);
  ASSERT_EQ(got.size(), 2u);
  // Silence of 16-bit samples is zero, unlike the 0x80 of the 8-bit case.
  EXPECT_EQ(got[0], std::vector<uint8_t>(160, 0));
  EXPECT_EQ(got[1], std::vector<uint8_t>(160, 0));
}

TEST_F(Audio, CaptureOpenErrors) {
  auto cb = [](std::vector<uint8_t>) {};
  struct Case {
    const char* name;
    const char* inputFile;  // nullptr: none
    AudioFormat format;
    size_t blockBytes;
    AudioError expected;
  } cases[] = {
      {"missing input file", "missing.wav", {8000, 8, 1}, 500, AudioError::kFileError},
      {"input file of another format", "mic16.wav", {8000, 8, 1}, 500, AudioError::kBadFormat},
      {"unsupported format", nullptr, {8000, 12, 1}, 500, AudioError::kBadFormat},
      {"empty block", nullptr, {8000, 8, 1}, 0, AudioError::kBadBlock},
      {"partial frame block", nullptr, {8000, 16, 1}, 501, AudioError::kBadBlock},
  };
  // A valid file, but 16-bit, so the 8-bit stream of the second case fails on the format and not
  // on reading.
  MakeWav("mic16.wav", {1, 8000, 16}, Pattern(100, 0));
  for (const Case& c : cases) {
    if (c.inputFile) {
      setenv("OSSARY_AUDIO_IN", in_.File(c.inputFile).c_str(), 1);
    } else {
      // Clears the file set by an earlier case; otherwise the stream's own format or block size
      // would not be the only thing wrong.
      unsetenv("OSSARY_AUDIO_IN");
    }
    // Reset for each case, so an Open that fails without setting the error is caught.
    AudioError error = AudioError::kOk;
    EXPECT_FALSE(platform::AudioInput::Open(c.format, c.blockBytes, cb, &error)) << c.name;
    EXPECT_EQ(error, c.expected) << c.name;
  }
}

// Forcing the sound card on a machine without one fails cleanly and quietly.
TEST_F(Audio, SoundCardBackendWithoutDeviceFailsCleanly) {
  setenv("OSSARY_AUDIO", "auto", 1);
  // With a sound card the failures below would not occur, so the test is skipped there.
  if (platform::CurrentAudioBackend() == platform::AudioBackend::kPortAudio) GTEST_SKIP() << "a sound card exists";
  EXPECT_EQ(platform::CurrentAudioBackend(), platform::AudioBackend::kFile);
  // Naming the backend rules out falling back to files: output, capture and the player must each
  // fail instead.
  setenv("OSSARY_AUDIO", "portaudio", 1);
  AudioError error = AudioError::kOk;
  EXPECT_FALSE(platform::AudioOutput::Open({8000, 8, 1}, nullptr, &error));
  EXPECT_EQ(error, AudioError::kNoDevice);
  EXPECT_FALSE(platform::AudioInput::Open({8000, 8, 1}, 500, [](std::vector<uint8_t>) {}, &error));
  EXPECT_EQ(error, AudioError::kNoDevice);
  EXPECT_FALSE(platform::PlayWaveFile(MakeWav("s.wav", {1, 8000, 8}, Pattern(100, 3)), platform::kPlaySync));
}

}  // namespace
