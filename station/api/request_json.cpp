/*
 * Parses a request body into a json-parser tree and reads members and texts out of it. RequestJson
 * owns the tree; the lookups return pointers and views into it, which hold until the next Parse or
 * the object's destruction. Texts are converted according to one test, IsValidUtf8. TakeEventId
 * joins these steps and leaves the result in the API module's pending identifier.
 */
#include "station/api/request_json.h"

#include <cstring>

#include "platform/text.h"
#include "station/api/api_state.h"

RequestJson::~RequestJson() {
  if (root_ != nullptr) json_value_free(root_);
}

bool RequestJson::Parse(const char* text, size_t length) {
  // The old tree goes first, even when the new text turns out to be bad, so values from an earlier
  // parse must not be used after this call.
  if (root_ != nullptr) json_value_free(root_);
  root_ = nullptr;
  error_.clear();
  if (text == nullptr || length == 0) {
    error_ = "empty request";
    return false;
  }
  json_settings settings;
  // Zeroed settings select the parser's defaults, including its own allocator, which
  // json_value_free matches.
  std::memset(&settings, 0, sizeof settings);
  settings.max_memory = kRequestJsonMaxMemory;
  char error[json_error_max] = {};
  root_ = json_parse_ex(&settings, text, length, error);
  // The fallback text keeps error() from being empty after a failure.
  if (root_ == nullptr) error_ = error[0] != 0 ? error : "invalid json";
  return root_ != nullptr;
}

const json_value* RequestJson::RootObject() const {
  return root_ != nullptr && root_->type == json_object ? root_ : nullptr;
}

const json_value* FindMember(const json_value* object, std::string_view name) {
  if (object == nullptr || object->type != json_object) return nullptr;
  for (const json_object_entry& entry : object->u.object) {
    // Compares by length, so a name with a NUL inside is compared whole.
    if (std::string_view(entry.name, entry.name_length) == name) return entry.value;
  }
  return nullptr;
}

namespace {
// Looks at the first member of that name alone: in {"o":1,"o":{}} the object is not found.
const json_value* MemberOfType(const json_value* object, std::string_view name, json_type type) {
  const json_value* v = FindMember(object, name);
  return v != nullptr && v->type == type ? v : nullptr;
}
}  // namespace

const json_value* ObjectMember(const json_value* object, std::string_view name) {
  return MemberOfType(object, name, json_object);
}

const json_value* ArrayMember(const json_value* object, std::string_view name) {
  return MemberOfType(object, name, json_array);
}

std::optional<std::string_view> StringValue(const json_value* value) {
  if (value == nullptr || value->type != json_string) return std::nullopt;
  return std::string_view(value->u.string.ptr, value->u.string.length);
}

std::optional<std::string_view> StringMember(const json_value* object, std::string_view name) {
  return StringValue(FindMember(object, name));
}

// The first member decides: {"rtu":"7"} gives "7" for "rtu", but {"zone":"8","rtu":"7"} gives
// nothing.
std::optional<std::string_view> ElementText(const json_value* element, std::string_view firstMemberName) {
  if (element == nullptr) return std::nullopt;
  if (element->type == json_string) return StringValue(element);
  if (element->type != json_object || element->u.object.length == 0) return std::nullopt;
  const json_object_entry& first = element->u.object.values[0];
  if (std::string_view(first.name, first.name_length) != firstMemberName) return std::nullopt;
  return StringValue(first.value);
}

bool IsValidUtf8(std::string_view bytes) {
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    size_t len = 0;
    // The range allowed for the second byte. Four lead bytes narrow it: E0 and F0 to exclude
    // overlong forms, ED to exclude surrogates, F4 to stop at U+10FFFF. Lead bytes C0 and C1 could
    // begin nothing but overlong forms, so the two-byte case starts at C2.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is invalid.
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(bytes[i + k]);
      if (b < lo || b > hi) return false;
      // The narrowed range applies to the second byte only.
      lo = 0x80;
      hi = 0xBF;
    }
    i += len;
  }
  return true;
}

std::u16string WidenRequestText(std::string_view bytes) {
  // "caf" and the byte E9 shows the choice: E9 announces three bytes, the text ends, so it is read
  // as Windows-1252 and gives "é".
  return IsValidUtf8(bytes) ? platform::Utf8ToU16(bytes) : platform::Cp1252ToU16(bytes);
}

std::string RequestTextToAnsi(std::string_view bytes) {
  return IsValidUtf8(bytes) ? platform::Utf8ToCp1252(bytes) : std::string(bytes);
}

std::string TakeEventId(const json_value* root) {
  const std::optional<std::string_view> id = StringMember(root, "eventID");
  std::string text = id ? RequestTextToAnsi(*id) : std::string();
  // The 8-bit text up to its first NUL (an escaped \u0000 ends it), as the field holds it.
  text = text.substr(0, std::strlen(text.c_str()));
  // Runs for an absent identifier too, so an empty text replaces what an earlier request left
  // pending.
  SetPendingEventId(text);
  return text.substr(0, 39);
}
