#include "station/controllers/voice_siren_status.h"

#include <string>

#include "platform/text.h"
#include "station/controllers/status_format.h"

namespace {
constexpr const char* kModule = "statusyd";
}  // namespace

uint32_t VoiceSirenAmplifierCount(const char* reportedType, int64_t amp1, int64_t amp2) {
  (void)reportedType;
  (void)amp1;
  (void)amp2;
  return 0;
}

void FormatDunmericStatus(HWND window, int32_t mode, const RtuRecord* rec, char16_t* json, char16_t* text1,
                          char16_t* text2) {
  if (rec == nullptr) return;
  StatusFormatCall call(window, mode, rec, json, text1, text2, kModule);
  call.HeadBlocks();
}
