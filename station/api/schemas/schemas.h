// The JSON Schema (draft 4) documents of the remote API: the bodies of the
// three activation requests and the replies of the GET requests. Each writer
// appends one whole document behind the text the UTF-16 buffer holds (a
// buffer of kApiDocumentBytes bytes, as SafeWcsCat bounds it). No writer
// reads station data or keeps state: any thread may call them at once.
//
// The Try forms return false when the document did not fit; the buffer then
// holds what it held before (no cut document), so that the caller answers
// with an error. The void forms are the Try forms with the result dropped.
// A selector counts only as zero against nonzero.
#pragma once

#include <cstdint>

// "activate": the body of POST activate.
void AppendActivateSchema(char16_t* buffer);
bool TryAppendActivateSchema(char16_t* buffer);
// Nonzero: "activatetemplate"; 0: "activatehotkey".
void AppendActivateTemplateSchema(char16_t* buffer, int32_t selector);
bool TryAppendActivateTemplateSchema(char16_t* buffer, int32_t selector);
// "System": the reply of GET system.
void AppendSystemSchema(char16_t* buffer);
bool TryAppendSystemSchema(char16_t* buffer);
// Nonzero: "templates" (GET activationtemplates); 0: "hotkeys".
void AppendTemplatesSchema(char16_t* buffer, int32_t selector);
bool TryAppendTemplatesSchema(char16_t* buffer, int32_t selector);
// "systemlog", "voice", "rtu", "systemalarm", "delta".
void AppendSystemLogSchema(char16_t* buffer);
bool TryAppendSystemLogSchema(char16_t* buffer);
void AppendVoiceSchema(char16_t* buffer);
bool TryAppendVoiceSchema(char16_t* buffer);
void AppendRtuSchema(char16_t* buffer);
bool TryAppendRtuSchema(char16_t* buffer);
void AppendSystemAlarmSchema(char16_t* buffer);
bool TryAppendSystemAlarmSchema(char16_t* buffer);
void AppendDeltaSchema(char16_t* buffer);
bool TryAppendDeltaSchema(char16_t* buffer);
// "last activation": 0 the totals only (GET lastactivation); nonzero with
// "rtudetails" (GET lastactivationrtu).
void AppendLastActivationSchema(char16_t* buffer, int32_t selector);
bool TryAppendLastActivationSchema(char16_t* buffer, int32_t selector);
// "ping": the envelope alone.
void AppendPingSchema(char16_t* buffer);
bool TryAppendPingSchema(char16_t* buffer);
