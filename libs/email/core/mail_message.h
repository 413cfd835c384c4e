// A mail: sender, subject, body and recipients, and its header text with the
// From, To, Date, Subject and X-Mailer fields. Formatting (BuildMail) is a
// fixed sequence of virtual steps that CMIMEMessage extends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CMailMessage {
 public:
  struct CRecipient {
    std::string Address;
    std::string DisplayName;
  };

  CMailMessage() = default;
  virtual ~CMailMessage() = default;
  CMailMessage(const CMailMessage&) = delete;
  CMailMessage& operator=(const CMailMessage&) = delete;

  bool AddRecipient(const char* address, const char* displayName);
  // Entries separated by ";", each an address or a display name followed by
  // the address in angle brackets. A "<" without a later ">" stops the
  // parsing there (false); the entries before it stay.
  bool AddRecipientList(const char* list);
  int GetRecipientCount() const { return static_cast<int>(Recipients.size()); }
  bool GetRecipient(int index, std::string& address, std::string& displayName) const;

  // StartHeader, WriteHeaderFields, EndHeader, FinishBody.
  void BuildMail();

  // Reads From, To, Date, Subject and Cc back from Header; false when one of
  // the first four is missing.
  bool ParseHeaderFields();
  // Undoes the SMTP dot transparency on Body: every line that begins with a
  // period loses that period.
  void RestoreLoneDots();

  std::string From;
  std::string Subject;
  std::string MailerName = "QJ Mail";
  std::string Header;
  int64_t Timestamp = 0;
  std::string Body;
  std::vector<CRecipient> Recipients;

 protected:
  virtual void WriteHeaderFields();
  virtual void FinishBody();
  virtual void EndHeader();
  virtual void StartHeader();
  virtual void AppendHeaderLine(const std::string& text);
};

// "%a, %d %b %y %H:%M:%S %Z" of a UTC instant in local time (platform clock
// offset), with English day and month names whatever the locale.
std::string FormatMailDate(int64_t utcSeconds);
