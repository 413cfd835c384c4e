// One SMTP mail as the station's notice senders hand it to the e-mail
// module's workers (the event e-mail and the system-alarm notices), and the
// settings both read for every mail: the [smtp] options of varnett.ini and the
// recipient list of the settings record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sync.h"

struct BaseRecord;

// One mail to one recipient. The worker copies it whole before anything else;
// the password is the plain text, kept only in memory and cleared after use.
struct SmtpRequest {
  char server[256];
  char from[256];
  char to[256];  // one address
  char subject[1024];
  char body[1025];
  char user[256];
  char password[256];
  uint32_t authentication;  // 0 or 1
  uint16_t port;            // 0: the setting was not a port (the send then fails and is reported)
  uint32_t security;        // 0 none, 1 STARTTLS, 2 TLS from the connect
  platform::Event* handOver;  // set by the worker once it holds its copy; awaited by nobody
};

// [smtp] of varnett.ini, read at every mail.
struct SmtpOptions {
  uint16_t port = 25;          // 0 when "port" is not a whole number from 1 to 65535
  std::string portText = "25";  // as stored, for the report of a bad one
  uint32_t authentication = 1;  // 1 only when the key is not 0 and a user name is set
  uint32_t security = 0;
  bool mapi = false;            // "mode" is "mapi" (any case)
};
SmtpOptions ReadSmtpOptions(bool haveUser);

// The port of a text that is a whole decimal number from 1 to 65535 (blanks
// around it allowed); 0 for any other text.
uint16_t ParseSmtpPort(std::string_view text);

// The recipients in list order: at most 20, ending at the first slot that
// lacks an at sign or a full stop.
std::vector<std::string> EmailRecipientList(const BaseRecord& record);
bool IsListedEmailAddress(std::string_view address);

// Fills request (zeroed first) with one mail; each text is cut to its field.
// Control characters of the subject become blanks: a header must stay one line.
void FillSmtpRequest(SmtpRequest& request, std::string_view server, std::string_view from, std::string_view to,
                     std::string_view subject, std::string_view body, std::string_view user,
                     std::string_view password, const SmtpOptions& options);
// Clears the request's password (and the rest) from memory.
void WipeSmtpRequest(SmtpRequest& request);
