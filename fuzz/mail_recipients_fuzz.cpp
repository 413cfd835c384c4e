// The recipient-list parser on any text: entries are cut at ";", an entry
// with "<" needs a later ">", and the mail's To field lists what was taken.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "libs/email/core/mail_message.h"

namespace {

// The harness's own checks are left out of the coverage tracing: traced, their
// loops over every character and recipient recorded each step.
#define OSSARY_HARNESS_CHECK __attribute__((no_sanitize("coverage")))

// The entries of a list: one more than its ";".
OSSARY_HARNESS_CHECK size_t Entries(const std::string& text) {
  size_t entries = 1;
  for (const char* p = text.data(), *last = p + text.size();
       (p = static_cast<const char*>(std::memchr(p, ';', static_cast<size_t>(last - p)))) != nullptr; ++p)
    ++entries;
  return entries;
}

// Every recipient as GetRecipient gives it: no ";" in either part, no "<" in the name.
OSSARY_HARNESS_CHECK void CheckRecipients(const CMailMessage& message) {
  std::string address;
  std::string name;
  for (int i = 0; i < message.GetRecipientCount(); ++i) {
    if (!message.GetRecipient(i, address, name)) std::abort();
    if (address.find(';') != std::string::npos || name.find(';') != std::string::npos) std::abort();
    if (name.find('<') != std::string::npos) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The caller's NUL-terminated text: the input up to its first NUL.
  const void* nul = std::memchr(data, 0, size);
  const std::string text(reinterpret_cast<const char*>(data),
                         nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - data) : size);
  CMailMessage message;
  const bool whole = message.AddRecipientList(text.c_str());
  const size_t entries = Entries(text);
  const size_t count = static_cast<size_t>(message.GetRecipientCount());
  if (whole ? count != entries : count >= entries) std::abort();
  CheckRecipients(message);
  message.BuildMail();
  if (message.Header.find("\r\nTo: ") == std::string::npos) std::abort();
  return 0;
}
