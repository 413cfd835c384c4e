// The file backend: output goes to WAV files in $OSSARY_AUDIO_OUT (or
// nowhere), capture comes from the WAV file $OSSARY_AUDIO_IN (or silence).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio_backend.h"
#include "platform/clock.h"
#include "platform/wav.h"

namespace platform::audio_backend {
namespace {

// An unset variable and one set to nothing both come back empty, so callers test only empty().
std::string EnvValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// Writes at an explicit offset, going on after a short write and retrying after a signal. A write
// of 0 bytes counts as failure, as it could otherwise loop for ever.
bool WriteAll(int fd, const void* data, size_t bytes, off_t offset) {
  const char* p = static_cast<const char*>(data);
  while (bytes > 0) {
    ssize_t n = ::pwrite(fd, p, bytes, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    bytes -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

// Writes what is played to a new WAV file, keeping its header's sizes right
// after every block so the file is whole at any moment.
class FileOutputSink final : public OutputSink {
 public:
  // Takes ownership of fd, which the destructor closes; -1 makes a sink that discards every block.
  FileOutputSink(const AudioFormat& format, int fd) : format_(format), fd_(fd) {}
  ~FileOutputSink() override {
    if (fd_ >= 0) ::close(fd_);
  }
  bool RealTime() const override { return false; }

  void Consume(const uint8_t* data, size_t bytes) override {
    if (fd_ < 0 || bytes == 0) return;
    // The RIFF size field has 32 bits and counts the samples plus 36 header bytes, so samples
    // beyond 4,294,967,259 bytes are dropped.
    const uint64_t room = (UINT32_MAX - 36) - dataBytes_;
    bytes = static_cast<size_t>(std::min<uint64_t>(bytes, room));
    // Samples go in before the header. If they fail, dataBytes_ stays put, the header still
    // describes the earlier data, and the next block is written at the same offset.
    if (bytes == 0 || !WriteAll(fd_, data, bytes, static_cast<off_t>(kWavHeaderBytes + dataBytes_))) return;
    dataBytes_ += bytes;
    const std::string header = WavHeader(ToWav(format_), static_cast<uint32_t>(dataBytes_));
    WriteAll(fd_, header.data(), header.size(), 0);
  }

  static WavFormat ToWav(const AudioFormat& f) { return {f.channels, f.sampleRate, f.bitsPerSample}; }

 private:
  AudioFormat format_;
  int fd_;
  uint64_t dataBytes_ = 0;
};

// One count for all kinds and streams of the process. It begins again with each process, so names
// left by an earlier run are met and skipped.
std::atomic<uint32_t> g_outputSequence{0};

// Creates <folder>/<kind>-NNNNNN.wav with the next free number; -1 on failure.
int CreateOutputFile(const std::string& folder, const char* kind) {
  for (int attempt = 0; attempt < 100000; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, "/%s-%06u.wav", kind, g_outputSequence.fetch_add(1) + 1);
    int fd = ::open((folder + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // Only a name already taken is worth another try; any other error, such as a missing folder,
    // ends the search.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Hands the capture file's samples over at once, then silence at the pace of
// the installed clock until stopped.
class FileInputSource final : public InputSource {
 public:
  FileInputSource(const AudioFormat& format, PushFn push, std::vector<uint8_t> samples)
      : format_(format), push_(std::move(push)), samples_(std::move(samples)) {}
  ~FileInputSource() override { Stop(); }

  AudioError Start() override {
    // Ends an earlier run first: assigning to a std::thread that is still joinable would terminate
    // the process.
    Stop();
    stop_ = false;
    // The silence is paced from the start, as the file's samples take no time.
    const uint64_t start = CurrentClock().MonotonicMillis();
    thread_ = std::thread([this, start] { Run(start); });
    return AudioError::kOk;
  }

  void Stop() override {
    {
      // Setting stop_ under the mutex keeps Run from missing the wake-up between its check and its
      // wait.
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    // The join is what guarantees that push_ is not running afterwards, so Stop must not be called
    // from push_.
    if (thread_.joinable()) thread_.join();
  }

 private:
  bool Stopping() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stop_;
  }

  void Run(uint64_t start) {
    constexpr size_t kChunk = 4096;
    for (size_t pos = 0; pos < samples_.size() && !Stopping(); pos += kChunk) {
      push_(samples_.data() + pos, std::min(kChunk, samples_.size() - pos));
    }
    const uint64_t rate = format_.sampleRate;
    // One second of silence, made once. The loop below sends at most rate frames at a time, so it
    // never reads past the end.
    const std::vector<uint8_t> second(rate * format_.FrameBytes(), SilenceByte(format_));
    uint64_t sentFrames = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      // Released while pushing, because Stopping() takes the same non-recursive mutex and Stop
      // needs it to set stop_.
      lock.unlock();
      const uint64_t now = CurrentClock().MonotonicMillis();
      if (now < start) {  // another clock was installed
        start = now;
        sentFrames = 0;
      }
      // Counted from the start, not added up per turn, so rounding does not build up: at 11025 Hz,
      // 10 ms gives 110 frames and 40 ms gives 441.
      const uint64_t due = (now - start) * rate / 1000;
      // Limits the catch-up to ten seconds. At 8000 Hz a jump of 60 s makes due 480,000;
      // sentFrames moves to 400,000 and 80,000 frames are sent.
      if (due > sentFrames + 10 * rate) sentFrames = due - 10 * rate;  // a jump of the clock
      while (due > sentFrames && !Stopping()) {
        const uint64_t frames = std::min(due - sentFrames, rate);
        push_(second.data(), frames * format_.FrameBytes());
        sentFrames += frames;
      }
      lock.lock();
      // The 10 ms are real time, whatever clock is installed, so a clock moved by hand is noticed
      // soon after.
      cv_.wait_for(lock, std::chrono::milliseconds(10), [this] { return stop_; });
    }
  }

  AudioFormat format_;
  PushFn push_;
  std::vector<uint8_t> samples_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ = true;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<OutputSink> OpenFileOutput(const AudioFormat& format, const char* kind, AudioError* error) {
  const std::string folder = EnvValue("OSSARY_AUDIO_OUT");
  if (folder.empty()) return std::make_unique<FileOutputSink>(format, -1);  // played into nothing
  const int fd = CreateOutputFile(folder, kind);
  if (fd < 0) {
    *error = AudioError::kFileError;
    return nullptr;
  }
  // A header for zero samples comes first, so a stream closed before its first block still leaves
  // a valid, empty WAV file.
  const std::string header = WavHeader(FileOutputSink::ToWav(format), 0);
  if (!WriteAll(fd, header.data(), header.size(), 0)) {
    ::close(fd);
    *error = AudioError::kFileError;
    return nullptr;
  }
  return std::make_unique<FileOutputSink>(format, fd);
}

std::unique_ptr<InputSource> OpenFileInput(const AudioFormat& format, PushFn push, AudioError* error) {
  std::vector<uint8_t> samples;
  const std::string path = EnvValue("OSSARY_AUDIO_IN");
  if (!path.empty()) {
    auto sound = ReadWavFile(path);
    if (!sound) {
      *error = AudioError::kFileError;
      return nullptr;
    }
    // Nothing is converted: the file must already have the stream's layout.
    if (sound->format != FileOutputSink::ToWav(format)) {
      *error = AudioError::kBadFormat;
      return nullptr;
    }
    samples = std::move(sound->samples);
  }
  return std::make_unique<FileInputSource>(format, std::move(push), std::move(samples));
}

}  // namespace platform::audio_backend
