// Fuzzes the IP client libraries' frame readers with bytes from the peer,
// cut into reads of sizes the input chooses, and unscrambles every message
// the older reader completes. The readers must never read or write out of
// bounds, and every frame they hand out must fit the limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_station.h"
#include "libs/ipclient/common/frame_reader.h"
#include "libs/ipclient/common/scrambling.h"
#include "libs/ipclient/common/strict_frame_reader.h"
#include "libs/ipclient/common/wire_format.h"

namespace {

// Small enough to reach its bounds often; the reader takes any capacity.
constexpr size_t kCapacity = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first byte chooses the read size; the rest is the stream.
  const size_t readSize = 1 + data[0] % 64;
  const uint32_t tickStep = data[1] * 100u;
  data += 2;
  size -= 2;

  std::vector<uint8_t> buffer(kCapacity);
  ipclient::FrameReader reader(buffer.data(), kCapacity);
  ipclient::StrictFrameReader strict;
  const ipclient::ScrambleKey key = fuzz_station::kScrambleKey;
  bool strictFailed = false;
  uint32_t tick = 0;

  // The sinks and the joined message are made once an input, not once a read.
  const ipclient::FrameReader::FrameSink onFrame = [](const uint8_t*, size_t length) {
    if (length == 0 || length > kCapacity) std::abort();
  };
  const ipclient::StrictFrameReader::ControlSink onControl = [](uint8_t) {};
  std::vector<uint8_t> joined;
  const ipclient::StrictFrameReader::MessageSink onMessage = [&key, &joined](ipclient::FragmentedMessage&& message) {
    joined.clear();
    for (const ipclient::Fragment& f : message.fragments) joined.insert(joined.end(), f.begin(), f.end());
    if (joined.size() != message.length || message.length < 2 || message.length > ipclient::kLegacyMaxPayload) {
      std::abort();
    }
    ipclient::UnscrambleInPlace(key, joined.data(), joined.size());
  };

  for (size_t at = 0; at < size; at += readSize) {
    const size_t n = size - at < readSize ? size - at : readSize;
    tick += tickStep;
    reader.Feed(data + at, n, tick, onFrame);
    if (strictFailed) continue;
    strictFailed =
        strict.Feed(data + at, n, onControl, onMessage) == ipclient::StrictFrameReader::Result::kFramingError;
  }
  return 0;
}
