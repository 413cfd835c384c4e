#include <string>

#include "station/activation/activation_templates.h"
#include "station/link/stand_in_journal.h"

// Stand-in: the activation templates replace this: records the call and finds nothing.
uint32_t ActivateTemplate(const char16_t* name, uint32_t index, uint32_t flags) {
  std::string text;
  if (name != nullptr) {
    for (const char16_t* p = name; *p != 0; ++p) text += *p < 0x80 ? static_cast<char>(*p) : '?';
  }
  RecordStandInCall("ActivateTemplate(" + text + "," + std::to_string(index) + "," + std::to_string(flags) + ")");
  return 0;
}
