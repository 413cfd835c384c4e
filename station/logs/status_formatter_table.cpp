#include "station/logs/status_formatter_table.h"

#include <atomic>

namespace {

constexpr size_t kSlots = static_cast<size_t>(StatusFormatterSlot::kCount);

// Constant-initialised, so it is empty before any code runs.
std::atomic<StatusFormatter> g_table[kSlots] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};
static_assert(static_cast<size_t>(StatusFormatterSlot::kOrvalent) == 5 &&
              static_cast<size_t>(StatusFormatterSlot::kNx400) == 6 &&
              static_cast<size_t>(StatusFormatterSlot::kNxbru) == 7);

}  // namespace

void RegisterStatusFormatter(StatusFormatterSlot slot, StatusFormatter formatter) {
  const auto index = static_cast<size_t>(slot);
  if (index < kSlots) g_table[index].store(formatter);
}

StatusFormatter RegisteredStatusFormatter(StatusFormatterSlot slot) {
  const auto index = static_cast<size_t>(slot);
  return index < kSlots ? g_table[index].load() : nullptr;
}

void ResetStatusFormatterTable() {
  for (size_t i = 0; i < kSlots; ++i) g_table[i].store(nullptr);
}
