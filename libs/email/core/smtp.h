// An SMTP client that carries one mail over one TCP connection: greeting,
// EHLO (HELO when the server refuses EHLO), optionally STARTTLS or TLS from
// the connect, an optional AUTH LOGIN, MAIL From, one RCPT TO per recipient,
// DATA and QUIT. Every reply is checked against the one code a step expects
// (SmtpReplyTable); a mismatch becomes the last error text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "libs/email/core/mail_message.h"

struct SmtpReply {
  int32_t code;
  const char* text;
};

enum SmtpReplyRow : int32_t {
  ReplyOk = 0,
  ReplyGreeting = 1,
  ReplyStartData = 2,
  ReplyClosing = 3,
  ReplyAuthContinue = 4,
  ReplyAuthAccepted = 5,
  ReplyRelayDenied = 6,
  ReplyBadAddress = 7,
};

extern const SmtpReply SmtpReplyTable[8];

enum class SmtpSecurity : int32_t { kPlain = 0, kStartTls = 1, kImplicitTls = 2 };

class CSMTP {
 public:
  static constexpr uint32_t kConnectTimeoutMs = 30'000;
  static constexpr uint32_t kReplyTimeoutMs = 60'000;
  // A reply line longer than this (CR LF included), or a reply of more lines,
  // is refused as a socket error.
  static constexpr size_t kMaxReplyLine = 1024;
  static constexpr size_t kMaxReplyLines = 100;

  struct RefusedRecipient {
    int32_t code;
    std::string address;
  };

  CSMTP(const char* host, uint32_t port, uint32_t connectTimeoutMs = kConnectTimeoutMs,
        uint32_t replyTimeoutMs = kReplyTimeoutMs);
  virtual ~CSMTP();
  CSMTP(const CSMTP&) = delete;
  CSMTP& operator=(const CSMTP&) = delete;

  void SetServer(const char* host, uint32_t port);
  void SetLogin(const char* user, const char* password);
  // Plain unless set: STARTTLS after EHLO, or TLS from the connect. Either
  // checks the server's certificate against the system trust store and the
  // host; a failure ends the connect before any login.
  void SetSecurity(SmtpSecurity security) { security_ = security; }
  std::string GetServerHost() const { return host_; }
  uint32_t GetPort() const { return port_; }
  std::string GetLastErrorText() const { return lastError_; }
  // The recipients the server refused during the last SendMail, in order.
  const std::vector<RefusedRecipient>& RefusedRecipients() const { return refused_; }

  bool Connect();
  bool SendMail(CMailMessage& message);
  // The check of the QUIT reply; true when not connected.
  bool Disconnect();
  // Reads one whole reply (all its lines) and compares its code with the row's.
  bool ReadReply(int32_t row);

  // The body as sent after DATA: bare CR or LF made CR LF, and every line
  // that begins with a period given one more.
  static std::string EscapeLoneDots(std::string_view body);

 protected:
  virtual bool PrepareMail(CMailMessage& message);
  virtual bool TransmitMail(CMailMessage& message);

 private:
  struct Tls;

  void SetSocketTimeouts(int ms);
  bool SendText(std::string_view text);
  int Receive(char* buffer, size_t size, uint64_t deadlineMs);
  bool ReadLine(std::string& line, uint64_t deadlineMs);
  bool OpenSocket();
  bool StartTls();
  bool Introduce();
  bool Login();
  void CloseConnection();

  std::string user_;
  std::string password_;
  std::string lastError_ = "OK";
  bool connected_ = false;
  uint32_t port_ = 0;
  std::string host_;
  int socket_ = -1;
  bool timeoutsSet_ = false;  // socket_'s time-outs are timeoutsMs_
  int timeoutsMs_ = 0;
  std::unique_ptr<std::string> replyBuffer_;  // bytes received; those from replyRead_ on not yet read
  size_t replyRead_ = 0;
  std::unique_ptr<Tls> tls_;
  SmtpSecurity security_ = SmtpSecurity::kPlain;
  uint32_t connectTimeoutMs_;
  uint32_t replyTimeoutMs_;
  int32_t lastCode_ = 0;
  std::vector<std::string> lastReplyLines_;
  std::vector<RefusedRecipient> refused_;
};
