/*
 * Empties the document it is given and reports a fixed refusal, without using any other argument.
 * The three request handlers return 12000, 11000 and 13000, and the four builders with a result
 * return 400. The two activation event builders return nothing, so the cleared document is all
 * their caller gets.
 */
#include "station/api/activation_requests.h"
#include "station/api/status_documents.h"

// Stand-in: the request handlers and status documents (fix/apireq) replace
// this file; until then each refuses.
int32_t HandleActivateRequest(ApiDocument& reply, const char*, const char*) { reply.Clear(); return 12000; }
int32_t HandleActivateTemplateRequest(ApiDocument& reply, const char*, const char*, int32_t) {
  reply.Clear();
  return 11000;
}
int32_t HandlePollRequest(ApiDocument& reply, const char*, const char*) { reply.Clear(); return 13000; }
void BuildActivationEvent(ApiDocument& doc, const PushEvent*) { doc.Clear(); }
void BuildTemplateActivationEvent(ApiDocument& doc, const PushEvent*) { doc.Clear(); }
int32_t BuildSystemAlarmJson(ApiDocument& doc, uint32_t, int32_t, const PushEvent*) { doc.Clear(); return 400; }
int32_t BuildSystemLogReply(ApiDocument& doc, uint32_t) { doc.Clear(); return 400; }
int32_t BuildVoiceReply(ApiDocument& doc, uint32_t) { doc.Clear(); return 400; }
int32_t BuildIpServersJson(ApiDocument& doc, uint32_t, int32_t) { doc.Clear(); return 400; }
