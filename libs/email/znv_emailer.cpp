/*
 * Turns the arguments of one call into a mail and hands it to an SMTP client or a MAPI connection.
 * The SMTP exports check their arguments, fill the message, check its header texts and only then
 * connect, so a refused text costs no connection. Success is 1 for the three ZNV_ exports but 0
 * for SendSMTPEmailAuth, which reports through the caller's buffer where the others write a log
 * line. Calls may run on several threads: each has its own client and message, while the
 * part-writer registry set up at load and the log file are shared.
 */
#include "libs/email/znv_emailer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "libs/email/core/mapi_connection.h"
#include "libs/email/core/mime_message.h"
#include "libs/email/core/smtp.h"
#include "platform/clock.h"
#include "platform/folders.h"

namespace {

constexpr uint32_t kSmtpPort = 25;
constexpr uint32_t kTextWrapColumn = 120;
constexpr size_t kErrorTextMax = 255;

// The library's application object: made at load, it builds the part-writer
// registry the messages of every call use, and takes it down at unload.
class CZNV_EmailerApp {
 public:
  CZNV_EmailerApp() {
    registry_.RegisterAgent(std::make_unique<CTextPlain>(kTextPlain, kTextWrapColumn));
    registry_.RegisterAgent(std::make_unique<CAppOctetStream>(kApplicationOctetStream));
    // Set last, so that messages find both writers registered.
    CMIMEMessage::SetTypeManager(&registry_);
  }
  // The destructor body runs before registry_ is destroyed, so the message class is not left
  // pointing at a dead registry.
  ~CZNV_EmailerApp() { CMIMEMessage::SetTypeManager(nullptr); }
  // A copy's destructor would clear the type manager while the original is still in use.
  CZNV_EmailerApp(const CZNV_EmailerApp&) = delete;
  CZNV_EmailerApp& operator=(const CZNV_EmailerApp&) = delete;

 private:
  CMIMEMessage::CMIMETypeManager registry_;
};

CZNV_EmailerApp theApp;

// One writer of smtp.log at a time in this process.
std::mutex g_logMutex;

bool Empty(const char* text) { return text == nullptr || text[0] == 0; }

// Appends one line to <application-data root>/Calvorn/Varnett/logs/smtp.log;
// no folder is made, and a line that cannot be written is dropped.
void LogEmailError(const std::string& message, int line) {
  const std::string path = platform::JoinPath(
      platform::JoinPath(platform::JoinPath(platform::JoinPath(platform::AppDataRoot(), "Calvorn"), "Varnett"),
                         "logs"),
      "smtp.log");
  // The mutex orders the threads of this process; the flock below orders other processes that take
  // the same lock on the file.
  std::lock_guard<std::mutex> hold(g_logMutex);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // The lock spans the size check, the cut and the write, so no other holder can append between
  // them. Closing fd gives it up.
  if (::flock(fd, LOCK_EX) == 0) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    struct stat st{};
    // A file of exactly 1,000,000 bytes is kept and grows past the limit by this line; one of
    // 1,000,001 bytes is emptied first.
    if (::fstat(fd, &st) == 0 && st.st_size > kSmtpLogLimit && ::ftruncate(fd, 0) != 0) {
      // a file that cannot be cut still gets the line
    }
    char head[64];
    std::snprintf(head, sizeof head, "%02i/%02i/%04i %02i:%02i:%02i %i ", now.wMonth, now.wDay, now.wYear, now.wHour,
                  now.wMinute, now.wSecond, line);
    const std::string text = head + message + " " + __FILE__ + "\r\n";
    // The end is sought after the lock is held and the file perhaps cut, because the position from
    // opening is 0 and another process may have appended meanwhile.
    if (::lseek(fd, 0, SEEK_END) >= 0) {
      size_t done = 0;
      // write may take only part of the text, so the loop goes on from where it stopped; an error
      // ends it.
      while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
    }
  }
  ::close(fd);
}

// A header text that would end its field or line early.
bool UnsafeHeaderText(const std::string& text) { return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; }

// Must run after FillMessage, since it checks the recipients as the list was split, each address
// and display name by itself. The body is not looked at, as line breaks belong there. Of the
// attachment's path, the name and extension are checked.
bool HeaderTextIsSafe(const CMIMEMessage& message, const char* attachment) {
  if (UnsafeHeaderText(message.From) || UnsafeHeaderText(message.Subject)) return false;
  for (const CMailMessage::CRecipient& r : message.Recipients) {
    if (UnsafeHeaderText(r.Address) || UnsafeHeaderText(r.DisplayName)) return false;
  }
  if (!Empty(attachment)) {
    std::string name;
    std::string extension;
    SplitFileName(attachment, name, extension);
    if (UnsafeHeaderText(name + extension)) return false;
  }
  return true;
}

// Fills a message from the export's arguments (attachment: a file path or none).
void FillMessage(CMIMEMessage& message, const char* from, const char* recipients, const char* subject,
                 const char* body, const char* attachment) {
  // Callers have already ruled out null for everything but the attachment, which may be null or
  // empty for none.
  message.From = from;
  message.AddRecipientList(recipients);
  message.Subject = subject;
  message.Body = body;
  if (!Empty(attachment)) message.AddPart(attachment, kApplicationOctetStream, "", kEncodingBase64, true);
}

void LogRefusedRecipients(const CSMTP& smtp) {
  for (const CSMTP::RefusedRecipient& r : smtp.RefusedRecipients()) {
    LogEmailError("ERROR: " + std::to_string(r.code) + ":Recipient refused <" + r.address + ">", __LINE__);
  }
}

// The two port-25 SMTP exports; user and password are empty for no login.
int32_t SendPort25Mail(const char* server, const char* from, const char* recipients, const char* subject,
                       const char* body, const char* attachment, const char* user, const char* password) {
  CSMTP smtp("", kSmtpPort);
  CMIMEMessage message;
  smtp.SetServer(server, kSmtpPort);
  smtp.SetLogin(user, password);
  FillMessage(message, from, recipients, subject, body, attachment);
  if (!HeaderTextIsSafe(message, attachment)) {
    LogEmailError("ERROR: Invalid header text", __LINE__);
    return 0;
  }
  if (!smtp.Connect()) {
    LogEmailError("ERROR: " + smtp.GetLastErrorText(), __LINE__);
    return 0;
  }
  const bool sent = smtp.SendMail(message);
  // Logged before the result is looked at, because a mail can go out to some recipients while
  // others are refused: the call then returns 1 and still leaves a line for each refusal.
  LogRefusedRecipients(smtp);
  if (!sent) {
    LogEmailError("ERROR: " + smtp.GetLastErrorText(), __LINE__);
    smtp.Disconnect();
    return 0;
  }
  smtp.Disconnect();
  return 1;
}

// Returns 1 whatever happens, so that callers can return its result directly. A text of 300
// characters is cut to 255 and the NUL goes to index 255, so the buffer needs 256 bytes. With a
// null buffer the text is dropped.
int32_t Fail(char* error, const std::string& text) {
  if (error != nullptr) {
    const size_t n = text.size() < kErrorTextMax ? text.size() : kErrorTextMax;
    std::memcpy(error, text.data(), n);
    error[n] = 0;
  }
  return 1;
}

}  // namespace

ZNV_EMAILER_EXPORT int32_t ZNV_SendSMTPEmailAuth(const char* server, const char* from, const char* recipients,
                                                 const char* subject, const char* body, const char* attachment,
                                                 const char* user, const char* password) {
  // An empty subject or body is refused here, unlike in SendSMTPEmailAuth, and the return leaves
  // no log line.
  if (Empty(server) || Empty(from) || Empty(recipients) || Empty(subject) || Empty(body) || Empty(user) ||
      Empty(password)) {
    return 0;
  }
  return SendPort25Mail(server, from, recipients, subject, body, attachment, user, password);
}

ZNV_EMAILER_EXPORT int32_t ZNV_SendSMTPEmailNoAuth(const char* server, const char* from, const char* recipients,
                                                   const char* subject, const char* body, const char* attachment) {
  if (Empty(server) || Empty(from) || Empty(recipients) || Empty(subject) || Empty(body)) return 0;
  return SendPort25Mail(server, from, recipients, subject, body, attachment, "", "");
}

ZNV_EMAILER_EXPORT int32_t ZNV_SendMAPIMail(const char* profile, const char* recipient, const char* subject,
                                            const char* body) {
  MapiMail mail;
  // The recipient text becomes a single entry, even with semicolons in it; null becomes an empty
  // text.
  mail.To.push_back(recipient != nullptr ? recipient : "");
  mail.Subject = subject != nullptr ? subject : "";
  mail.Body = body != nullptr ? body : "";
  MapiConnection connection;
  if (!connection.Logon(profile, nullptr, 0)) {
    LogEmailError("ERROR: MAPI Error Logging Onto Server.", __LINE__);
    return 0;
  }
  if (!connection.SendMail(mail)) {
    LogEmailError("ERROR: MAPI Error Sending Mail.", __LINE__);
    return 0;
  }
  return 1;
}

ZNV_EMAILER_EXPORT int32_t SendSMTPEmailAuth(const char* server, const char* from, const char* to,
                                             const char* subject, const char* body, const char* attachment,
                                             const char* user, const char* password, int32_t port,
                                             int32_t authentication, int32_t security, char* error) {
  // Subject and body may be empty here but not null, since FillMessage assigns them to strings.
  if (Empty(server) || Empty(from) || Empty(to) || subject == nullptr || body == nullptr) {
    return Fail(error, "Missing server, sender, recipient, subject or body");
  }
  if (port < 1 || port > 65535) return Fail(error, "Invalid port");
  // Checked before the cast below, so that only the three values 0 to 2 become an SmtpSecurity.
  if (security < 0 || security > 2) return Fail(error, "Invalid security");
  CSMTP smtp("", 0);
  CMIMEMessage message;
  smtp.SetServer(server, static_cast<uint32_t>(port));
  smtp.SetSecurity(static_cast<SmtpSecurity>(security));
  // Only the value 1 turns the login on; with any other, user and password are ignored.
  if (authentication == 1) smtp.SetLogin(user, password);
  FillMessage(message, from, to, subject, body, attachment);
  if (!HeaderTextIsSafe(message, attachment)) return Fail(error, "Invalid header text");
  if (!smtp.Connect()) return Fail(error, smtp.GetLastErrorText());
  if (!smtp.SendMail(message)) {
    // Copied before Disconnect, which has its own exchange with the server and may leave another
    // text.
    const std::string text = smtp.GetLastErrorText();
    smtp.Disconnect();
    return Fail(error, text);
  }
  smtp.Disconnect();
  // An empty text on success keeps the caller from reading one left by an earlier call.
  if (error != nullptr) error[0] = 0;
  return 0;
}
