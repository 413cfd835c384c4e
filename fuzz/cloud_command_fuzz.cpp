// The cloud link's command reader on any bytes: a message is no command, or
// a command of at most 255 bytes whose query text is "rtus=" and a value or
// a "number" value, never empty.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "station/integrations/cloud_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto command = cloud::ReadCloudCommand(reinterpret_cast<const char*>(data), size);
  if (!command) return 0;
  if (command->command.size() > 255) std::abort();
  if (command->query && command->query->empty()) std::abort();
  cloud::IsCloudTableCommand(command->command);
  return 0;
}
