// The text form every remote-API document shares: UTF-16 lines ending in
// CR LF, written into a buffer the caller owns. Members and elements always
// end in ",\r\n"; closing an object or array first turns the last ",\r\n"
// into "\r\n" (as StripTrailingJsonComma does). Every append follows
// SafeWcsCat's rule (station/core/text_helpers.h): it is refused, leaving the
// text as it was, when the text and its terminator would not fit in the
// buffer. The document remembers a refusal, so that its caller answers with
// an error instead of a cut document.
//
// ApiDocument keeps the text's length, so that a document of millions of
// characters is built in linear time; the buffer holds a terminated text
// after every call. Member lines are formatted whole (no member buffer cuts
// them). No shared state: any thread may build its own document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "station/core/json_escape.h"

// The bound of a reply or event document: 5,000,000 UTF-16 units.
inline constexpr size_t kApiDocumentBytes = 10'000'000;

class ApiDocument {
 public:
  // Appends behind the text the buffer holds (a buffer whose first
  // sizeBytes / 2 units hold no terminator counts as full: every append is
  // refused). sizeBytes is the buffer's size in bytes.
  explicit ApiDocument(char16_t* buffer, size_t sizeBytes = kApiDocumentBytes);

  // Appends text; false (and refused() from then on) when it does not fit.
  bool Append(std::u16string_view text);
  // When the text ends in ",\r\n", cuts the comma.
  void StripTrailingComma();
  // Empties the text and forgets an earlier refusal (a document written
  // afresh, such as an error reply replacing what the buffer held).
  void Clear();

  bool refused() const { return refused_; }
  size_t length() const { return length_; }
  const char16_t* text() const { return buffer_; }
  std::u16string_view view() const { return {buffer_, length_}; }

 private:
  char16_t* buffer_;
  size_t units_;
  size_t length_ = 0;
  bool full_ = false;  // no terminator inside the buffer: nothing fits
  bool refused_ = false;
};

// JsonEscape: the JSON string form of a text without its quotes.
// An 8-bit text (record fields, ini values; Windows-1252) widened as
// MbToWide does, without a length limit.
std::u16string WidenApiText(std::string_view text);

// "key":"value",\r\n  (last: no comma). key and value are escaped.
bool AppendStringMember(ApiDocument& doc, std::u16string_view key, std::u16string_view value, bool last = false);
// "key":literal,\r\n for true, false or a number written by the caller.
bool AppendBareMember(ApiDocument& doc, std::u16string_view key, std::u16string_view literal, bool last = false);
// "key":%d,\r\n
bool AppendIntMember(ApiDocument& doc, std::u16string_view key, int64_t value, bool last = false);
// "value",\r\n  (an array element that is a string).
bool AppendStringElement(ApiDocument& doc, std::u16string_view value);
// "key":{\r\n  and  "key":[\r\n
bool OpenObjectMember(ApiDocument& doc, std::u16string_view key);
bool OpenArrayMember(ApiDocument& doc, std::u16string_view key);
// {\r\n : the document itself or an element object.
bool OpenObject(ApiDocument& doc);
// Strips the trailing comma, then "},\r\n" (or "}\r\n" when last).
bool CloseObject(ApiDocument& doc, bool last = false);
// Strips the trailing comma, then "],\r\n" (or "]\r\n" when last).
bool CloseArray(ApiDocument& doc, bool last = false);
// Strips the trailing comma, then "}" with no line end: a document's end.
bool EndDocument(ApiDocument& doc);
