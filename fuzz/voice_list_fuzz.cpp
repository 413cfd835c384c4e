// The Digital Voice dialog's list files (temp.dv of the data folder and the
// operator's *.dv files) on any bytes: the table holds at most its used
// slots, every path within its slot and free of line ends, the entries end
// at the first empty slot, and writing the table and reading it back gives
// the same table.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "station/audio/digital_voice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto table = NewVoiceFileTable();
  static auto again = NewVoiceFileTable();
  ParseVoiceFileList(std::string_view(reinterpret_cast<const char*>(data), size), *table);
  const uint32_t n = VoiceTableCount(*table);
  if (n > kVoiceTableUsed) std::abort();
  for (uint32_t i = 0; i < kVoiceTableSlots; ++i) {
    const char* path = table->paths[i];
    const size_t length = strnlen(path, kVoicePathBytes);
    if (length == kVoicePathBytes) std::abort();                      // unterminated
    if ((i < n) != (length > 0)) std::abort();                        // a gap, or an entry past the end
    if (std::memchr(path, '\r', length) != nullptr || std::memchr(path, '\n', length) != nullptr) std::abort();
  }
  const std::string text = VoiceFileListText(*table);
  ParseVoiceFileList(text, *again);
  if (std::memcmp(table.get(), again.get(), sizeof(VoiceFileTable)) != 0) std::abort();
  return 0;
}
