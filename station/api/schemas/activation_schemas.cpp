// The documents of the three activation request bodies: "activate",
// "activatetemplate" and "activatehotkey".
#include "station/api/schemas/schema_text.h"
#include "station/api/schemas/schemas.h"

namespace {

using namespace schema;

// The members every activation request opens with; inserted (the template or
// hot-key number), when given, follows "notificationId".
void RequestMembers(ApiDocument& doc, void (*inserted)(ApiDocument&)) {
  // Each call adds to doc as it runs, so the order of the statements is the order of the members
  // in the document. "schema" is the one boolean in this list; the rest go through StringProperty.
  StringProperty(doc, u"command", u"command to execute");
  Property(doc, u"schema", u"boolean", u"return schema of the request object");
  StringProperty(doc, u"accountId", u"account id");
  StringProperty(doc, u"organizationId", u"organization id");
  StringProperty(doc, u"notificationId", u"notification id");
  // A null pointer is allowed and means no extra member: "source" then comes straight after
  // "notificationId". Because inserted is a plain function pointer, a lambda passed here must
  // capture nothing.
  if (inserted != nullptr) inserted(doc);
  StringProperty(doc, u"source", u"source");
  StringProperty(doc, u"createdDate", u"created date");
  StringProperty(doc, u"createdName", u"created name");
  StringProperty(doc, u"postToVarnettDate", u"post to varnett date");
  StringProperty(doc, u"eventID", u"event ID");
}

// Writes the nested "activate" object, which only the "activate" document has. Each group of
// members is a lambda that gets the document as its parameter and captures nothing, so the nesting
// of the lambdas mirrors the nesting of the objects, three levels deep at "duration".
void ActivateMember(ApiDocument& doc) {
  ObjectProperty(doc, u"activate", u"activation command", [](ApiDocument& d) {
    // The property is opened and closed by hand because its enumeration line has to stand inside
    // it, between the two calls.
    OpenProperty(d, u"function", u"string", u"function number");
    CountedEnumLine(d, 1, 57, 2);
    CloseProperty(d);
    FlagProperty(d, u"repeat", u"repeat function three times");
    FlagProperty(d, u"autopoll", u"auto poll after activation");
    StringProperty(d, u"pafilename", u"public address filename");
    StringProperty(d, u"patts", u"public address text to speech");
    ArrayProperty(d, u"dynamicvoice", u"dynamic voice message index list", u"string", u"message index");
    // The empty description is deliberate input here: "destination" and its two arrays pass {}
    // where their neighbours pass a text.
    ObjectProperty(d, u"destination", {}, [](ApiDocument& o) {
      ArrayProperty(o, u"individual", {}, u"string", u"rtu number");
      ArrayProperty(o, u"zone", {}, u"string", u"zone number");
      FlagProperty(o, u"all", u"activate all rtus");
    });
    ObjectProperty(d, u"dtmf", u"dtmf encode", [](ApiDocument& o) {
      StringProperty(o, u"string", u"dtmf string");
      StringProperty(o, u"digittime", u"dtmf digit time");
      StringProperty(o, u"gaptime", u"dtmf gap time");
      FlagProperty(o, u"repeat", u"repeat three times");
    });
    ObjectProperty(d, u"duotone", u"duotoneencode encode", [](ApiDocument& o) {
      StringProperty(o, u"afreq", u"atone frequency");
      StringProperty(o, u"bfreq", u"btone frequency");
      StringProperty(o, u"atime", u"atone duration");
      StringProperty(o, u"btime", u"btone duration");
      FlagProperty(o, u"repeat", u"repeat three times");
    });
    ObjectProperty(d, u"plexnote", u"plexnote parameters", [](ApiDocument& o) {
      ArrayProperty(o, u"users", {}, u"string", u"plexnote user");
      ArrayProperty(o, u"groups", {}, u"string", u"plexnote group");
      ArrayProperty(o, u"templates", {}, u"string", u"plexnote template");
      EnumProperty(o, u"priority", u"priority option", {u"low", u"medium", u"high"});
      StringProperty(o, u"expires", u"expiration time");
      FlagProperty(o, u"nosnooze", u"nosnooze option");
      StringProperty(o, u"customresponse", u"customresponse name");
      StringProperty(o, u"subject", u"plexnote subject");
      StringProperty(o, u"body", u"plexnote body");
    });
    ObjectProperty(d, u"display", u"scrolling message display parameters", [](ApiDocument& o) {
      StringProperty(o, u"text", u"message string");
      EnumProperty(o, u"color", u"message color",
                   {u"red", u"green", u"amber", u"dim red", u"dim green", u"brown", u"orange", u"yellow",
                    u"rainbow 1", u"rainbow 2", u"color mix", u"auto color"});
      EnumProperty(o, u"mode", u"mode",
                   {u"rotate", u"hold", u"flash", u"roll up", u"roll down", u"roll left", u"roll right",
                    u"wipe up", u"wipe down", u"wipe left", u"wipe right", u"scroll", u"automode", u"roll in",
                    u"roll out", u"wipe in", u"wipe out", u"compressed rotate", u"explode", u"clock",
                    u"twinkle", u"sparkle", u"snow", u"interlock", u"switch"});
      EnumProperty(o, u"font", u"message font", {u"normal", u"wide", u"double wide"});
      FlagProperty(o, u"datetime", u"show date-time mode");
      // The object "duration" holds a string that is also called "duration", and a "mode" beside
      // the "mode" of "display". The keys do not collide, since each pair sits on different
      // levels; the inner string gives the seconds of the "timed" mode.
      ObjectProperty(o, u"duration", u"message duration", [](ApiDocument& m) {
        EnumProperty(m, u"mode", u"duration mode", {u"while armed", u"until reset", u"timed"});
        StringProperty(m, u"duration", u"timed mode seconds");
      });
    });
  });
}

}  // namespace

// Returns what WriteSchemaDocument returns. The lambda only describes the content, and it must
// keep the members between OpenRoot and CloseRoot.
bool TryAppendActivateSchema(char16_t* buffer) {
  return WriteSchemaDocument(buffer, [](ApiDocument& doc) {
    OpenRoot(doc, u"activate", u"post activate");
    RequestMembers(doc, nullptr);
    ActivateMember(doc);
    CloseRoot(doc);
  });
}

// For callers that have no use for the outcome: it writes the same document and drops the result.
void AppendActivateSchema(char16_t* buffer) { TryAppendActivateSchema(buffer); }

// One function serves two documents: selector 0 gives "activatehotkey", and any other value gives
// "activatetemplate", so 1 and -1 choose the same one.
bool TryAppendActivateTemplateSchema(char16_t* buffer, int32_t selector) {
  // The outer lambda captures selector by value because the choice is made inside it. The two
  // small lambdas below capture nothing, which lets them convert to the function pointer
  // RequestMembers takes.
  return WriteSchemaDocument(buffer, [selector](ApiDocument& doc) {
    if (selector != 0) {
      OpenRoot(doc, u"activatetemplate", u"post activate template");
      RequestMembers(doc, [](ApiDocument& d) { StringProperty(d, u"template", u"template number to activate"); });
    } else {
      OpenRoot(doc, u"activatehotkey", u"post activate hotkey");
      RequestMembers(doc, [](ApiDocument& d) { StringProperty(d, u"hotkey", u"hotkey number to activate"); });
    }
    // Both branches leave the root open, so this single call closes whichever one was opened.
    CloseRoot(doc);
  });
}

// Takes the same selector rule as the Try form and ignores its result.
void AppendActivateTemplateSchema(char16_t* buffer, int32_t selector) {
  TryAppendActivateTemplateSchema(buffer, selector);
}
