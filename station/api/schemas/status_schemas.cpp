// The documents of the status replies: "systemlog", "systemalarm", "last
// activation" (two variants), "delta" and "ping".
#include "station/api/schemas/schema_text.h"
#include "station/api/schemas/schemas.h"

using namespace schema;

// Shows the pattern the writers here share. WriteSchemaDocument hands a document to the lambda,
// which opens the root, adds the reply envelope and then the properties of its own; each Open call
// needs its Close, in reverse order. The result tells whether the whole text fitted.
bool TryAppendSystemLogSchema(char16_t* buffer) {
  return WriteSchemaDocument(buffer, [](ApiDocument& doc) {
    // The description's spelling is what clients have always been served.
    OpenRoot(doc, u"systemlog", u"sytemlog");
    AppendReplyEnvelope(doc);
    // What is added up to the matching close describes one entry of the array, not the reply
    // itself.
    OpenObjectArray(doc, u"systemlog");
    StringProperty(doc, u"number", u"sequence number");
    StringProperty(doc, u"opcode", u"event code");
    StringProperty(doc, u"type", u"event type");
    StringProperty(doc, u"time", u"time");
    StringProperty(doc, u"rtunumber", u"rtu number");
    // A log entry has a member that is itself named "description"; this is not the schema's own
    // description line.
    StringProperty(doc, u"description", u"event description");
    EnumProperty(doc, u"color", u"event color", {u"black", u"red", u"green", u"blue", u"violet"});
    CloseObjectArray(doc);
    CloseRoot(doc);
  });
}

void AppendSystemLogSchema(char16_t* buffer) { TryAppendSystemLogSchema(buffer); }

bool TryAppendSystemAlarmSchema(char16_t* buffer) {
  return WriteSchemaDocument(buffer, [](ApiDocument& doc) {
    OpenRoot(doc, u"systemalarm", u"system alarm status");
    AppendReplyEnvelope(doc);
    OpenObjectArray(doc, u"systemalarm");
    StringProperty(doc, u"number", u"alarm number");
    StringProperty(doc, u"name", u"alarm name");
    StringProperty(doc, u"id", u"alarm id");
    EnumProperty(doc, u"alarmtype", u"alarm type", {u"rtu", u"base"});
    // The bounds stand before the description here.
    OpenProperty(doc, u"priority", u"integer");
    // Both bounds are inclusive in draft 4, so priorities 1 and 10 are valid and 0 and 11 are not.
    Bound(doc, u"minimum", 1);
    Bound(doc, u"maximum", 10);
    // Written as a plain member because it describes the priority; StringProperty would declare
    // another property instead.
    AppendStringMember(doc, u"description", u"alarm priority");
    CloseProperty(doc);
    // Nested in the alarm entry: "rtus" and "faults" are lists each alarm carries. Their closes
    // return to the alarm, so "alarmstatus" below is again a member of the alarm.
    OpenObjectArray(doc, u"rtus");
    StringProperty(doc, u"number", u"rtu number");
    StringProperty(doc, u"name", u"rtu name");
    CloseObjectArray(doc);
    OpenObjectArray(doc, u"faults");
    StringProperty(doc, u"fault", u"fault condition");
    CloseObjectArray(doc);
    EnumProperty(doc, u"alarmstatus", u"alarm status", {u"active", u"reset"});
    CloseObjectArray(doc);
    CloseRoot(doc);
  });
}

void AppendSystemAlarmSchema(char16_t* buffer) { TryAppendSystemAlarmSchema(buffer); }

bool TryAppendLastActivationSchema(char16_t* buffer, int32_t selector) {
  // The selector is captured by value, and the lambda is the only place that looks at it.
  return WriteSchemaDocument(buffer, [selector](ApiDocument& doc) {
    OpenRoot(doc, u"last activation", u"last activation status");
    AppendReplyEnvelope(doc);
    // Written before "lastactivation", so the variant with details has its additional property
    // between the envelope and the totals. The rest is the same for both variants.
    if (selector != 0) {
      ObjectProperty(doc, u"rtudetails", {}, [](ApiDocument& d) {
        OpenProperty(d, u"rtus", u"array");
        // This items object holds its properties only, no "type".
        OpenObjectMember(d, u"items");
        OpenProperties(d);
        StringProperty(d, u"number", u"rtu number");
        EnumProperty(d, u"lastactivationstatus", u"last activation status", {u"pending", u"pass", u"fail"});
        // The three closes end the item's properties, the items object and the "rtus" array, in
        // that order.
        CloseProperties(d);
        CloseObject(d);
        CloseProperty(d);
      });
    }
    ObjectProperty(doc, u"lastactivation", {}, [](ApiDocument& d) {
      // With a single value in the list, "function" is the only activation type a valid reply can
      // have.
      EnumProperty(d, u"type", u"type of activation", {u"function"});
      StringProperty(d, u"number", u"number of last function");
      StringProperty(d, u"name", u"name of last function");
      // Empty until the first activation was stored.
      OpenProperty(d, u"timeofactivation", u"string", u"time of last activation");
      // Adds the two alternatives, a date-time or a string of length 0. A bare date-time format
      // would make the empty string invalid.
      DateTimeOrEmptyOneOf(d);
      CloseProperty(d);
      // The counts are declared as strings, so a reply with a JSON number here would not match.
      StringProperty(d, u"totalnumofrtu", u"total number of rtus");
      StringProperty(d, u"totalpass", u"total number of rtus passed");
      StringProperty(d, u"totalfail", u"total number of rtus failed");
      StringProperty(d, u"totalpending", u"total number of rtus pending");
    });
    CloseRoot(doc);
  });
}

void AppendLastActivationSchema(char16_t* buffer, int32_t selector) {
  TryAppendLastActivationSchema(buffer, selector);
}

bool TryAppendDeltaSchema(char16_t* buffer) {
  return WriteSchemaDocument(buffer, [](ApiDocument& doc) {
    OpenRoot(doc, u"delta", u"object change status");
    AppendReplyEnvelope(doc);
    // One flag for each reply whose content can change, under the name that reply's own schema has
    // for it, except that "hotkeys" is one of two template variants.
    FlagProperty(doc, u"system", u"system json has changed");
    FlagProperty(doc, u"hotkeys", u"hotkeys json has changed");
    FlagProperty(doc, u"systemlog", u"systemlog json has changed");
    FlagProperty(doc, u"voice", u"voice json has changed");
    FlagProperty(doc, u"rtu", u"rtu json has changed");
    FlagProperty(doc, u"systemalarm", u"systemalarm json has changed");
    CloseRoot(doc);
  });
}

void AppendDeltaSchema(char16_t* buffer) { TryAppendDeltaSchema(buffer); }

// The smallest reply: its properties are just the envelope's "status" and "varnett".
bool TryAppendPingSchema(char16_t* buffer) {
  return WriteSchemaDocument(buffer, [](ApiDocument& doc) {
    OpenRoot(doc, u"ping", u"varnett information");
    AppendReplyEnvelope(doc);
    CloseRoot(doc);
  });
}

void AppendPingSchema(char16_t* buffer) { TryAppendPingSchema(buffer); }
