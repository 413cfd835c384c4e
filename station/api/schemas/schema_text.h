// The text form every JSON Schema document of the remote API shares, on
// ApiDocument's lines: CR LF line ends, no indentation, no blank around ':'.
// Members end in ",\r\n" and the closers strip the last comma, so a member is
// followed by a comma exactly when another member of its object follows.
// Each helper returns false when its append was refused (the document then
// remembers the refusal); WriteSchemaDocument turns a refused document into
// no text at all, never a cut one.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "station/api/api_document.h"

namespace schema {

// {  "$schema"  "title"  "description"  "type":"object"  "properties":{
bool OpenRoot(ApiDocument& doc, std::u16string_view title, std::u16string_view description);
// Closes the root's "properties" and the root: the document's last line "}".
bool CloseRoot(ApiDocument& doc);

// "key":{  "type":"<type>"  ["description":"<description>"]  — left open for
// the property's further keywords; close it with CloseProperty.
bool OpenProperty(ApiDocument& doc, std::u16string_view key, std::u16string_view type,
                  std::u16string_view description = {});
bool CloseProperty(ApiDocument& doc);
// A whole property holding only "type" and (when not empty) "description".
bool Property(ApiDocument& doc, std::u16string_view key, std::u16string_view type,
              std::u16string_view description = {});
inline bool StringProperty(ApiDocument& doc, std::u16string_view key, std::u16string_view description = {}) {
  return Property(doc, key, u"string", description);
}

// "enum":["a", "b"]  (blanks: a comma and a blank between values) or
// "enum":["a","b"]  (no blanks). The line is built whole before it is appended.
bool EnumLine(ApiDocument& doc, std::span<const std::u16string_view> values, bool blanks = true);
bool EnumLine(ApiDocument& doc, std::initializer_list<std::u16string_view> values, bool blanks = true);
// A string property with a description and an enum.
bool EnumProperty(ApiDocument& doc, std::u16string_view key, std::u16string_view description,
                  std::initializer_list<std::u16string_view> values);
// "enum":["01","02",…] of the numbers first..last written with width digits
// (zero-padded), without blanks.
bool CountedEnumLine(ApiDocument& doc, int first, int last, int width);
// The values true and false as strings: the flags' enum.
bool TrueFalseEnum(ApiDocument& doc);

// "oneOf":[  { "format":"date-time"},  { "maxLength":0}  ]  — a date-time or
// an empty text, the form of every time the documents carry.
bool DateTimeOrEmptyOneOf(ApiDocument& doc);
// "minimum":n / "maximum":n / "maxLength":n written bare.
bool Bound(ApiDocument& doc, std::u16string_view keyword, int64_t value);
// "uniqueItems":true
bool UniqueItems(ApiDocument& doc);

// "properties":{  — close with CloseProperties.
bool OpenProperties(ApiDocument& doc);
bool CloseProperties(ApiDocument& doc);
// "items":{  "type":"object"  "properties":{  — close with CloseObjectItems.
bool OpenObjectItems(ApiDocument& doc);
bool CloseObjectItems(ApiDocument& doc);
// "key":{ "type":"array" ["description"]  "items":{ "type":"object" "properties":{
// — an array of described objects; close with CloseObjectArray.
bool OpenObjectArray(ApiDocument& doc, std::u16string_view key, std::u16string_view description = {});
bool CloseObjectArray(ApiDocument& doc);
// "key":{ "type":"array" ["description"]  "items":{ "type":"<itemType>" ["description"] } }
bool ArrayProperty(ApiDocument& doc, std::u16string_view key, std::u16string_view description,
                   std::u16string_view itemType, std::u16string_view itemDescription);

// "key":{ "type":"object" ["description"] "properties":{ fill(doc) } }
template <typename Fill>
bool ObjectProperty(ApiDocument& doc, std::u16string_view key, std::u16string_view description, Fill&& fill) {
  OpenProperty(doc, key, u"object", description);
  OpenProperties(doc);
  fill(doc);
  CloseProperties(doc);
  return CloseProperty(doc) && !doc.refused();
}
// A string property with a description and the enum "true", "false".
bool FlagProperty(ApiDocument& doc, std::u16string_view key, std::u16string_view description);

// The reply envelope that opens every reply document's "properties":
// "status" (request status, error code, …) and "varnett" (the station).
bool AppendReplyEnvelope(ApiDocument& doc);

// Appends one document behind the text the buffer holds (a buffer of
// kApiDocumentBytes bytes): write(doc) appends it. When any append is refused
// the buffer is put back to the text it held and false is returned, so that a
// caller answers with an error instead of a cut document.
template <typename Write>
bool WriteSchemaDocument(char16_t* buffer, Write&& write) {
  ApiDocument doc(buffer, kApiDocumentBytes);
  const size_t start = doc.length();
  write(doc);
  if (!doc.refused()) return true;
  if (start < kApiDocumentBytes / 2) buffer[start] = 0;
  return false;
}

}  // namespace schema
