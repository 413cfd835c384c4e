/*
 * Gives each schema writer the same result, the empty JSON object {} appended behind the text
 * already in the buffer. All of them go through one helper, and the three that take a selector
 * leave it unnamed because it does not change the output.
 */
#include "station/api/schemas/schema_writers.h"

#include "station/core/text_helpers.h"

// Stand-in: the schema documents replace this file; until then each writer
// appends an empty object.
namespace {
// The number is the limit SafeWcsCat works to, so the buffer passed in must be at least that
// large.
void AppendEmptyObject(char16_t* buffer) { SafeWcsCat(buffer, u"{}", 10'000'000); }
}  // namespace

void AppendSystemSchema(char16_t* buffer) { AppendEmptyObject(buffer); }
void AppendTemplatesSchema(char16_t* buffer, int32_t) { AppendEmptyObject(buffer); }
void AppendSystemLogSchema(char16_t* buffer) { AppendEmptyObject(buffer); }
void AppendVoiceSchema(char16_t* buffer) { AppendEmptyObject(buffer); }
void AppendRtuSchema(char16_t* buffer) { AppendEmptyObject(buffer); }
void AppendSystemAlarmSchema(char16_t* buffer) { AppendEmptyObject(buffer); }
void AppendDeltaSchema(char16_t* buffer) { AppendEmptyObject(buffer); }
void AppendLastActivationSchema(char16_t* buffer, int32_t) { AppendEmptyObject(buffer); }
void AppendPingSchema(char16_t* buffer) { AppendEmptyObject(buffer); }
void AppendActivateSchema(char16_t* buffer) { AppendEmptyObject(buffer); }
void AppendActivateTemplateSchema(char16_t* buffer, int32_t) { AppendEmptyObject(buffer); }
