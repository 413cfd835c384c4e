/*
 * Builds JSON Schema text from small helpers that each append lines to an ApiDocument. Openers
 * leave an object or array open and the matching closers must follow in reverse order; larger
 * helpers are made of smaller ones. Most intermediate results are dropped on purpose: the document
 * remembers a refusal, so checking it once at the end of a helper is enough.
 */
#include "station/api/schemas/schema_text.h"

#include <string>

namespace schema {

// Leaves two objects open, the root and its "properties", so the members appended next become
// top-level properties until CloseRoot.
bool OpenRoot(ApiDocument& doc, std::u16string_view title, std::u16string_view description) {
  OpenObject(doc);
  AppendStringMember(doc, u"$schema", u"http://json-schema.org/draft-04/schema#");
  AppendStringMember(doc, u"title", title);
  AppendStringMember(doc, u"description", description);
  AppendStringMember(doc, u"type", u"object");
  OpenProperties(doc);
  return !doc.refused();
}

bool CloseRoot(ApiDocument& doc) {
  CloseProperties(doc);
  // Nothing follows the root, so it is closed without the comma that other closers leave behind
  // them.
  return CloseObject(doc, /*last=*/true);
}

bool OpenProperty(ApiDocument& doc, std::u16string_view key, std::u16string_view type,
                  std::u16string_view description) {
  OpenObjectMember(doc, key);
  AppendStringMember(doc, u"type", type);
  // An empty description leaves the keyword out altogether rather than writing an empty text.
  if (!description.empty()) AppendStringMember(doc, u"description", description);
  return !doc.refused();
}

bool CloseProperty(ApiDocument& doc) { return CloseObject(doc); }

bool Property(ApiDocument& doc, std::u16string_view key, std::u16string_view type,
              std::u16string_view description) {
  OpenProperty(doc, key, type, description);
  return CloseProperty(doc) && !doc.refused();
}

// The values OK, Error and an empty text become "enum":["OK", "Error", ""] with blanks. An empty
// list gives "enum":[]. Values are escaped, so a quote in one cannot end its string early.
bool EnumLine(ApiDocument& doc, std::span<const std::u16string_view> values, bool blanks) {
  std::u16string line = u"\"enum\":[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) line += blanks ? u", " : u",";
    line += u'"';
    line += JsonEscape(values[i]);
    line += u'"';
  }
  line += u"],\r\n";
  return doc.Append(line);
}

bool EnumLine(ApiDocument& doc, std::initializer_list<std::u16string_view> values, bool blanks) {
  // The span only borrows the list's storage, which is enough because the line is built and
  // appended before the call returns.
  return EnumLine(doc, std::span<const std::u16string_view>(values.begin(), values.size()), blanks);
}

bool EnumProperty(ApiDocument& doc, std::u16string_view key, std::u16string_view description,
                  std::initializer_list<std::u16string_view> values) {
  OpenProperty(doc, key, u"string", description);
  EnumLine(doc, values);
  return CloseProperty(doc) && !doc.refused();
}

// The range includes both ends: 1 to 3 at width 2 gives "01","02","03". If first is greater than
// last, the list is empty.
bool CountedEnumLine(ApiDocument& doc, int first, int last, int width) {
  // Each value is followed by a comma; the last comma is cut only when the
  // line ends in it (no value at all leaves "[" as it is).
  std::u16string line = u"\"enum\":[";
  for (int n = first; n <= last; ++n) {
    std::string digits = std::to_string(n);
    // Width is a minimum: 100 at width 2 stays "100". The zeros go in front of the whole text, so
    // the numbers must not be negative.
    if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), '0');
    line += u'"';
    line.append(digits.begin(), digits.end());
    line += u"\",";
  }
  if (line.back() == u',') line.pop_back();
  line += u"],\r\n";
  return doc.Append(line);
}

bool TrueFalseEnum(ApiDocument& doc) { return EnumLine(doc, {u"true", u"false"}); }

bool FlagProperty(ApiDocument& doc, std::u16string_view key, std::u16string_view description) {
  OpenProperty(doc, key, u"string", description);
  TrueFalseEnum(doc);
  return CloseProperty(doc) && !doc.refused();
}

// "oneOf" needs exactly one match. An empty text is no date-time and fits only the second branch,
// a date-time only the first. This depends on a checker that enforces "format"; one that ignores
// it would see an empty text match both and reject it.
bool DateTimeOrEmptyOneOf(ApiDocument& doc) {
  OpenArrayMember(doc, u"oneOf");
  doc.Append(u"{ \"format\":\"date-time\"},\r\n");
  doc.Append(u"{ \"maxLength\":0},\r\n");
  return CloseArray(doc) && !doc.refused();
}

bool Bound(ApiDocument& doc, std::u16string_view keyword, int64_t value) {
  return AppendIntMember(doc, keyword, value);
}

// Written bare, because the keyword takes a boolean and not the string "true".
bool UniqueItems(ApiDocument& doc) { return AppendBareMember(doc, u"uniqueItems", u"true"); }

bool OpenProperties(ApiDocument& doc) { return OpenObjectMember(doc, u"properties"); }
bool CloseProperties(ApiDocument& doc) { return CloseObject(doc); }

// Opens two levels, "items" and its "properties"; CloseObjectItems closes both.
bool OpenObjectItems(ApiDocument& doc) {
  OpenObjectMember(doc, u"items");
  AppendStringMember(doc, u"type", u"object");
  return OpenProperties(doc) && !doc.refused();
}

bool CloseObjectItems(ApiDocument& doc) {
  CloseProperties(doc);
  return CloseObject(doc) && !doc.refused();
}

// Opens three levels: the array property, its "items" and their "properties".
bool OpenObjectArray(ApiDocument& doc, std::u16string_view key, std::u16string_view description) {
  OpenProperty(doc, key, u"array", description);
  return OpenObjectItems(doc) && !doc.refused();
}

bool CloseObjectArray(ApiDocument& doc) {
  CloseObjectItems(doc);
  return CloseProperty(doc) && !doc.refused();
}

bool ArrayProperty(ApiDocument& doc, std::u16string_view key, std::u16string_view description,
                   std::u16string_view itemType, std::u16string_view itemDescription) {
  OpenProperty(doc, key, u"array", description);
  // The schema of the items has the same form as a property, so the same helper writes it under
  // the key "items".
  Property(doc, u"items", itemType, itemDescription);
  return CloseProperty(doc) && !doc.refused();
}

bool AppendReplyEnvelope(ApiDocument& doc) {
  // Both envelope objects hold "type" and "properties" only.
  OpenProperty(doc, u"status", u"object");
  OpenProperties(doc);
  OpenProperty(doc, u"message", u"string", u"request status");
  EnumLine(doc, {u"OK", u"Error", u""});
  CloseProperty(doc);
  StringProperty(doc, u"responsecode", u"error code");
  StringProperty(doc, u"description", u"description of error");
  StringProperty(doc, u"source", u"request");
  OpenProperty(doc, u"invaliddata", u"object", u"invalid rtus");
  OpenProperties(doc);
  OpenProperty(doc, u"rtu", u"array");
  Property(doc, u"items", u"string");
  // Stands beside "items" and not inside it, because it limits the array and not the single
  // string.
  UniqueItems(doc);
  CloseProperty(doc);
  // Closes from the inside out: the "properties" of "invaliddata", then "invaliddata", then the
  // same pair for "status".
  CloseProperties(doc);
  CloseProperty(doc);
  CloseProperties(doc);
  CloseProperty(doc);

  OpenProperty(doc, u"varnett", u"object");
  OpenProperties(doc);
  StringProperty(doc, u"messagetype", u"message type");
  StringProperty(doc, u"version", u"varnett version");
  StringProperty(doc, u"unitid", u"varnett unit number");
  StringProperty(doc, u"unitname", u"varnett name");
  StringProperty(doc, u"ossaryid", u"varnett ossaryid GUID");
  StringProperty(doc, u"latitude", u"varnett latitude signed decimal degrees");
  StringProperty(doc, u"longitude", u"varnett longitude signed decimal degrees");
  CloseProperties(doc);
  CloseProperty(doc);
  return !doc.refused();
}

}  // namespace schema
