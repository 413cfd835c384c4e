// A Simple MAPI session through the platform's mail hand-off: the eight
// functions are taken from the installed provider by name, a logon falls back
// to a shared session, and a MapiMail goes out with its To, Cc and Bcc names
// for MAPI to resolve.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/mail.h"

struct MapiMail {
  std::vector<std::string> To;
  std::vector<std::string> Cc;
  std::vector<std::string> Bcc;
  std::string Subject;
  std::string Body;
  std::vector<std::string> Attachments;
  std::vector<std::string> AttachmentTitles;  // empty, or one per attachment
  std::string SenderName;
  std::string SenderAddress;
};

// The password a logon with a profile name passes.
extern std::string MapiLogonPassword;

class MapiConnection {
 public:
  MapiConnection();
  ~MapiConnection();
  MapiConnection(const MapiConnection&) = delete;
  MapiConnection& operator=(const MapiConnection&) = delete;

  void LoadMapiLibrary();
  void Unload();
  bool IsMapiAvailable() const { return library_ != nullptr; }
  bool IsLoggedOn() const { return session_ != 0; }
  uint32_t GetLastMapiError() const { return lastError_; }

  bool Logon(const char* profile, const char* password, uintptr_t parentWindow);
  bool Logoff();
  bool SendMail(const MapiMail& mail);
  bool ResolveRecipient(const char* name, platform::MailRecipient** recipient);
  bool FindNextMessage(std::string& messageId, const char* seedId);
  bool ReadMessage(const char* messageId, MapiMail& mail);
  bool DeleteMessage(const char* messageId);

 private:
  platform::MailSession session_ = 0;
  uint32_t lastError_ = 0;
  const platform::MailProvider* library_ = nullptr;
  platform::MailProvider functions_{};
};
