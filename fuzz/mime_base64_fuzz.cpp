// The MIME base64 decoder on any text, and the encoder on any bytes: decoding
// never writes more than three bytes per four characters, and what the
// encoder writes decodes back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "libs/email/core/mime_code.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CBase64 codec;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string out;
  const int n = codec.Decode(text, out);
  if (n < 0 || static_cast<size_t>(n) != out.size() || out.size() > size * 3 / 4 + 1) std::abort();
  const std::string encoded = codec.Encode(data, static_cast<int>(size));
  if (encoded.size() % 4 != 0 || encoded.size() != (size + 2) / 3 * 4) std::abort();
  std::string back;
  codec.Decode(encoded, back);
  if (back != text) std::abort();
  return 0;
}
