// The documents of the configuration replies: "System", "hotkeys" /
// "templates" and "voice".
#include "station/api/schemas/schema_text.h"
#include "station/api/schemas/schemas.h"

using namespace schema;

// Describes a reply rather than a request, so AppendReplyEnvelope comes first inside the root,
// before the members of this document. The other replies below keep the same order.
bool TryAppendSystemSchema(char16_t* buffer) {
  return WriteSchemaDocument(buffer, [](ApiDocument& doc) {
    OpenRoot(doc, u"System", u"varnett system information");
    AppendReplyEnvelope(doc);
    // The calls up to CloseObjectArray describe the members of one array item. Both arrays here
    // use "number" and "name", so the first must be closed before the second opens.
    OpenObjectArray(doc, u"codenames", u"name and duration assigned to function codes");
    StringProperty(doc, u"number", u"function code number");
    StringProperty(doc, u"name", u"function code name");
    StringProperty(doc, u"duration", u"function code duration seconds");
    CloseObjectArray(doc);
    OpenObjectArray(doc, u"zonenames", u"name and group assigned to zones");
    StringProperty(doc, u"number", u"zone number");
    StringProperty(doc, u"name", u"zone name");
    EnumProperty(doc, u"group", u"zone group", {u"A", u"B"});
    CloseObjectArray(doc);
    StringProperty(doc, u"plexnote_ip", u"plexnote ip address or name");
    CloseRoot(doc);
  });
}

void AppendSystemSchema(char16_t* buffer) { TryAppendSystemSchema(buffer); }

// Selector 0 gives "hotkeys" and any nonzero value gives "templates"; the hot-key items carry two
// color members more.
bool TryAppendTemplatesSchema(char16_t* buffer, int32_t selector) {
  return WriteSchemaDocument(buffer, [selector](ApiDocument& doc) {
    if (selector != 0) {
      OpenRoot(doc, u"templates", u"template configuration");
      AppendReplyEnvelope(doc);
      OpenObjectArray(doc, u"templates");
      StringProperty(doc, u"number", u"template number");
      StringProperty(doc, u"name", u"template name");
    } else {
      OpenRoot(doc, u"hotkeys", u"hotkey configuration");
      AppendReplyEnvelope(doc);
      OpenObjectArray(doc, u"hotkeys");
      StringProperty(doc, u"number", u"hotkey number");
      StringProperty(doc, u"name", u"hotkey name");
      StringProperty(doc, u"backgroundcolor", u"button background color #RRGGBB");
      StringProperty(doc, u"textcolor", u"text color #RRGGBB");
    }
    // Each branch leaves its array and its root open; these two shared calls close them, the inner
    // one first.
    CloseObjectArray(doc);
    CloseRoot(doc);
  });
}

void AppendTemplatesSchema(char16_t* buffer, int32_t selector) { TryAppendTemplatesSchema(buffer, selector); }

bool TryAppendVoiceSchema(char16_t* buffer) {
  return WriteSchemaDocument(buffer, [](ApiDocument& doc) {
    OpenRoot(doc, u"voice", u"list of voice messages");
    AppendReplyEnvelope(doc);
    OpenObjectArray(doc, u"voice");
    // The message number is an integer here, while "number" in the other configuration replies is
    // a string.
    Property(doc, u"number", u"integer", u"message number");
    StringProperty(doc, u"text", u"message content or friendly name");
    CloseObjectArray(doc);
    CloseRoot(doc);
  });
}

void AppendVoiceSchema(char16_t* buffer) { TryAppendVoiceSchema(buffer); }
