// The reader every remote-API request handler shares: the request body parsed
// by json-parser (bounded in length and memory), lookups of members by their
// exact names, and the request's texts widened for the station.
//
// json-parser keeps an object's members in their order, duplicates included;
// a lookup by name takes the first member of that name. Texts are the bytes
// the parser gives (escapes already decoded): valid UTF-8 is read as UTF-8,
// anything else as Windows-1252, so that clients sending either are served.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <json-parser/json.h>

// The parser's memory bound for one request (the REST server takes bodies of
// at most 1 MB; json-parser needs a few tens of bytes per value).
inline constexpr unsigned long kRequestJsonMaxMemory = 32ul * 1024 * 1024;

class RequestJson {
 public:
  RequestJson() = default;
  // Parses text[0, length); see ok().
  RequestJson(const char* text, size_t length) { Parse(text, length); }
  ~RequestJson();
  RequestJson(const RequestJson&) = delete;
  RequestJson& operator=(const RequestJson&) = delete;

  // False for no text, an empty text, a text that is not one JSON value, or
  // one that needs more than kRequestJsonMaxMemory; error() then says why.
  bool Parse(const char* text, size_t length);
  bool ok() const { return root_ != nullptr; }
  const json_value* root() const { return root_; }
  // The root when it is an object, else null.
  const json_value* RootObject() const;
  const std::string& error() const { return error_; }

 private:
  json_value* root_ = nullptr;
  std::string error_;
};

// The value of the first member of object named exactly name; null when
// object is null or not an object, or no member has the name.
const json_value* FindMember(const json_value* object, std::string_view name);
// The member's value when it is a JSON object / array / string, else null or
// nothing (a member of another type counts as absent).
const json_value* ObjectMember(const json_value* object, std::string_view name);
const json_value* ArrayMember(const json_value* object, std::string_view name);
std::optional<std::string_view> StringMember(const json_value* object, std::string_view name);
// The bytes of a JSON string value; nothing for another type or null.
std::optional<std::string_view> StringValue(const json_value* value);
// An array element that is a string, or an object whose first member has the
// given name and a string value: that text. Nothing otherwise.
std::optional<std::string_view> ElementText(const json_value* element, std::string_view firstMemberName);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool IsValidUtf8(std::string_view bytes);
// A request text widened: as UTF-8 when valid, else as Windows-1252.
std::u16string WidenRequestText(std::string_view bytes);
// A request text in the station's 8-bit code page (Windows-1252), for record
// fields that hold 8-bit text: widened as above, then narrowed ('?' for a
// character the code page lacks).
std::string RequestTextToAnsi(std::string_view bytes);

// Takes the root's "eventID" (a string; absent or another type: empty) into
// PendingEventId, as 8-bit text cut to 39 characters; returns what was stored.
std::string TakeEventId(const json_value* root);
