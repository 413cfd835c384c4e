/*
 * Keeps two parallel arrays of atomic function pointers, one for plain formatters and one for
 * their sourced forms, indexed by slot. Registration writes both arrays, and lookups load one
 * entry without a lock.
 */
#include "station/logs/status_formatter_table.h"

#include <atomic>

namespace {

constexpr size_t kSlots = static_cast<size_t>(StatusFormatterSlot::kCount);

// Constant-initialised, so it is empty before any code runs.
std::atomic<StatusFormatter> g_table[kSlots] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};
std::atomic<SourcedStatusFormatter> g_sourced[kSlots] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};
// Moving one of these enumerators stops the build here instead of silently shifting its slot.
static_assert(static_cast<size_t>(StatusFormatterSlot::kOrvalent) == 5 &&
              static_cast<size_t>(StatusFormatterSlot::kNx400) == 6 &&
              static_cast<size_t>(StatusFormatterSlot::kNxbru) == 7);

}  // namespace

void RegisterStatusFormatter(StatusFormatterSlot slot, StatusFormatter formatter, SourcedStatusFormatter sourced) {
  const auto index = static_cast<size_t>(slot);
  // An index past the table, kCount included, is ignored, and the lookups answer it with null.
  if (index >= kSlots) return;
  g_sourced[index].store(nullptr);  // never a sourced form of another formatter
  // Each store is atomic but the three together are not: a reader may briefly find the new
  // formatter with no sourced form.
  g_table[index].store(formatter);
  g_sourced[index].store(sourced);
}

StatusFormatter RegisteredStatusFormatter(StatusFormatterSlot slot) {
  const auto index = static_cast<size_t>(slot);
  return index < kSlots ? g_table[index].load() : nullptr;
}

SourcedStatusFormatter RegisteredSourcedStatusFormatter(StatusFormatterSlot slot) {
  const auto index = static_cast<size_t>(slot);
  return index < kSlots ? g_sourced[index].load() : nullptr;
}

void ResetStatusFormatterTable() {
  for (size_t i = 0; i < kSlots; ++i) {
    g_sourced[i].store(nullptr);
    g_table[i].store(nullptr);
  }
}
