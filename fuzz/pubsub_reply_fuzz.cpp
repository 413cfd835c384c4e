// The publish/subscribe client's subscribe-reply reader on any bytes, with
// the decrypt path: a context with a cipher key reads the reply, and every
// message it hands out is either decrypted by a cryptor or kept as received.
// The first byte chooses the default cryptor.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/pubsub_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 256 * 1024) return 0;
  static platform::PubSubContext& context = *new platform::PubSubContext({"http://127.0.0.1:1", "p", "s", "", "u"});
  context.SetCryptoModule(platform::PubSubCryptoModule{
      "fuzz-cipher", (data[0] & 1) != 0 ? platform::PubSubCryptor::kAesCbc : platform::PubSubCryptor::kLegacy});
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool read = context.TakeSubscribeReply(body);
  size_t messages = 0;
  while (auto m = context.GetMessage()) {
    ++messages;
    if (!read) std::abort();  // a refused reply hands out nothing
    if (!m->decrypted && body.find(m->text) == std::string::npos) std::abort();
  }
  if (read && context.Timetoken().empty()) std::abort();
  (void)messages;
  return 0;
}
