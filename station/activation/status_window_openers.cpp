/*
 * Keeps one opener per RTU family in a table indexed by the family's number, and opens windows
 * through it. An opener has to be set before the open call that needs it.
 */
#include "station/activation/status_window_openers.h"

#include <array>
#include <string>

#include "station/core/error_log.h"

namespace {

// Sized by kCount, which must therefore stay above each real family's number. All entries start
// null.
std::array<StatusWindowOpener, static_cast<size_t>(StatusFamily::kCount)> g_openers{};

}  // namespace

void SetFamilyStatusWindowOpener(StatusFamily family, StatusWindowOpener opener) {
  const size_t i = static_cast<size_t>(family);
  if (i < g_openers.size()) g_openers[i] = opener;
}

StatusWindowOpener FamilyStatusWindowOpener(StatusFamily family) {
  // A number outside the table reads as a family without an opener.
  const size_t i = static_cast<size_t>(family);
  return i < g_openers.size() ? g_openers[i] : nullptr;
}

void ClearFamilyStatusWindowOpeners() { g_openers.fill(nullptr); }

int32_t OpenFamilyStatusWindow(StatusFamily family, HWND parent) {
  const StatusWindowOpener opener = FamilyStatusWindowOpener(family);
  if (opener == nullptr) {
    const std::string text = "No status window for family " + std::to_string(static_cast<uint32_t>(family));
    LOG_ERROR(text.c_str());
    return 0;
  }
  return opener(parent);
}
