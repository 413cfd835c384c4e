// The RTU status documents and events, the last-activation documents, the
// status summary, and the ping and "get delta" replies. Each returns the
// HTTP status the REST server answers with where it has a result.
#pragma once

#include <cstdint>

#include "station/api/api_document.h"
#include "station/core/push_event.h"

// mode 0 event ("rtus=%d"), 1 request by virtual site numbers, 2 request by RTU numbers.
int32_t BuildRtuJson(ApiDocument& doc, const char* requestText, int32_t mode, uint32_t slot);
int32_t BuildResetRtusEvent(ApiDocument& doc, const PushEvent* event, uint32_t slot);
void BuildDeleteRtusEvent(ApiDocument& doc, const PushEvent* event);
// perRtu 0 "get lastactivation", 1 "get lastactivationrtu".
int32_t BuildLastActivationReply(ApiDocument& doc, int32_t perRtu);
void BuildLastActivationEvent(ApiDocument& doc);
void BuildStatusSummary(ApiDocument& doc, int32_t online);
int32_t BuildPingReply(ApiDocument& doc);
int32_t BuildDeltaReply(ApiDocument& doc, uint32_t slot);
