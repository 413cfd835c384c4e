/*
 * Two writers append complete MIME parts to a growing string, header first and content after it.
 * Text goes out wrapped under a 7Bit header, while a file is read in blocks and goes out as base64
 * lines. Both ignore the encoding they are given and state their own. Neither changes any state of
 * its own, so one writer can serve many parts.
 */
#include "libs/email/core/mime_agents.h"

#include <memory>

#include "libs/email/core/mime_code.h"

namespace {

constexpr size_t kMaxNamePiece = 255;
// A multiple of three, so a full block encodes without padding: 54 / 3 * 4 = 72. Another size
// could put "=" in the middle of the data.
constexpr size_t kBytesPerLine = 54;  // 72 base64 characters

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

void TrimRight(std::string& s) {
  while (!s.empty() && IsWhite(s.back())) s.pop_back();
}

// from may equal the length, which gives an empty string.
std::string TrimmedLeft(const std::string& s, size_t from) {
  while (from < s.size() && IsWhite(s[from])) ++from;
  return s.substr(from);
}

}  // namespace

// The parameters follow the type directly, so they must bring their own "; ".
std::string CTextPlain::BuildPartHeader(const std::string&, const std::string& parameters, MimeEncoding,
                                        bool) const {
  return "Content-Type: " + GetContentTypeText() + parameters + "\r\nContent-Transfer-Encoding: 7Bit\r\n\r\n";
}

bool CTextPlain::AppendPart(const std::string& content, const std::string& parameters, MimeEncoding encoding,
                            bool isPath, std::string& destination) {
  destination += BuildPartHeader(content, parameters, encoding, isPath);
  destination += WrapText(content.c_str());
  return true;
}

// Walks the text, remembers the last blank and splits there once count passes WrapColumn. With a
// column of 120 and 100 letters, a blank and 29 letters, count reaches 121 at index 121 and the
// split falls at 100.
std::string CTextPlain::WrapText(const char* source) const {
  if (source == nullptr) return {};
  std::string text = source;
  size_t count = 0;
  size_t candidate = 0;  // never reset: a later split without a blank falls here again
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ') candidate = i;
    // An existing line break restarts the count, so text already in short lines passes unchanged.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') count = 0;
    if (count > WrapColumn) {
      std::string left = text.substr(0, candidate);
      // Blanks on both sides of the split go, and the line break takes their place.
      TrimRight(left);
      left += "\r\n";
      text = left + TrimmedLeft(text, candidate);
      count = 0;
    } else {
      ++count;
    }
  }
  return text;
}

// Only "/" separates folders. "/tmp/a.tar.gz" gives "a.tar" and ".gz"; a period in first place
// starts no extension, so ".profile" is all name.
void SplitFileName(const std::string& path, std::string& name, std::string& extension) {
  const size_t slash = path.find_last_of('/');
  std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = file.find_last_of('.');
  if (dot == std::string::npos || dot == 0) {
    name = file;
    extension.clear();
  } else {
    name = file.substr(0, dot);
    extension = file.substr(dot);
  }
  if (name.size() > kMaxNamePiece) name.resize(kMaxNamePiece);
  if (extension.size() > kMaxNamePiece) extension.resize(kMaxNamePiece);
}

std::string CAppOctetStream::BuildPartHeader(const std::string& content, const std::string&, MimeEncoding,
                                             bool isPath) const {
  std::string name;
  std::string extension;
  SplitFileName(content, name, extension);
  const std::string suffix = isPath ? "; file=" + name + extension : std::string();
  return "Content-Type: " + GetContentTypeText() + suffix +
         "\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=" + name + extension +
         "\r\n\r\n";
}

// The file is opened before anything is written, so destination is untouched on false. The path
// also supplies the names in the header.
bool CAppOctetStream::AppendPart(const std::string& content, const std::string& parameters, MimeEncoding,
                                 bool, std::string& destination) {
  if (content.empty()) return false;
  std::FILE* file = std::fopen(content.c_str(), "rb");
  if (file == nullptr) return false;
  destination += BuildPartHeader(content, parameters, kEncodingBase64, true);
  AppendFileBase64(file, kEncodingBase64, destination);
  std::fclose(file);
  return true;
}

// Reads from the file's current position and leaves closing to the caller. A short read marks the
// end, so 54 bytes take two reads: a line of 72 characters, an empty line from the second read,
// then the closing empty line.
void CAppOctetStream::AppendFileBase64(std::FILE* file, MimeEncoding, std::string& destination) {
  auto encoder = std::make_unique<CBase64>();
  uint8_t bytes[kBytesPerLine];
  for (;;) {
    const size_t got = std::fread(bytes, 1, sizeof bytes, file);
    if (got < sizeof bytes && std::ferror(file) != 0) break;
    destination += encoder->Encode(bytes, static_cast<int>(got));
    destination += "\r\n";
    if (got != sizeof bytes) break;
  }
  destination += "\r\n";
}
