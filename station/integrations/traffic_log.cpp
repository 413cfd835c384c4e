/*
 * Writes trace entries to files in LogFolder and masks values in text. The two functions do not
 * call each other: an entry is written exactly as given, so masking has to come first.
 */
#include "station/integrations/traffic_log.h"

#include "platform/files.h"
#include "station/core/station_globals.h"

void AppendTrafficLog(const std::string& name, std::string_view entry) {
  if (LogFolder.empty()) return;
  const std::string path = LogFolder + "/" + name;
  // The size is tested before the append, so a file may pass the limit by its last entry.
  if (platform::FileSize(path) > kTrafficLogLimit) platform::CutFile(path, 0);
  platform::AppendOrCreate(path, entry.data(), entry.size());
}

std::string MaskTrafficValue(std::string_view text, std::string_view key, std::string_view ends) {
  const bool json = ends == kJsonStringEnd;
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (true) {
    // An empty key would match at the same place forever, so it ends the search and the text comes
    // back unchanged.
    const size_t found = key.empty() ? std::string_view::npos : text.find(key, at);
    if (found == std::string_view::npos) break;
    size_t end = found + key.size();
    out.append(text.substr(at, end - at));
    while (end < text.size() && ends.find(text[end]) == std::string_view::npos) {
      end += (json && text[end] == '\\' && end + 1 < text.size()) ? 2 : 1;  // an escaped character
    }
    out.append("*****");
    at = end;
  }
  out.append(text.substr(at));
  return out;
}
