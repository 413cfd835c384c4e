/*
 * Reads the template name set for an input and notes the call in a journal instead of queueing a
 * message; an input without a template leaves no entry.
 */
#include "station/audio/input_template_message_stand_in.h"

#include <cstdio>
#include <string>

#include "platform/files.h"
#include "platform/ini.h"
#include "station/core/station_globals.h"
#include "station/core/stand_in_journal.h"

// Stand-in: the input options' template sender replaces this.
void SendInputTemplateMessage(int32_t number, const RtuRecord*, uint8_t input) {
  char section[16];
  // The number is padded to three digits, so unit 7 reads section "RTU 007".
  std::snprintf(section, sizeof section, "RTU %03d", number);
  const std::string key = "template" + std::to_string(input);
  char name[256];
  platform::GetIniString(section, key.c_str(), "", name, sizeof name,
                         platform::ResolveDataPath(DataFolder, "orvalent.ini"));
  if (name[0] == '\0') return;
  RecordStandInCall("SendInputTemplateMessage(" + std::to_string(number) + "," + std::to_string(input) + "," + name +
                    ")");
}
