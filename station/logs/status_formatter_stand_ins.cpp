/*
 * Provides two formatters that share one body, which records the formatter's name and, in mode 3,
 * appends one title cell and one value cell. The recorded names sit in a list guarded by a mutex
 * until they are taken, which empties it.
 */
#include "station/logs/status_formatter_stand_ins.h"

#include <mutex>

#include "platform/text.h"
#include "station/core/rtu_record.h"
#include "station/core/text_helpers.h"

namespace {

std::mutex& CallsMutex() {
  static std::mutex m;
  return m;
}
std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}

void AppendStatusColumn(const char* name, int32_t mode, const RtuRecord* rec, char16_t* text1, char16_t* text2) {
  {
    // The name is recorded before the mode and null checks, so calls that append nothing count
    // too. The inner block frees the lock before the text work.
    std::lock_guard hold(CallsMutex());
    Calls().emplace_back(name);
  }
  if (mode != 3 || rec == nullptr || text1 == nullptr || text2 == nullptr) return;
  SafeWcsCat(text1, u"Status\t", kStatusTextBytes);
  const std::u16string value =
      platform::Cp1252ToU16(platform::FieldText(rec->overallStatusText, sizeof rec->overallStatusText)) + u"\t";
  SafeWcsCat(text2, value.c_str(), kStatusTextBytes);
}

}  // namespace

// The macro turns the function's name into the recorded string, so the two cannot differ.
#define OSSARY_FORMATTER(name)                                                                                 \
  void name(HWND, int32_t mode, const RtuRecord* rec, char16_t*, char16_t* text1, char16_t* text2) { \
    AppendStatusColumn(#name, mode, rec, text1, text2);                                                        \
  }
OSSARY_FORMATTER(FormatNx400Status)
OSSARY_FORMATTER(FormatOrvalentStatus)
#undef OSSARY_FORMATTER

std::vector<std::string> TakeFormatterCalls() {
  std::lock_guard hold(CallsMutex());
  std::vector<std::string> taken = std::move(Calls());
  Calls().clear();
  return taken;
}
