/*
 * Writes the files that give built-in texts recognisable replacements. One pass over the slots
 * builds both the identifier list and the table from identifier to text, so a slot has the same
 * identifier in each. The ini entry is written last, because a failed write ends the chain and the
 * ini must not name a table that was not written.
 */
#include "tests/support/marked_language.h"

#include <string_view>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/core/ui_strings.h"

namespace testing_support {
namespace {

// UTF-16LE with a byte-order mark, as strings.h and language files are.
std::string Utf16Le(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    // Low byte first: the letter L, U+004C, becomes 4C 00.
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

}  // namespace

std::u16string MarkedText(int slot) { return platform::Utf8ToU16("L" + std::to_string(slot)); }

bool WriteMarkedLanguage(const std::string& programFolder, const std::string& dataFolder) {
  std::u16string identifiers, language;
  for (int n = 0; n < kUiStringSlots; ++n) {
    const std::u16string id = platform::Utf8ToU16("u_s" + std::to_string(n));
    identifiers += id + u"\r\n";
    // A slot whose built-in text is empty keeps its identifier line but gets no entry here.
    if (u_strings[n][0] != 0) language += id + u"\t" + MarkedText(n) + u"\r\n";
  }
  const std::string file = platform::JoinPath(dataFolder, "marked.csv");
  return platform::WriteFileAtomic(platform::JoinPath(programFolder, "strings.h"), Utf16Le(identifiers)) &&
         platform::WriteFileAtomic(file, Utf16Le(language)) &&
         platform::WriteIniString("strings", "filename", file.c_str(),
                                  platform::ResolveDataPath(dataFolder, "varnett.ini"));
}

}  // namespace testing_support
