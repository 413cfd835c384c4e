// The system alarm, system log, voice and IP-server documents.
#pragma once

#include <cstdint>

#include "station/api/api_document.h"
#include "station/core/push_event.h"

// form 0 reply, 1 event; the event's number (-1 every alarm) and action select what is written.
int32_t BuildSystemAlarmJson(ApiDocument& doc, uint32_t slot, int32_t form, const PushEvent* event);
int32_t BuildSystemLogReply(ApiDocument& doc, uint32_t slot);
int32_t BuildVoiceReply(ApiDocument& doc, uint32_t slot);
// form 0 reply, 1 event.
int32_t BuildIpServersJson(ApiDocument& doc, uint32_t slot, int32_t form);
