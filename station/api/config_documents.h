// The configuration documents (hot keys, activation templates, alert assist,
// system, code names) and the update-information, RTU-configuration and
// message-template requests.
#pragma once

#include <cstdint>

#include "station/api/api_document.h"
#include "station/core/push_event.h"

// kind 1 templates, 0 hot keys.
int32_t BuildTemplatesJson(ApiDocument& doc, uint32_t slot, const PushEvent* event, int32_t kind);
int32_t BuildAlertAssistJson(ApiDocument& doc, uint32_t slot, const PushEvent* event, int32_t write);
void BuildAlertAssistEvent(ApiDocument& doc, const PushEvent* event);
// form 1 request, 0 event.
int32_t BuildSystemJson(ApiDocument& doc, int32_t form, uint32_t slot);
void BuildCodeNamesEvent(ApiDocument& doc, const PushEvent* event);

// reply may be null. flavour 1 IP-server software, 0 station software.
int32_t HandleAppVersionRequest(ApiDocument* reply, const char* requestText, const char* sourceText,
                                int32_t flavour);
int32_t BuildAppVersionEvent(ApiDocument& doc, const PushEvent* event);
// changedRtus, when given: 512 numbers followed by their count.
int32_t HandleConfigRtuRequest(ApiDocument& reply, const char* requestText, const char* sourceText,
                               uint32_t* changedRtus);
int32_t HandleMessageTemplatesRequest(ApiDocument& reply, const char* requestText);
