// The software update's outside texts: a version text through the dotted
// version parser and the update rule, and an installer URL through the file
// name rule. A parsed version written back as four dotted parts reads as the
// same number; a file name is always a plain name (or the role's default) and
// never a path.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "station/api/software_update.h"
#include "station/integrations/software_update.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const uint32_t value = DottedVersionNumber(text);
  if (value != 0xFFFFFFFFu) {
    char dotted[20];
    std::snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", value >> 24, (value >> 16) & 0xFF, (value >> 8) & 0xFF,
                  value & 0xFF);
    if (DottedVersionNumber(dotted) != value) std::abort();
  }
  auto info = std::make_unique<UpdateInformation>();
  std::memset(info.get(), 0, sizeof *info);
  info->updateAvailable = size > 0 ? data[0] & 1 : 0;
  std::memcpy(info->version, data, size < sizeof info->version ? size : sizeof info->version);
  const bool offered = IsUpdateOffered(*info, size > 1 ? data[1] & 1 : 0, "16.2.0.7");
  if (offered && (info->updateAvailable == 0 || strnlen(info->version, sizeof info->version) < 7)) std::abort();

  const std::string name = software_update::InstallerFileName(text, "Varnett.msi");
  if (name != "Varnett.msi" && !software_update::IsPlainFileName(name)) std::abort();
  if (name.find('/') != std::string::npos || name.empty() || name[0] == '.' ||
      name.size() > software_update::kMaxFileName) {
    std::abort();
  }
  return 0;
}
