// The recipient-list parser on any text: entries are cut at ";", an entry
// with "<" needs a later ">", and the mail's To field lists what was taken.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "libs/email/core/mail_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // the caller's NUL-terminated text
  CMailMessage message;
  const bool whole = message.AddRecipientList(text.c_str());
  size_t entries = 1;
  for (char c : text) entries += c == ';' ? 1 : 0;
  const size_t count = static_cast<size_t>(message.GetRecipientCount());
  if (whole ? count != entries : count >= entries) std::abort();
  for (int i = 0; i < message.GetRecipientCount(); ++i) {
    std::string address;
    std::string name;
    if (!message.GetRecipient(i, address, name)) std::abort();
    if (address.find(';') != std::string::npos || name.find(';') != std::string::npos) std::abort();
    if (name.find('<') != std::string::npos) std::abort();
  }
  message.BuildMail();
  if (message.Header.find("\r\nTo: ") == std::string::npos) std::abort();
  return 0;
}
