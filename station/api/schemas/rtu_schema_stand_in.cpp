#include "station/api/schemas/schema_text.h"
#include "station/api/schemas/schemas.h"

// Stand-in: the RTU status schema document replaces this file; until then
// the document holds the root and the reply envelope only.
bool TryAppendRtuSchema(char16_t* buffer) {
  return schema::WriteSchemaDocument(buffer, [](ApiDocument& doc) {
    schema::OpenRoot(doc, u"rtu", u"rtu status");
    schema::AppendReplyEnvelope(doc);
    schema::CloseRoot(doc);
  });
}

void AppendRtuSchema(char16_t* buffer) { TryAppendRtuSchema(buffer); }
