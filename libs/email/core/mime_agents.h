// Part writers of a MIME message, one per content type: CTextPlain writes
// text parts (seven-bit, wrapped) and CAppOctetStream file attachments
// (base64). The message looks each part's writer up in the library's
// registry (CMIMEMessage::CMIMETypeManager).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

enum MimeContentType : int32_t { kTextPlain = 0, kApplicationOctetStream = 1 };
enum MimeEncoding : int32_t { kEncoding7Bit = 0, kEncodingBase64 = 4 };

class CMIMEContentAgent {
 public:
  explicit CMIMEContentAgent(MimeContentType type) : TypeHandled(type) {}
  virtual ~CMIMEContentAgent() = default;
  CMIMEContentAgent(const CMIMEContentAgent&) = delete;
  CMIMEContentAgent& operator=(const CMIMEContentAgent&) = delete;

  bool HandlesType(MimeContentType type) const { return type == TypeHandled; }
  // Appends the whole part, header and content, to destination; the caller
  // has written the boundary line already.
  virtual bool AppendPart(const std::string& content, const std::string& parameters, MimeEncoding encoding,
                          bool isPath, std::string& destination) = 0;
  virtual std::string GetContentTypeText() const = 0;
  // The part's header, ending with its empty line.
  virtual std::string BuildPartHeader(const std::string& content, const std::string& parameters,
                                      MimeEncoding encoding, bool isPath) const = 0;

  const MimeContentType TypeHandled;
};

class CTextPlain final : public CMIMEContentAgent {
 public:
  CTextPlain(MimeContentType type, uint32_t wrapColumn) : CMIMEContentAgent(type), WrapColumn(wrapColumn) {}

  bool AppendPart(const std::string& content, const std::string& parameters, MimeEncoding encoding, bool isPath,
                  std::string& destination) override;
  std::string GetContentTypeText() const override { return "text/plain"; }
  std::string BuildPartHeader(const std::string& content, const std::string& parameters, MimeEncoding encoding,
                              bool isPath) const override;
  // A copy of text with lines longer than WrapColumn broken at a blank.
  std::string WrapText(const char* text) const;

  const uint32_t WrapColumn;
};

class CAppOctetStream final : public CMIMEContentAgent {
 public:
  explicit CAppOctetStream(MimeContentType type) : CMIMEContentAgent(type) {}

  // content is the file's path; false when there is none or it cannot be opened.
  bool AppendPart(const std::string& content, const std::string& parameters, MimeEncoding encoding, bool isPath,
                  std::string& destination) override;
  std::string GetContentTypeText() const override { return "application/octet-stream"; }
  std::string BuildPartHeader(const std::string& content, const std::string& parameters, MimeEncoding encoding,
                              bool isPath) const override;
  // Appends the file's bytes as base64 lines of 72 characters, then an empty line.
  virtual void AppendFileBase64(std::FILE* file, MimeEncoding encoding, std::string& destination);
};

// The file name and extension (with its period) of a path, each at most 255 characters.
void SplitFileName(const std::string& path, std::string& name, std::string& extension);
