// The JSON Schema (draft 4) documents of the remote API's replies and
// requests. Each appends one document behind the text the UTF-16 buffer
// holds (a buffer of 5,000,000 units, appends bounded as SafeWcsCat does at
// 10,000,000 bytes). No result, no shared state: any thread.
#pragma once

#include <cstdint>

void AppendSystemSchema(char16_t* buffer);
// selector nonzero: activation templates; 0: hot keys.
void AppendTemplatesSchema(char16_t* buffer, int32_t selector);
void AppendSystemLogSchema(char16_t* buffer);
void AppendVoiceSchema(char16_t* buffer);
void AppendRtuSchema(char16_t* buffer);
void AppendSystemAlarmSchema(char16_t* buffer);
void AppendDeltaSchema(char16_t* buffer);
// selector nonzero: with "rtudetails" (lastactivationrtu).
void AppendLastActivationSchema(char16_t* buffer, int32_t selector);
void AppendPingSchema(char16_t* buffer);
void AppendActivateSchema(char16_t* buffer);
// selector nonzero: template; 0: hot key.
void AppendActivateTemplateSchema(char16_t* buffer, int32_t selector);
