/*
 * Builds the error line for a missing service and remembers the names already logged under a
 * mutex.
 */
#include "station/core/missing_service.h"

#include <mutex>
#include <set>
#include <string>

#include "station/core/error_log.h"

void LogMissingService(const char* name) {
  static std::mutex mutex;
  // Never deleted, so calls during program exit still find it.
  static auto* logged = new std::set<std::string>();
  const std::string key = name != nullptr ? name : "";
  {
    std::lock_guard lock(mutex);
    if (!logged->insert(key).second) return;
  }
  const std::string text = "service not in this program: " + key;
  LogError(text.c_str(), __LINE__, __FILE_NAME__);
}
