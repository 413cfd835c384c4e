/*
 * Converts RTU numbers by formatting them as text, asking the site number mapping, and parsing its
 * answer.
 */
#include "station/activation/site_numbers.h"

#include <cstdio>

#include "platform/text.h"
#include "station/core/site_mapping.h"

namespace {
// Zero and negative results both become 0, the callers' value for "no such RTU".
uint32_t PositiveNumber(const char* text) {
  const int64_t n = platform::ParseInt(text);
  return n > 0 ? static_cast<uint32_t>(n) : 0;
}
}  // namespace

uint32_t VirtualSiteNumberOf(uint32_t actual) {
  char actualText[16];
  std::snprintf(actualText, sizeof actualText, "%03u", actual);
  // Room for three digits and the terminator, zeroed beforehand.
  char virtualText[4] = {};
  GetVirtualSiteNumber(actualText, virtualText);
  return PositiveNumber(virtualText);
}

uint32_t ActualSiteNumberOf(uint32_t virtualNumber) {
  char virtualText[16];  // rewritten in place as "%03u"
  std::snprintf(virtualText, sizeof virtualText, "%03u", virtualNumber);
  char actual[4] = {};
  GetActualSiteNumber(actual, virtualText);
  return PositiveNumber(actual);
}
