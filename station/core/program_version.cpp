/*
 * Hands out the build's version text, OSSARY_VERSION, to a caller's buffer and to the main ini
 * file, so both places carry the same string.
 */
#include "station/core/program_version.h"

#include "platform/files.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/core/station_globals.h"

#ifndef OSSARY_VERSION
#define OSSARY_VERSION "0.0.0"
#endif

void GetOwnFileVersion(char* dest, size_t size) {
  if (size == 0) return;
  platform::CopyA(dest, size, OSSARY_VERSION);
}

void WriteVersionSetting() {
  platform::WriteIniString("system", "Version", OSSARY_VERSION, platform::ResolveDataPath(DataFolder, "varnett.ini"));
}
