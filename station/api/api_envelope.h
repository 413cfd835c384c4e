// What every remote-API reply shares: the response codes and their texts,
// the status block, the station block and the error reply (the envelope:
// "request", "status", "varnett", then the document's own members).
#pragma once

#include <cstdint>
#include <string_view>

#include "station/api/api_document.h"

// The text of a response code ("invalid request" for 400, ...); empty for 0
// and for a code without a text.
std::u16string_view ApiResponseText(uint32_t code);

// "status":{ message, responsecode (%05d), eventID, description, source,
// "invaliddata":{"rtu":[ one "%d" per number of invalidRtus up to its first
// 0, at most 512 ]} },  invalidRtus and eventId may be null.
bool AppendStatusBlock(ApiDocument& doc, uint32_t code, std::u16string_view source, const uint32_t* invalidRtus,
                       const char* eventId);
// "varnett":{ messagetype (left out when empty), version, unitid, unitname,
// ossaryid, latitude, longitude },  from varnett.ini and the settings record
// in use (ActiveSettings, read under ActiveSettingsLock).
bool AppendStationBlock(ApiDocument& doc, std::u16string_view messageType);
// Replaces what the document holds with a whole error reply: "request" (the
// widened name), the status block with code and source "Varnett: REST API".
void BuildErrorReply(ApiDocument& doc, const char* requestName, uint32_t code);
