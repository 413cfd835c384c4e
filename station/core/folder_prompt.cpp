/*
 * Asks the operator for a folder and copies the choice to the caller's buffer, which stays
 * untouched whenever the result is 0.
 */
#include "station/core/folder_prompt.h"

#include <cstring>
#include <string>

#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/core/station_globals.h"

namespace {
constexpr size_t kPathBuffer = 260;
}

int32_t BrowseForFolder(const char* title, char* path) {
  std::string chosen;
  if (!platform::ChooseFolder(MainWindow, platform::Cp1252ToU16(title != nullptr ? title : ""), chosen)) return 0;
  // The terminator needs a byte too: 259 characters fit, 260 do not.
  if (chosen.empty() || chosen.size() >= kPathBuffer) return 0;
  std::memcpy(path, chosen.c_str(), chosen.size() + 1);
  return 1;
}
