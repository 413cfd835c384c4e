// The activate, activate-template / hot-key and poll request handlers, and
// the activation events. A handler returns the response code of its reply.
#pragma once

#include <cstdint>

#include "station/api/api_document.h"
#include "station/core/push_event.h"

int32_t HandleActivateRequest(ApiDocument& reply, const char* requestText, const char* sourceText);
// kind 1 template, 0 hot key.
int32_t HandleActivateTemplateRequest(ApiDocument& reply, const char* requestText, const char* sourceText,
                                      int32_t kind);
int32_t HandlePollRequest(ApiDocument& reply, const char* formText, const char* sourceText);
void BuildActivationEvent(ApiDocument& doc, const PushEvent* event);
void BuildTemplateActivationEvent(ApiDocument& doc, const PushEvent* event);

// Lets the remote orders this API posts hand it their event identifiers as
// they run (SetRemoteOrderHooks; program start-up).
void RegisterRemoteOrderHooks();
