// The layout file alertassist.rc on any bytes: ParseScreenLayout reads every
// screen kind's lines without reading outside the text, and a layout holds an
// identifier only when the file has a line that begins with the kind's.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "station/activation/alert_assist_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static ScreenLayout layout;
  for (const char16_t* name : {u"Fire 3ButtonScreen", u"Fire 24ButtonScreen", u"Fire 82ButtonScreen",
                               u"Wind", u"Main TextScreen", u"Staging", u"Summary", u"Nothing"}) {
    ParseScreenLayout(text, name, layout);
    const char* id = LayoutIdentifierOf(name);
    if (layout.identifier[sizeof layout.identifier - 1] != '\0') std::abort();
    if (layout.identifier[0] != '\0' && (id == nullptr || std::strcmp(layout.identifier, id) != 0)) std::abort();
    if (layout.identifier[0] != '\0' && text.find(id) == std::string_view::npos) std::abort();
  }
  return 0;
}
