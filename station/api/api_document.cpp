/*
 * Writes JSON text line by line into a caller's UTF-16 buffer, keeping the length so that each
 * append goes straight to the end. The helpers build a line completely and pass it to Append,
 * which takes it whole or not at all. Closing helpers remove the comma that the last member or
 * element left. A refused line does not stop later ones, so the caller has to look at refused()
 * once the document is done.
 */
#include "station/api/api_document.h"

#include <string>

#include "station/core/text_helpers.h"

// Looks for the terminator within the buffer only; an odd last byte is ignored, and a buffer of
// size 0 counts as full.
ApiDocument::ApiDocument(char16_t* buffer, size_t sizeBytes) : buffer_(buffer), units_(sizeBytes / 2) {
  while (length_ < units_ && buffer_[length_] != 0) ++length_;
  full_ = length_ >= units_;
}

// The test is >=, so one unit stays spare: "abcd" needs 10 bytes with its terminator and is
// refused by a 10-byte buffer.
bool ApiDocument::Append(std::u16string_view text) {
  // SafeWcsCat's rule: the result and its terminator use fewer bytes than the buffer.
  if (full_ || 2 * (length_ + text.size()) + 2 >= 2 * units_) {
    refused_ = true;
    return false;
  }
  text.copy(buffer_ + length_, text.size());
  length_ += text.size();
  buffer_[length_] = 0;
  return true;
}

// Moves CR LF one unit left over the comma. After an opening "[\r\n" the unit checked is the
// bracket, so an empty array stays as it is.
void ApiDocument::StripTrailingComma() {
  if (length_ < 3 || buffer_[length_ - 3] != u',') return;
  buffer_[length_ - 3] = u'\r';
  buffer_[length_ - 2] = u'\n';
  buffer_[length_ - 1] = 0;
  --length_;
}

void ApiDocument::Clear() {
  if (units_ > 0) {
    buffer_[0] = 0;
    // The terminator just written makes even a formerly full buffer usable; one of size 0 stays
    // full.
    full_ = false;
  }
  length_ = 0;
  refused_ = false;
}

std::u16string WidenApiText(std::string_view text) {
  // The copy gives MbToWide a terminated text, as a string_view need not have one.
  std::string bytes(text);
  std::u16string wide(bytes.size() + 1, u'\0');
  MbToWide(bytes.c_str(), wide.data(), wide.size() * sizeof(char16_t));
  // Cuts at the first null, so a null inside the text ends it.
  wide.resize(std::char_traits<char16_t>::length(wide.c_str()));
  return wide;
}

namespace {

// A member's or element's line is made in one text: its pieces escaped into
// it where they are texts, then appended to the document whole. This is its
// start, "key": with the key escaped, with room for extra units more.
std::u16string KeyLine(std::u16string_view key, size_t extra) {
  std::u16string line;
  // Three units for the quotes and the colon; escaping may need more, and the string then grows.
  line.reserve(key.size() + extra + 3);
  line += u'"';
  AppendJsonEscaped(line, key);
  line += u"\":";
  return line;
}

// valuePart goes in unescaped and must already be valid JSON.
bool Member(ApiDocument& doc, std::u16string_view key, std::u16string_view valuePart, bool last) {
  std::u16string line = KeyLine(key, valuePart.size() + 3);
  line += valuePart;
  line += last ? u"\r\n" : u",\r\n";
  return doc.Append(line);
}

}  // namespace

bool AppendStringMember(ApiDocument& doc, std::u16string_view key, std::u16string_view value, bool last) {
  std::u16string line = KeyLine(key, value.size() + 5);
  line += u'"';
  AppendJsonEscaped(line, value);
  line += last ? u"\"\r\n" : u"\",\r\n";
  return doc.Append(line);
}

bool AppendBareMember(ApiDocument& doc, std::u16string_view key, std::u16string_view literal, bool last) {
  return Member(doc, key, literal, last);
}

bool AppendIntMember(ApiDocument& doc, std::u16string_view key, int64_t value, bool last) {
  const std::string digits = std::to_string(value);
  return Member(doc, key, std::u16string(digits.begin(), digits.end()), last);
}

bool AppendStringElement(ApiDocument& doc, std::u16string_view value) {
  std::u16string line;
  line.reserve(value.size() + 5);
  line += u'"';
  AppendJsonEscaped(line, value);
  line += u"\",\r\n";
  return doc.Append(line);
}

bool OpenObjectMember(ApiDocument& doc, std::u16string_view key) { return doc.Append(KeyLine(key, 3) + u"{\r\n"); }

bool OpenArrayMember(ApiDocument& doc, std::u16string_view key) { return doc.Append(KeyLine(key, 3) + u"[\r\n"); }

bool OpenObject(ApiDocument& doc) { return doc.Append(u"{\r\n"); }

bool CloseObject(ApiDocument& doc, bool last) {
  doc.StripTrailingComma();
  return doc.Append(last ? u"}\r\n" : u"},\r\n");
}

bool CloseArray(ApiDocument& doc, bool last) {
  doc.StripTrailingComma();
  return doc.Append(last ? u"]\r\n" : u"],\r\n");
}

bool EndDocument(ApiDocument& doc) {
  doc.StripTrailingComma();
  return doc.Append(u"}");
}
