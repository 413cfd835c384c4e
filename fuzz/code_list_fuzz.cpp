// The activation-code editor's command-list rebuild on a staged section of any
// keys and values (lines "key=value" of the input, UTF-8): a function's list
// never holds more than 20 commands nor more slots than the last command can
// reach from below 20, every item carries a code (a stored step is stored
// again) and a text, and storing the list as the editor does and rebuilding it
// gives the same list.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text.h"
#include "station/core/ui_strings.h"
#include "station/rtuconfig/code_editor.h"

namespace {

using Entries = std::vector<std::pair<std::u16string, std::u16string>>;

Entries ParseLines(std::string_view bytes) {
  Entries out;
  while (!bytes.empty()) {
    const size_t end = bytes.find('\n');
    const std::string_view line = bytes.substr(0, end);
    bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    out.emplace_back(platform::Utf8ToU16(line.substr(0, eq)), platform::Utf8ToU16(line.substr(eq + 1)));
  }
  return out;
}

// The steps of a list as the editor stores them.
Entries Stored(const std::vector<SelectedCommand>& list, size_t function) {
  Entries out;
  size_t step = 0;
  for (const SelectedCommand& c : list) {
    if (c.code < 0) continue;
    ++step;
    out.emplace_back(platform::FormatW(u"Code%02d_Opcode%02d", static_cast<unsigned>(function), static_cast<unsigned>(step)),
                     platform::FormatW(u"%02d", c.code));
    out.emplace_back(platform::FormatW(u"Code%02d_String%02d", static_cast<unsigned>(function), static_cast<unsigned>(step)),
                     c.text);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool loaded = [] {
    LoadDefaultStrings();
    return true;
  }();
  (void)loaded;
  if (size == 0) return 0;
  const size_t function = 1 + data[0] % 200;
  StagedSection staged;
  staged.Assign(u"RTU 001", ParseLines(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1)));
  const std::vector<SelectedCommand> list = RebuildCommandList(staged, function);
  if (list.size() > 20) std::abort();
  if (!list.empty() && ProgramSlots(list) > 19 + 5) std::abort();
  for (const SelectedCommand& c : list) {
    if (c.code < 0 || c.text.empty()) std::abort();
  }
  StagedSection again;
  again.Assign(u"RTU 001", Stored(list, function));
  const std::vector<SelectedCommand> rebuilt = RebuildCommandList(again, function);
  if (rebuilt != list) std::abort();
  return 0;
}
