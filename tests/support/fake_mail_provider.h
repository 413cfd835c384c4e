// A mail provider installed through the platform's mail hand-off for the
// life of the object: it records every logon and sent mail, answers with the
// results a test scripts, and captures the mail code's trace lines.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/mail.h"

namespace testing_support {

class FakeMailProvider {
 public:
  struct Logon {
    uintptr_t uiParam;
    bool hasProfile;
    std::string profile;
    bool hasPassword;
    std::string password;
    uint32_t flags;
  };
  struct Recipient {
    uint32_t recipClass;
    std::string name;
    bool hasAddress;
  };
  struct File {
    uint32_t position;
    std::string path;
    std::string fileName;
  };
  struct Sent {
    std::string subject;
    std::string body;
    std::vector<Recipient> recipients;
    std::vector<File> files;
    uint32_t flags;
  };

  // withAllFunctions false leaves deleteMail out, like a provider lacking one.
  explicit FakeMailProvider(bool withAllFunctions = true);
  ~FakeMailProvider();
  FakeMailProvider(const FakeMailProvider&) = delete;
  FakeMailProvider& operator=(const FakeMailProvider&) = delete;

  // Results of the next logons in turn (success once these are used up).
  std::deque<uint32_t> logonResults;
  uint32_t sendResult = platform::kMailSuccess;
  std::vector<Logon> logons;
  std::vector<Sent> sent;
  int logoffs = 0;
  std::vector<std::string> traces;

 private:
  platform::MailProvider table_{};
};

}  // namespace testing_support
