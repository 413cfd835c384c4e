/*
 * Turns the ini settings and a caller's texts into one self-contained mail request.
 * ReadSmtpOptions runs the stored port through ParseSmtpPort, and FillSmtpRequest copies the
 * resulting options and the texts into fixed-size fields. A bad port raises no error here but
 * travels on as 0. WipeSmtpRequest comes last, once nothing needs the request any more.
 */
#include "station/core/smtp_request.h"

#include <openssl/crypto.h>

#include <cstring>

#include "platform/ini.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/stored_secrets.h"

SmtpOptions ReadSmtpOptions(bool haveUser) {
  const std::string ini = MainIniPath();
  SmtpOptions options;
  options.portText = platform::IniString("smtp", "port", "25", ini);
  options.port = ParseSmtpPort(options.portText);
  // Without a user name this is 0 even when the key is 1, its default.
  options.authentication =
      platform::ParseInt(platform::IniString("smtp", "authentication", "1", ini)) != 0 && haveUser ? 1 : 0;
  options.security = static_cast<uint32_t>(platform::ParseInt(platform::IniString("smtp", "security", "0", ini)));
  options.mapi = platform::EqualsNoCase(platform::IniString("smtp", "mode", "smtp", ini), "mapi");
  return options;
}

uint16_t ParseSmtpPort(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // Five characters at most keep the sum below 100000, so it cannot overflow; leading zeros count,
  // so "00025" gives 25 but "000025" gives 0.
  if (text.empty() || text.size() > 5) return 0;
  uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value >= 1 && value <= 65535 ? static_cast<uint16_t>(value) : 0;
}

bool IsListedEmailAddress(std::string_view address) {
  return address.find('@') != std::string_view::npos && address.find('.') != std::string_view::npos;
}

std::vector<std::string> EmailRecipientList(const BaseRecord& record) {
  std::vector<std::string> out;
  for (const auto& slot : record.emailRecipients) {
    std::string address = platform::FieldText(slot, sizeof slot);
    // An empty slot fails the test too, so addresses after a gap are not used.
    if (!IsListedEmailAddress(address)) break;
    out.push_back(std::move(address));
  }
  return out;
}

void FillSmtpRequest(SmtpRequest& request, std::string_view server, std::string_view from, std::string_view to,
                     std::string_view subject, std::string_view body, std::string_view user,
                     std::string_view password, const SmtpOptions& options) {
  std::memset(&request, 0, sizeof request);
  platform::CopyA(request.server, sizeof request.server, server);
  platform::CopyA(request.from, sizeof request.from, from);
  platform::CopyA(request.to, sizeof request.to, to);
  platform::CopyA(request.subject, sizeof request.subject, subject);
  // Runs on the cut copy, up to its NUL; the body is left alone and keeps its line breaks.
  for (char* c = request.subject; *c != 0; ++c) {
    if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) *c = ' ';
  }
  platform::CopyA(request.body, sizeof request.body, body);
  platform::CopyA(request.user, sizeof request.user, user);
  platform::CopyA(request.password, sizeof request.password, password);
  request.authentication = options.authentication;
  request.port = options.port;
  request.security = options.security;
  request.handOver = nullptr;
}

// A plain memset could be optimised away before the memory is released; OPENSSL_cleanse is not.
void WipeSmtpRequest(SmtpRequest& request) { OPENSSL_cleanse(&request, sizeof request); }
