// Waveform audio: a sound player for WAV files, and output and input streams
// of PCM blocks.
//
// Backends. OSSARY_AUDIO chooses: "portaudio" (the sound card through
// PortAudio), "file" (no sound card: everything played is written to a WAV
// file in the folder OSSARY_AUDIO_OUT when that is set, and capture reads the
// WAV file OSSARY_AUDIO_IN when set, else silence), or "auto" (the default:
// PortAudio when it has devices and a default output device, else file).
// The variable is read at every open; the sound card is probed once per process.
//
// The file backend does not pace output: a block is "played" the moment it is
// written, so a sound or a stream completes at once. Capture from the file
// delivers the file's samples at once; the silence after it (or instead of it)
// comes at the rate of the installed clock (platform/clock.h).
//
// Threads. Every call may come from any thread. Callbacks run on the stream's
// own worker thread, never with a lock of the caller held; what they receive
// is theirs (a copy). After Close (or, for input, Stop) returns, no callback of
// that stream runs any more. Close a stream from its own callback only to end
// it; the worker then finishes by itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

enum class AudioBackend { kFile, kPortAudio };

enum class AudioError {
  kOk = 0,
  kNoDevice,     // no sound device of the kind asked for
  kBadFormat,    // format not supported (bits other than 8 or 16, bad rate or channels)
  kBadBlock,     // a block that is not a whole number of sample frames
  kQueueFull,    // too many blocks queued and not yet reported done
  kClosed,       // the stream is closed
  kDeviceError,  // the device failed to open, start or run
  kFileError,    // the file backend's input or output file cannot be used
};

// A fixed English text for an error, for message boxes.
const char* AudioErrorText(AudioError error);

// PCM layout of a stream: 8-bit samples are unsigned (128 = silence), 16-bit
// samples signed little-endian; channels interleaved.
struct AudioFormat {
  uint32_t sampleRate = 8000;
  uint16_t bitsPerSample = 8;
  uint16_t channels = 1;

  uint32_t FrameBytes() const { return static_cast<uint32_t>(channels) * (bitsPerSample / 8); }
  bool operator==(const AudioFormat&) const = default;
};

// True for 8 or 16 bits, 1 or 2 channels and a rate of 1,000 to 192,000 Hz.
bool IsSupportedAudioFormat(const AudioFormat& format);

// The backend a stream opened now would use (probes the sound card once).
AudioBackend CurrentAudioBackend();

// ---- Sound player --------------------------------------------------------

enum : uint32_t {
  kPlaySync = 0x0000,    // return when the sound has ended (or was stopped)
  kPlayAsync = 0x0001,   // return at once; the sound plays on
  kPlayLoop = 0x0008,    // play again and again until stopped (always async)
  kPlayNoStop = 0x0010,  // fail instead of cutting off a sound that is playing
};

// Plays a PCM WAV file (8 or 16 bits, mono or stereo). A new sound stops the
// one playing. A name whose exact spelling is missing is looked up without
// regard to case in its folder. False when no device can play the sound, and,
// leaving a playing sound alone, when the file is missing, malformed or of
// another format, or with kPlayNoStop while a sound plays.
bool PlayWaveFile(const std::string& path, uint32_t flags);
// Stops the sound playing, if any (a synchronous play then returns).
void StopWaveFile();
// Whether a sound started by PlayWaveFile is still playing.
bool IsWaveFilePlaying();

// ---- Output stream -------------------------------------------------------

// Blocks written and not yet reported done are at most this many.
constexpr size_t kMaxQueuedAudioBlocks = 64;

class AudioOutput {
 public:
  // Called once per written block, with its tag, when it has been played (or
  // dropped by Reset).
  using DoneCallback = std::function<void(uint64_t tag)>;

  // Opens the default output device; nullptr (and *error) on failure.
  static std::unique_ptr<AudioOutput> Open(const AudioFormat& format, DoneCallback done,
                                           AudioError* error = nullptr);
  ~AudioOutput();  // closes
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // Queues a copy of the block behind those already queued; never waits.
  AudioError Write(const void* data, size_t bytes, uint64_t tag);
  AudioError Write(std::vector<uint8_t>&& samples, uint64_t tag);
  // Blocks written and not yet reported done (0 once every block has finished).
  size_t QueuedBlocks() const;
  // Drops the blocks not yet played; each is still reported done.
  void Reset();
  // Stops at once; blocks not yet reported are dropped without a report.
  void Close();

  const AudioFormat& format() const;
  AudioBackend backend() const;

  struct Impl;

 private:
  explicit AudioOutput(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

// ---- Input stream --------------------------------------------------------

class AudioInput {
 public:
  // Called with each captured block of the stream's block size.
  using BlockCallback = std::function<void(std::vector<uint8_t> block)>;

  // Opens the default capture device (not started yet); nullptr (and *error)
  // on failure. blockBytes must be a whole number of frames, at most 1 MiB.
  static std::unique_ptr<AudioInput> Open(const AudioFormat& format, size_t blockBytes, BlockCallback callback,
                                          AudioError* error = nullptr);
  ~AudioInput();  // closes
  AudioInput(const AudioInput&) = delete;
  AudioInput& operator=(const AudioInput&) = delete;

  // Starts capturing (again, after Stop: a capture file is read from its start).
  AudioError Start();
  // Stops capturing; blocks not yet delivered are dropped.
  void Stop();
  void Close();

  // Blocks dropped because the callback fell behind.
  uint64_t OverrunBlocks() const;
  const AudioFormat& format() const;
  AudioBackend backend() const;

  struct Impl;

 private:
  explicit AudioInput(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform
