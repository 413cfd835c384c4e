#include "station/api/api_text.h"

#include <charconv>

#include "platform/clock.h"
#include "platform/text.h"
#include "station/api/api_envelope.h"
#include "station/api/api_state.h"
#include "station/core/error_log.h"
#include "station/core/ui_strings.h"
#include "station/logs/system_log.h"

bool DigitsOnly(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::optional<uint32_t> DigitsValue(std::string_view text) {
  if (!DigitsOnly(text)) return std::nullopt;
  uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::u16string PostDateText() {
  SYSTEMTIME t{};
  GetSystemTime(&t);
  return platform::FormatW(u"%04d-%02d-%02dT%02d:%02d:%02d:%03dZ", int(t.wYear), int(t.wMonth), int(t.wDay),
                           int(t.wHour), int(t.wMinute), int(t.wSecond), int(t.wMilliseconds));
}

void WriteApiLogLine(const std::u16string& text) {
  platform::CriticalSectionLock lock(ApiLock);
  WriteSystemLog(0, 0, text.c_str());
}

std::u16string UiText(int slot) { return slot >= 0 && slot < kUiStringSlots ? u_strings[slot] : u""; }

bool FinishOrFail(ApiDocument& doc, const char* requestName) {
  if (!doc.refused()) return true;
  LogError((std::string("document too large: ") + requestName).c_str(), __LINE__, "api");
  BuildErrorReply(doc, requestName, 1001);
  return false;
}
