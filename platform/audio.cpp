/*
 * Plays and records uncompressed sound through PortAudio or a file backend, and runs one
 * process-wide wave file player on top. Written blocks wait until the device has pulled them, or
 * are consumed at once by a sink that is not real-time; a worker thread then reports their tags.
 * Captured bytes are cut into blocks of fixed size, which another worker hands to the callback.
 * Both workers call out with the stream's mutex released and hold a reference to the stream, so a
 * callback may use or even close its own stream. The player uses the report of a finished block to
 * repeat a sound or to end it.
 */
#include "platform/audio.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/audio_backend.h"
#include "platform/files.h"
#include "platform/wav.h"

namespace platform {

using audio_backend::InputSource;
using audio_backend::OutputSink;

const char* AudioErrorText(AudioError error) {
  // There is no default label, so compilers can warn about an enumerator without a case; values
  // outside the enumeration reach the last return.
  switch (error) {
    case AudioError::kOk: return "The operation completed successfully.";
    case AudioError::kNoDevice: return "No sound device is available.";
    case AudioError::kBadFormat: return "The sound format is not supported.";
    case AudioError::kBadBlock: return "The block does not hold a whole number of sample frames.";
    case AudioError::kQueueFull: return "Too many sound blocks are queued.";
    case AudioError::kClosed: return "The sound stream is closed.";
    case AudioError::kDeviceError: return "The sound device reported an error.";
    case AudioError::kFileError: return "The sound file cannot be read or written.";
  }
  return "Unknown sound error.";
}

// Both Open functions refuse a format that fails here, and the player checks it before it stops
// the current sound.
bool IsSupportedAudioFormat(const AudioFormat& f) {
  return (f.bitsPerSample == 8 || f.bitsPerSample == 16) && (f.channels == 1 || f.channels == 2) &&
         f.sampleRate >= 1000 && f.sampleRate <= 192000;
}

// Read anew at each Open, so a change of the variable affects later streams only. "portaudio" is
// taken without probing for a device; an unset or unknown value leaves the choice to the probe.
AudioBackend CurrentAudioBackend() {
  const char* env = std::getenv("OSSARY_AUDIO");
  const std::string_view choice = env ? env : "";
  if (choice == "file") return AudioBackend::kFile;
  if (choice == "portaudio") return AudioBackend::kPortAudio;
  return audio_backend::PortAudioHasOutputDevice() ? AudioBackend::kPortAudio : AudioBackend::kFile;
}

namespace {

void SetError(AudioError* out, AudioError e) {
  if (out) *out = e;
}

// Ends a stream's worker: joined, or (when the worker itself closes its stream
// from a callback) left to finish, holding its own reference to the stream.
void EndWorker(std::thread& worker, std::thread::id workerId) {
  // Not joinable means that the thread was never started or has already been joined or detached.
  if (!worker.joinable()) return;
  if (workerId == std::this_thread::get_id()) {
    worker.detach();
  } else {
    worker.join();
  }
}

}  // namespace

// ---- Output stream -------------------------------------------------------

struct AudioOutput::Impl {
  // pos counts the bytes already pulled. Empty blocks do not enter the pending queue, so a block
  // there has pos below its size whenever the mutex is free.
  struct Block {
    std::vector<uint8_t> data;
    size_t pos = 0;
    uint64_t tag = 0;
  };

  AudioFormat format;
  AudioBackend backend = AudioBackend::kFile;
  DoneCallback done;
  std::unique_ptr<OutputSink> sink;

  mutable std::mutex mutex;
  std::condition_variable wake;     // worker: a block finished, or closing
  std::condition_variable closedCv;  // a second Close waits for the first
  std::deque<Block> pending;        // real-time sink: not yet fully pulled
  std::deque<uint64_t> finished;    // played (or reset), to be reported
  bool reporting = false;           // a done callback runs
  // closing is set when Close begins and refuses new blocks; closed follows once the sink has
  // stopped and the worker is joined or detached.
  bool closing = false;
  bool closed = false;
  std::thread worker;
  std::thread::id workerId;  // set before any other thread sees the stream

  // Call with the mutex held. The tag being reported still counts: two pending blocks, one
  // finished and one in its callback make 4.
  size_t InFlight() const { return pending.size() + finished.size() + (reporting ? 1 : 0); }

  // The real-time device takes its next samples (device thread).
  void Pull(uint8_t* out, size_t bytes) {
    // One request may span blocks, and one block several requests. With blocks of 100 and 60 bytes
    // and requests of 128, the first takes 100 + 28 and finishes the first block; the second takes
    // the other 32, finishes the second block and gets 96 bytes of silence.
    std::lock_guard<std::mutex> lock(mutex);
    bool any = false;
    while (bytes > 0 && !pending.empty()) {
      Block& b = pending.front();
      const size_t n = std::min(bytes, b.data.size() - b.pos);
      std::memcpy(out, b.data.data() + b.pos, n);
      out += n;
      bytes -= n;
      b.pos += n;
      if (b.pos == b.data.size()) {
        // The block counts as finished once it is copied to the device, which is before it has
        // been heard. The player adds the sink's latency for this reason.
        finished.push_back(b.tag);
        pending.pop_front();
        any = true;
      }
    }
    // Fills what the queue could not supply, so the device never plays stale memory. The byte
    // depends on the format.
    std::memset(out, audio_backend::SilenceByte(format), bytes);
    if (any) wake.notify_all();
  }

  void Run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return closing || !finished.empty(); });
      // Tested before the queue, so no further tag is reported once closing has begun.
      if (closing) return;
      const uint64_t tag = finished.front();
      finished.pop_front();
      reporting = true;
      // The callback runs unlocked because Write, Reset and Close take this same non-recursive
      // mutex.
      lock.unlock();
      if (done) done(tag);
      lock.lock();
      reporting = false;
    }
  }

  AudioError Write(std::vector<uint8_t>&& data, uint64_t tag) {
    // The zero test comes first, as it guards the division. On each error return data has not been
    // moved from, so the caller still has its samples.
    if (format.FrameBytes() == 0 || data.size() % format.FrameBytes() != 0) return AudioError::kBadBlock;
    std::lock_guard<std::mutex> lock(mutex);
    if (closing) return AudioError::kClosed;
    if (InFlight() >= kMaxQueuedAudioBlocks) return AudioError::kQueueFull;
    if (data.empty() || !sink->RealTime()) {
      // A sink that is not real-time takes the data in the caller's thread and under the mutex,
      // which keeps blocks from several writers whole and in order. The tag can then be reported
      // right away.
      sink->Consume(data.data(), data.size());
      finished.push_back(tag);
    } else {
      pending.push_back(Block{std::move(data), 0, tag});
    }
    wake.notify_all();
    return AudioError::kOk;
  }

  // Unplayed blocks are reported as finished, in their order, so their owner hears of each tag.
  // Close, by contrast, drops unreported tags.
  void Reset() {
    std::lock_guard<std::mutex> lock(mutex);
    for (const Block& b : pending) finished.push_back(b.tag);
    pending.clear();
    wake.notify_all();
  }

  void Close() {
    {
      std::unique_lock<std::mutex> lock(mutex);
      if (closing) {
        // A second closer waits until the first is through. The worker must not wait here, because
        // the first closer may be joining it, and each would then wait for the other.
        if (workerId != std::this_thread::get_id()) closedCv.wait(lock, [this] { return closed; });
        return;
      }
      closing = true;
      pending.clear();
      finished.clear();
    }
    wake.notify_all();
    // Stopped without the mutex, since Pull needs it on the device thread and a Stop that waits
    // for that thread would otherwise hang.
    if (sink) sink->Stop();
    EndWorker(worker, workerId);
    std::lock_guard<std::mutex> lock(mutex);
    closed = true;
    closedCv.notify_all();
  }

  // kind names the file backend's output file.
  static std::unique_ptr<AudioOutput> Open(const AudioFormat& format, DoneCallback done, const char* kind,
                                           AudioError* error);
  // Gives the player access to the private sink. It takes no lock, as the sink pointer does not
  // change after Open.
  static double LatencySeconds(const AudioOutput& output) { return output.impl_->sink->LatencySeconds(); }
};

AudioOutput::AudioOutput(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Waits for a running callback to return, unless the callback itself destroys the stream.
AudioOutput::~AudioOutput() { Close(); }

std::unique_ptr<AudioOutput> AudioOutput::Open(const AudioFormat& format, DoneCallback done, AudioError* error) {
  return Impl::Open(format, std::move(done), "output", error);
}

std::unique_ptr<AudioOutput> AudioOutput::Impl::Open(const AudioFormat& format, DoneCallback done, const char* kind,
                                                     AudioError* error) {
  if (!IsSupportedAudioFormat(format)) {
    SetError(error, AudioError::kBadFormat);
    return nullptr;
  }
  auto impl = std::make_shared<Impl>();
  impl->format = format;
  impl->done = std::move(done);
  impl->backend = CurrentAudioBackend();
  AudioError e = AudioError::kOk;
  if (impl->backend == AudioBackend::kFile) {
    impl->sink = audio_backend::OpenFileOutput(format, kind, &e);
  } else {
    // The device is stopped (Close) before the last reference to impl goes.
    Impl* raw = impl.get();
    // The sink belongs to impl, so a shared pointer in its callback would form a cycle and keep
    // both alive.
    impl->sink = audio_backend::OpenPortAudioOutput(
        format, [raw](uint8_t* out, size_t bytes) { raw->Pull(out, bytes); }, &e);
  }
  if (!impl->sink) {
    SetError(error, e);
    return nullptr;
  }
  // Started only after the sink has opened, so a failed Open leaves no thread to end. The captured
  // reference keeps impl alive if the worker is detached.
  impl->worker = std::thread([keep = impl] { keep->Run(); });
  impl->workerId = impl->worker.get_id();
  SetError(error, AudioError::kOk);
  return std::unique_ptr<AudioOutput>(new AudioOutput(std::move(impl)));
}

// Copies the samples, so the caller may reuse the buffer as soon as this returns.
AudioError AudioOutput::Write(const void* data, size_t bytes, uint64_t tag) {
  const auto* p = static_cast<const uint8_t*>(data);
  return impl_->Write(std::vector<uint8_t>(p, p + bytes), tag);
}

AudioError AudioOutput::Write(std::vector<uint8_t>&& samples, uint64_t tag) {
  return impl_->Write(std::move(samples), tag);
}

size_t AudioOutput::QueuedBlocks() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->InFlight();
}

void AudioOutput::Reset() { impl_->Reset(); }
void AudioOutput::Close() { impl_->Close(); }
const AudioFormat& AudioOutput::format() const { return impl_->format; }
AudioBackend AudioOutput::backend() const { return impl_->backend; }

// ---- Input stream --------------------------------------------------------

namespace {
constexpr size_t kMaxInputBlockBytes = size_t{1} << 20;
// Together with the block limit of 1 MiB this bounds the waiting data of one stream to 64 MiB.
constexpr size_t kMaxReadyInputBlocks = 64;
}  // namespace

struct AudioInput::Impl {
  AudioFormat format;
  AudioBackend backend = AudioBackend::kFile;
  size_t blockBytes = 0;
  BlockCallback callback;
  std::unique_ptr<InputSource> source;

  mutable std::mutex mutex;
  std::mutex controlMutex;  // the source is started and stopped by one thread at a time
  std::condition_variable wake;  // worker: a block is ready, or closing
  std::condition_variable idle;  // Stop: the running callback has returned
  // The unfinished block. Between calls of Push it is shorter than blockBytes.
  std::vector<uint8_t> gathering;
  std::deque<std::vector<uint8_t>> ready;
  uint64_t overruns = 0;
  bool running = false;
  bool delivering = false;
  bool closing = false;
  std::thread worker;
  std::thread::id workerId;

  // The source hands over captured samples (source thread).
  void Push(const uint8_t* in, size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex);
    // Samples that still arrive after Stop has begun are dropped.
    if (!running) return;
    bool any = false;
    while (bytes > 0) {
      // Takes no more than the current block lacks. With blocks of 400 bytes and pushes of 300,
      // the second push completes a block with 100 bytes and leaves 200 for the next.
      const size_t n = std::min(bytes, blockBytes - gathering.size());
      gathering.insert(gathering.end(), in, in + n);
      in += n;
      bytes -= n;
      if (gathering.size() == blockBytes) {
        if (ready.size() >= kMaxReadyInputBlocks) {
          // When the callback falls behind, the oldest block goes, so the newest sound is kept;
          // the 65th waiting block pushes out the first. overruns counts these losses and is not
          // reset by Start or Stop.
          ready.pop_front();
          ++overruns;
        }
        ready.push_back(std::move(gathering));
        // Gives the moved-from vector a known empty state before it is filled again.
        gathering = {};
        gathering.reserve(blockBytes);
        any = true;
      }
    }
    if (any) wake.notify_all();
  }

  void Run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return closing || !ready.empty(); });
      if (closing) return;
      std::vector<uint8_t> block = std::move(ready.front());
      ready.pop_front();
      // Set under the lock before the callback starts, so Stop cannot miss a block that is already
      // on its way.
      delivering = true;
      lock.unlock();
      callback(std::move(block));
      lock.lock();
      delivering = false;
      idle.notify_all();
    }
  }

  AudioError Start() {
    std::lock_guard<std::mutex> control(controlMutex);
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (closing) return AudioError::kClosed;
      if (running) return AudioError::kOk;
      // Set before the source starts, or Push would drop the first samples. The mutex is free
      // during source->Start() because Push takes it; controlMutex keeps a Stop from coming in
      // between.
      running = true;
      gathering.clear();
    }
    AudioError e = source->Start();
    if (e != AudioError::kOk) {
      std::lock_guard<std::mutex> lock(mutex);
      // Undone on failure, so that a later Start tries the source again instead of returning kOk.
      running = false;
    }
    return e;
  }

  // The wait for a running callback holds no lock that the callback may need.
  void Stop() {
    {
      // Where both locks are needed, controlMutex is taken before mutex. Keep that order in new
      // code.
      std::lock_guard<std::mutex> control(controlMutex);
      {
        std::lock_guard<std::mutex> lock(mutex);
        running = false;
      }
      source->Stop();
    }
    std::unique_lock<std::mutex> lock(mutex);
    // Blocks not yet delivered and the unfinished one are discarded, so the tail of a recording
    // shorter than a block does not reach the callback.
    ready.clear();
    gathering.clear();
    // Called from the callback, delivering stays true until that callback returns, so the worker
    // would wait for itself.
    if (workerId != std::this_thread::get_id()) idle.wait(lock, [this] { return !delivering; });
  }

  void Close() {
    // The source is stopped before the worker ends, so nothing is pushed into a stream without a
    // reader.
    Stop();
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (closing) return;
      closing = true;
    }
    wake.notify_all();
    EndWorker(worker, workerId);
  }
};

AudioInput::AudioInput(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

AudioInput::~AudioInput() { Close(); }

std::unique_ptr<AudioInput> AudioInput::Open(const AudioFormat& format, size_t blockBytes, BlockCallback callback,
                                             AudioError* error) {
  if (!IsSupportedAudioFormat(format)) {
    SetError(error, AudioError::kBadFormat);
    return nullptr;
  }
  // A missing callback is reported as kBadBlock too. The size must be a whole number of frames, so
  // that no sample is split between two blocks.
  if (blockBytes == 0 || blockBytes > kMaxInputBlockBytes || blockBytes % format.FrameBytes() != 0 || !callback) {
    SetError(error, AudioError::kBadBlock);
    return nullptr;
  }
  auto impl = std::make_shared<Impl>();
  impl->format = format;
  impl->blockBytes = blockBytes;
  impl->callback = std::move(callback);
  impl->gathering.reserve(blockBytes);
  impl->backend = CurrentAudioBackend();
  // The source is stopped (Stop, Close) before the last reference to impl goes.
  Impl* raw = impl.get();
  auto push = [raw](const uint8_t* in, size_t bytes) { raw->Push(in, bytes); };
  AudioError e = AudioError::kOk;
  impl->source = impl->backend == AudioBackend::kFile ? audio_backend::OpenFileInput(format, push, &e)
                                                      : audio_backend::OpenPortAudioInput(format, push, &e);
  if (!impl->source) {
    SetError(error, e);
    return nullptr;
  }
  impl->worker = std::thread([keep = impl] { keep->Run(); });
  impl->workerId = impl->worker.get_id();
  SetError(error, AudioError::kOk);
  return std::unique_ptr<AudioInput>(new AudioInput(std::move(impl)));
}

AudioError AudioInput::Start() { return impl_->Start(); }
void AudioInput::Stop() { impl_->Stop(); }
void AudioInput::Close() { impl_->Close(); }

uint64_t AudioInput::OverrunBlocks() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->overruns;
}

const AudioFormat& AudioInput::format() const { return impl_->format; }
AudioBackend AudioInput::backend() const { return impl_->backend; }

// ---- Sound player --------------------------------------------------------

namespace {

// One sound being played.
struct PlayState {
  std::mutex mutex;
  std::condition_variable ended;
  // Set by the end of the sound or by a stop, whichever comes first; the other side then finds
  // nothing left to do.
  bool finished = false;
  bool loop = false;
  std::vector<uint8_t> samples;  // kept for the next pass of a loop
  // Weak, because the stream's done callback owns this state and a strong pointer back would keep
  // both alive.
  std::weak_ptr<AudioOutput> output;
};

class Player {
 public:
  bool Play(const std::string& path, uint32_t flags) {
    std::unique_lock<std::mutex> op(opMutex_);
    if ((flags & kPlayNoStop) && PlayingLocked()) return false;
    // The file is read and checked before StopLocked, so a missing or unsupported file leaves the
    // current sound playing.
    auto sound = ReadWavFile(ResolvePath(path));
    if (!sound) return false;
    const AudioFormat format{sound->format.sampleRate, sound->format.bitsPerSample, sound->format.channels};
    if (!IsSupportedAudioFormat(format)) return false;

    StopLocked();
    auto state = std::make_shared<PlayState>();
    state->loop = (flags & kPlayLoop) != 0;
    std::unique_ptr<AudioOutput> opened = AudioOutput::Impl::Open(
        format, [state](uint64_t) { OnPassEnded(state); }, "sound", nullptr);
    if (!opened) return false;
    std::shared_ptr<AudioOutput> output(std::move(opened));
    const bool paced = output->backend() != AudioBackend::kFile;
    // For example 88200 bytes of 16-bit mono at 22050 Hz: 88200 / 2 / 22050 = 2 seconds, so the
    // wait below lasts 4 seconds at most.
    const double seconds = static_cast<double>(sound->samples.size()) / format.FrameBytes() / format.sampleRate;
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      // Stored before the first Write, since the worker may report that block at once and looks
      // here for the stream to repeat it on.
      state->output = output;
      // A loop into a file is written once and then "plays" until stopped.
      if (state->loop && paced) state->samples = sound->samples;
      if (state->loop && !paced) {
        // With loop off, OnPassEnded ends the stream after its single pass; loopForever_ then
        // keeps Playing true until StopLocked.
        state->loop = false;
        loopForever_ = true;
      }
    }
    current_ = output;
    state_ = state;
    if (output->Write(std::move(sound->samples), 0) != AudioError::kOk) {
      StopLocked();
      return false;
    }
    // A loop has no end to wait for, so kPlayLoop returns at once even without kPlayAsync.
    if (!(flags & (kPlayAsync | kPlayLoop))) {
      // Released for the wait, so another thread can stop or replace the sound. StopLocked sets
      // finished and wakes this wait.
      op.unlock();
      // A device that stalls must not hold the caller for ever.
      std::unique_lock<std::mutex> lock(state->mutex);
      state->ended.wait_for(lock, std::chrono::duration<double>(seconds + 2.0), [&] { return state->finished; });
    }
    return true;
  }

  void Stop() {
    std::lock_guard<std::mutex> op(opMutex_);
    StopLocked();
  }

  bool Playing() {
    std::lock_guard<std::mutex> op(opMutex_);
    return PlayingLocked();
  }

 private:
  // A pass of the sound has been played (output worker thread).
  static void OnPassEnded(const std::shared_ptr<PlayState>& state) {
    std::shared_ptr<AudioOutput> output;
    {
      std::unique_lock<std::mutex> lock(state->mutex);
      if (state->finished) return;
      output = state->output.lock();
      if (state->loop && output) {
        std::vector<uint8_t> again = state->samples;
        // Runs with the state locked, so a stop cannot slip in between the check and the repeat.
        // The order is state mutex, then stream mutex. A closed stream refuses the block, and the
        // sound then ends below.
        if (output->Write(std::move(again), 0) == AudioError::kOk) return;
      }
      // The sound has ended once the device has played what it holds (unless stopped first).
      const double tail = output ? AudioOutput::Impl::LatencySeconds(*output) : 0.0;
      // The wait releases the state mutex, so StopLocked can set finished and cut the tail short.
      state->ended.wait_for(lock, std::chrono::duration<double>(tail), [&] { return state->finished; });
      state->finished = true;
    }
    state->ended.notify_all();
    if (output) output->Close();  // frees the device at once; the worker ends by itself
  }

  // Call with opMutex_ held. loopForever_ is asked first because a loop into a file has a finished
  // state while it still counts as playing.
  bool PlayingLocked() {
    if (!state_) return false;
    if (loopForever_) return true;
    std::lock_guard<std::mutex> lock(state_->mutex);
    return !state_->finished;
  }

  void StopLocked() {
    if (state_) {
      {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // Set and announced before Close, which joins the worker; the worker may be sitting in the
        // tail wait and would otherwise hold up the stop. The state mutex is released by then, as
        // the worker needs it to go on.
        state_->finished = true;
      }
      state_->ended.notify_all();
    }
    if (current_) current_->Close();
    current_.reset();
    state_.reset();
    loopForever_ = false;
  }

  // The path as given, else its name found without regard to case.
  static std::string ResolvePath(const std::string& path) {
    if (FileExists(path)) return path;
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    // Without a slash npos + 1 wraps to 0, so the whole path is the name. Only the last part is
    // matched without case: "sounds/Ring.WAV" can become "sounds/ring.wav", but the folder must be
    // spelled as it is on disk.
    const std::string found = FindFileNoCase(folder, std::string_view(path).substr(slash + 1));
    return found.empty() ? path : (slash == std::string::npos ? found : folder + "/" + found);
  }

  std::mutex opMutex_;  // Play and Stop one at a time; never taken on a worker
  std::shared_ptr<AudioOutput> current_;
  std::shared_ptr<PlayState> state_;
  bool loopForever_ = false;
};

Player& ThePlayer() {
  static Player* player = new Player;  // lives to the end of the process, as sounds may
  return *player;
}

}  // namespace

// Without kPlayAsync or kPlayLoop this blocks until the sound ends or is stopped, or until its
// length plus two seconds has passed; the result is true in each of these cases.
bool PlayWaveFile(const std::string& path, uint32_t flags) { return ThePlayer().Play(path, flags); }
void StopWaveFile() { ThePlayer().Stop(); }
bool IsWaveFilePlaying() { return ThePlayer().Playing(); }

}  // namespace platform
