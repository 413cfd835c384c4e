// The two sides of the audio layer's backends, shared by audio.cpp (streams and
// player), audio_file.cpp and audio_portaudio.cpp. Not for use outside them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/audio.h"

namespace platform::audio_backend {

// Fills bytes with the next queued samples, silence where nothing is queued.
// Called on the device's own thread.
using PullFn = std::function<void(uint8_t* out, size_t bytes)>;
// Hands over captured samples (copied by the receiver before it returns).
using PushFn = std::function<void(const uint8_t* in, size_t bytes)>;

// Where an output stream's samples go.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  // A real-time sink pulls samples through the PullFn it was opened with; any
  // other sink takes each block through Consume as it is written.
  virtual bool RealTime() const = 0;
  virtual void Consume(const uint8_t* data, size_t bytes) {}
  // After Stop returns the PullFn is never called again.
  virtual void Stop() {}
  // How long the device takes to play what it has already pulled.
  virtual double LatencySeconds() const { return 0.0; }
};

// Where an input stream's samples come from.
class InputSource {
 public:
  virtual ~InputSource() = default;
  // Starts handing samples to the PushFn the source was opened with.
  virtual AudioError Start() = 0;
  // After Stop returns the PushFn is not called until the next Start.
  virtual void Stop() = 0;
};

// Silence of a format: 0x80 for 8-bit samples, 0 for 16-bit.
inline uint8_t SilenceByte(const AudioFormat& format) { return format.bitsPerSample == 8 ? 0x80 : 0x00; }

// File backend. kind names the output file ("sound", "output").
std::unique_ptr<OutputSink> OpenFileOutput(const AudioFormat& format, const char* kind, AudioError* error);
std::unique_ptr<InputSource> OpenFileInput(const AudioFormat& format, PushFn push, AudioError* error);

// PortAudio backend.
bool PortAudioHasOutputDevice();  // probes the sound card once per process
std::unique_ptr<OutputSink> OpenPortAudioOutput(const AudioFormat& format, PullFn pull, AudioError* error);
std::unique_ptr<InputSource> OpenPortAudioInput(const AudioFormat& format, PushFn push, AudioError* error);

}  // namespace platform::audio_backend
