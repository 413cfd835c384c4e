#include "station/api/rtu_documents.h"

// Stand-in: the RTU status documents (fix/apidocs) replace this file; until
// then each answers an empty error reply.
int32_t BuildRtuJson(ApiDocument& doc, const char*, int32_t, uint32_t) { doc.Clear(); return 400; }
int32_t BuildResetRtusEvent(ApiDocument& doc, const PushEvent*, uint32_t) { doc.Clear(); return 400; }
void BuildDeleteRtusEvent(ApiDocument& doc, const PushEvent*) { doc.Clear(); }
int32_t BuildLastActivationReply(ApiDocument& doc, int32_t) { doc.Clear(); return 400; }
void BuildLastActivationEvent(ApiDocument& doc) { doc.Clear(); }
void BuildStatusSummary(ApiDocument&, int32_t) {}
int32_t BuildPingReply(ApiDocument& doc) { doc.Clear(); return 0; }
int32_t BuildDeltaReply(ApiDocument& doc, uint32_t) { doc.Clear(); return 400; }
