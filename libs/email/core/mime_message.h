// A multipart/mixed MIME mail: the mail's header fields plus MIME-Version and
// Content-Type, and a body rebuilt at formatting from its parts (the body
// text first, then the attachments), each written by the registered writer
// of its content type.
#pragma once

#include <list>
#include <memory>
#include <string>

#include "libs/email/core/mail_message.h"
#include "libs/email/core/mime_agents.h"

class CMIMEMessage : public CMailMessage {
 public:
  struct CMIMEPart {
    MimeEncoding Encoding = kEncoding7Bit;
    MimeContentType ContentType = kTextPlain;
    std::string Parameters;
    bool IsPath = false;
    std::string Content;
  };

  // The part writers, one registry for the library; it owns its writers.
  class CMIMETypeManager {
   public:
    void RegisterAgent(std::unique_ptr<CMIMEContentAgent> agent);
    CMIMEContentAgent* FindAgent(MimeContentType type) const;

   private:
    std::list<std::unique_ptr<CMIMEContentAgent>> agents_;
  };

  // The registry the messages use; set while the library is loaded.
  static void SetTypeManager(const CMIMETypeManager* manager);

  CMIMEMessage() = default;
  ~CMIMEMessage() override { Parts.clear(); }

  // Content is trimmed at both ends; a text/plain part goes to the head of
  // Parts, any other part to its tail.
  bool AddPart(const char* content, MimeContentType type, const char* parameters, MimeEncoding encoding,
               bool isPath);

  std::string PreambleText = "This is a multi-part message in MIME format.";
  std::string Boundary = "QJ_MAIL_PaRt_BoUnDaRy_05151998";
  std::string ContentType = "multipart/mixed";
  std::list<CMIMEPart> Parts;

 protected:
  void WriteHeaderFields() override;
  void FinishBody() override;
  virtual void WriteParts();
  void AppendBoundary(std::string& text) const;
  void AppendClosingBoundary(std::string& text) const;
};
