// The PortAudio backend: the default output and input devices of the sound card.
#include <dlfcn.h>
#include <portaudio.h>

#include <mutex>

#include "platform/audio_backend.h"

namespace platform::audio_backend {
namespace {

// PortAudio's calls other than the stream callbacks are not safe from several
// threads at once; every one of them is made under this lock.
std::mutex g_paMutex;
// Both flags are written by the probe and read under g_paMutex. They can differ: with only a
// capture device, g_paReady is true and g_hasOutput false.
bool g_paReady = false;
bool g_hasOutput = false;

using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
void QuietJack(const char*) {}

// Opening the host APIs makes ALSA and JACK print pages of probing messages on
// a machine without sound. Their own message hooks (found in the libraries
// PortAudio has loaded) are silenced for the probe; ALSA's is restored after it.
void ProbeOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Taken inside call_once, so ProbeOnce must not be called with g_paMutex held.
    std::lock_guard<std::mutex> lock(g_paMutex);
    // Looked up at run time, so neither library has to be linked; a null result means it is not
    // loaded and its hook is left alone.
    auto alsaSet = reinterpret_cast<int (*)(AlsaErrorHandler)>(dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler"));
    using JackSet = void (*)(void (*)(const char*));
    auto jackError = reinterpret_cast<JackSet>(dlsym(RTLD_DEFAULT, "jack_set_error_function"));
    auto jackInfo = reinterpret_cast<JackSet>(dlsym(RTLD_DEFAULT, "jack_set_info_function"));
    if (alsaSet) alsaSet(&QuietAlsa);
    if (jackError) jackError(&QuietJack);
    if (jackInfo) jackInfo(&QuietJack);
    if (Pa_Initialize() == paNoError) {
      g_paReady = true;
      g_hasOutput = Pa_GetDeviceCount() > 0 && Pa_GetDefaultOutputDevice() != paNoDevice;
      // Without devices the library is shut down again, and OpenStream answers kNoDevice from
      // g_paReady alone. With devices it stays initialized for later streams.
      if (Pa_GetDeviceCount() <= 0) {
        Pa_Terminate();
        g_paReady = false;
      }
    }
    if (alsaSet) alsaSet(nullptr);
  });
}

// Separates what a caller can act on, another format or a missing device, from the remaining
// failures.
AudioError FromPa(PaError e) {
  switch (e) {
    case paInvalidSampleRate:
    case paSampleFormatNotSupported:
    case paInvalidChannelCount:
      return AudioError::kBadFormat;
    case paInvalidDevice:
    case paDeviceUnavailable:
      return AudioError::kNoDevice;
    default:
      return AudioError::kDeviceError;
  }
}

// Opens (not starts) a one-direction stream on the default device.
PaStream* OpenStream(const AudioFormat& format, bool output, PaStreamCallback* callback, void* user,
                     AudioError* error) {
  // The caller must hold g_paMutex: this reads g_paReady and calls PortAudio without locking.
  if (!g_paReady) {
    *error = AudioError::kNoDevice;
    return nullptr;
  }
  const PaDeviceIndex device = output ? Pa_GetDefaultOutputDevice() : Pa_GetDefaultInputDevice();
  const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
  if (!info) {
    *error = AudioError::kNoDevice;
    return nullptr;
  }
  PaStreamParameters p{};
  p.device = device;
  p.channelCount = format.channels;
  // paNonInterleaved is not set, so the callback gets one buffer with the channels interleaved, as
  // AudioFormat lays them out.
  p.sampleFormat = format.bitsPerSample == 8 ? paUInt8 : paInt16;
  // The high default latency gives larger buffers, which favours playing without gaps over a quick
  // response.
  p.suggestedLatency = output ? info->defaultHighOutputLatency : info->defaultHighInputLatency;
  PaStream* stream = nullptr;
  // Exactly one of the two parameter sets is non-null, which makes the stream one-directional. The
  // buffer size is left to PortAudio, so callbacks must accept any frame count.
  PaError e = Pa_OpenStream(&stream, output ? nullptr : &p, output ? &p : nullptr, format.sampleRate,
                            paFramesPerBufferUnspecified, paNoFlag, callback, user);
  if (e != paNoError) {
    *error = FromPa(e);
    return nullptr;
  }
  return stream;
}

void CloseStream(PaStream* stream) {
  // Locks by itself, so callers must not hold g_paMutex.
  std::lock_guard<std::mutex> lock(g_paMutex);
  // Abort drops buffers still pending, where Pa_StopStream would wait for them to play.
  if (!Pa_IsStreamStopped(stream)) Pa_AbortStream(stream);
  Pa_CloseStream(stream);
}

class PaOutputSink final : public OutputSink {
 public:
  PaOutputSink(const AudioFormat& format, PullFn pull) : frameBytes_(format.FrameBytes()), pull_(std::move(pull)) {}
  ~PaOutputSink() override { Stop(); }
  bool RealTime() const override { return true; }

  // Opens and starts in one step, so pull_ may be called before this returns. PortAudio keeps the
  // this pointer, so the sink must stay at its address until the stream is closed.
  AudioError Open(const AudioFormat& format) {
    AudioError error = AudioError::kOk;
    std::lock_guard<std::mutex> lock(g_paMutex);
    stream_ = OpenStream(format, true, &Callback, this, &error);
    if (!stream_) return error;
    if (PaError e = Pa_StartStream(stream_); e != paNoError) {
      // Closed directly, since CloseStream would lock g_paMutex a second time. The null stream_
      // then keeps the destructor from closing it again.
      Pa_CloseStream(stream_);
      stream_ = nullptr;
      return FromPa(e);
    }
    return AudioError::kOk;
  }

  void Stop() override {
    // Must run without g_paMutex, which CloseStream takes. A second call, as from the destructor
    // after Stop, finds null and does nothing.
    if (stream_) CloseStream(stream_);
    stream_ = nullptr;
  }

  double LatencySeconds() const override {
    std::lock_guard<std::mutex> lock(g_paMutex);
    const PaStreamInfo* info = stream_ ? Pa_GetStreamInfo(stream_) : nullptr;
    return info ? info->outputLatency : 0.0;
  }

 private:
  static int Callback(const void*, void* out, unsigned long frames, const PaStreamCallbackTimeInfo*,
                      PaStreamCallbackFlags, void* user) {
    auto* self = static_cast<PaOutputSink*>(user);
    // Runs on PortAudio's thread and must not take g_paMutex: CloseStream holds it while waiting
    // for the callback to end. 256 frames of 16-bit stereo ask pull_ for 1,024 bytes.
    self->pull_(static_cast<uint8_t*>(out), frames * self->frameBytes_);
    return paContinue;
  }

  size_t frameBytes_;
  PullFn pull_;
  PaStream* stream_ = nullptr;
};

class PaInputSource final : public InputSource {
 public:
  PaInputSource(const AudioFormat& format, PushFn push)
      : format_(format), frameBytes_(format.FrameBytes()), push_(std::move(push)) {}
  ~PaInputSource() override {
    if (stream_) CloseStream(stream_);
  }

  // Unlike the output sink, this only opens the stream; samples flow after Start.
  AudioError Open() {
    AudioError error = AudioError::kOk;
    std::lock_guard<std::mutex> lock(g_paMutex);
    stream_ = OpenStream(format_, false, &Callback, this, &error);
    return stream_ ? AudioError::kOk : error;
  }

  AudioError Start() override {
    std::lock_guard<std::mutex> lock(g_paMutex);
    // Starting a stream that already runs counts as success.
    if (!Pa_IsStreamStopped(stream_)) return AudioError::kOk;
    PaError e = Pa_StartStream(stream_);
    return e == paNoError ? AudioError::kOk : FromPa(e);
  }

  void Stop() override {
    std::lock_guard<std::mutex> lock(g_paMutex);
    // Aborted but not closed, so that Start can run the same stream again; the destructor closes
    // it.
    if (!Pa_IsStreamStopped(stream_)) Pa_AbortStream(stream_);
  }

 private:
  static int Callback(const void* in, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                      PaStreamCallbackFlags, void* user) {
    auto* self = static_cast<PaInputSource*>(user);
    // A null buffer carries no samples and is skipped.
    if (in) self->push_(static_cast<const uint8_t*>(in), frames * self->frameBytes_);
    return paContinue;
  }

  AudioFormat format_;
  size_t frameBytes_;
  PushFn push_;
  PaStream* stream_ = nullptr;
};

}  // namespace

bool PortAudioHasOutputDevice() {
  ProbeOnce();
  std::lock_guard<std::mutex> lock(g_paMutex);
  return g_hasOutput;
}

std::unique_ptr<OutputSink> OpenPortAudioOutput(const AudioFormat& format, PullFn pull, AudioError* error) {
  // Needed here too, because a stream can be opened without anyone having asked for the backend
  // first.
  ProbeOnce();
  auto sink = std::make_unique<PaOutputSink>(format, std::move(pull));
  // On failure the sink is destroyed on return; its stream_ is null by then, so nothing is closed
  // twice.
  if (AudioError e = sink->Open(format); e != AudioError::kOk) {
    *error = e;
    return nullptr;
  }
  return sink;
}

std::unique_ptr<InputSource> OpenPortAudioInput(const AudioFormat& format, PushFn push, AudioError* error) {
  ProbeOnce();
  auto source = std::make_unique<PaInputSource>(format, std::move(push));
  if (AudioError e = source->Open(); e != AudioError::kOk) {
    *error = e;
    return nullptr;
  }
  return source;
}

}  // namespace platform::audio_backend
