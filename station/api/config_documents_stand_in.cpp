/*
 * Clears the document it is handed and returns a fixed code without reading the event, slot or
 * request text. The builders that return a code give 400, while the request handlers give 15030,
 * 14010 and, for message templates, 0, so that last one reports success with an empty reply.
 */
#include "station/api/config_documents.h"

// Stand-in: the configuration documents and requests (fix/apiconf) replace
// this file; until then each refuses.
int32_t BuildTemplatesJson(ApiDocument& doc, uint32_t, const PushEvent*, int32_t) { doc.Clear(); return 400; }
int32_t BuildAlertAssistJson(ApiDocument& doc, uint32_t, const PushEvent*, int32_t) { doc.Clear(); return 400; }
void BuildAlertAssistEvent(ApiDocument& doc, const PushEvent*) { doc.Clear(); }
int32_t BuildSystemJson(ApiDocument& doc, int32_t, uint32_t) { doc.Clear(); return 400; }
void BuildCodeNamesEvent(ApiDocument& doc, const PushEvent*) { doc.Clear(); }
int32_t HandleAppVersionRequest(ApiDocument* reply, const char*, const char*, int32_t) {
  if (reply != nullptr) reply->Clear();
  return 15030;
}
int32_t BuildAppVersionEvent(ApiDocument& doc, const PushEvent*) { doc.Clear(); return 400; }
int32_t HandleConfigRtuRequest(ApiDocument& reply, const char*, const char*, uint32_t*) { reply.Clear(); return 14010; }
int32_t HandleMessageTemplatesRequest(ApiDocument& reply, const char*) { reply.Clear(); return 0; }
