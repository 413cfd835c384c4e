// A real SMTP server (aiosmtpd, tests/support/smtp_server.py) in a child
// process, started once per test program on addresses of its own (127.25.x.y
// and 127.26.x.y from the process id, so that parallel test programs never
// meet). It checks an AUTH LOGIN password, refuses recipients whose address
// begins with "refused", offers STARTTLS and TLS from the connect with
// certificates of a CA it makes, has a port that refuses every mail
// with 554, and reports each login and mail.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <memory>
#include <vector>

#include "tests/support/loopback_socket.h"
#include "tests/support/script_process.h"

namespace testing_support {

class SmtpServerFixture {
 public:
  static constexpr const char* kUser = "mailer";
  static constexpr const char* kPassword = "Pa55-w0rd!";
  static constexpr uint16_t kPlainPort = 25;        // plainAddress() and authRequiredAddress()
  static constexpr uint16_t kStartTlsPort = 2525;   // plainAddress()
  static constexpr uint16_t kTlsPort = 4650;        // plainAddress()
  static constexpr uint16_t kWrongHostTlsPort = 4651;  // certificate for another host
  static constexpr uint16_t kRefusingPort = 2554;      // plainAddress(): 554 to every MAIL FROM

  struct Part {
    std::string contentType;
    std::string fileName;
    std::string payload;  // decoded
  };
  struct Mail {
    std::string from;
    std::vector<std::string> recipients;
    std::string data;  // as received, dot transparency undone
    std::vector<Part> parts;
  };
  struct Login {
    std::string user;
    std::string password;
    bool accepted;
  };

  // The program's server, started at the first call; stops the test program
  // when it cannot be started.
  static SmtpServerFixture& Shared();

  const std::string& plainAddress() const { return plain_; }
  const std::string& authRequiredAddress() const { return authRequired_; }
  // The CA that signed the servers' certificates, and one that signed none.
  std::string CaFile() const;
  std::string OtherCaFile() const;

  // Waits until everything the server reported before now has been read.
  bool Sync(int timeoutMs = kFixtureWaitMs);
  bool WaitForMails(size_t count, int timeoutMs = kFixtureWaitMs);
  std::vector<Mail> Mails();
  std::vector<Login> Logins();
  // Forgets the reports so far.
  void Clear();

  ~SmtpServerFixture();

 private:
  SmtpServerFixture();
  void Handle(const std::string& line);

  std::string plain_;
  std::string authRequired_;
  std::string folder_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool listening_ = false;
  bool gone_ = false;
  std::vector<Mail> mails_;
  std::vector<Login> logins_;
  std::unique_ptr<ScriptProcess> script_;  // last: it ends before the state it reports into
};

}  // namespace testing_support
