// A language file that marks every text, for the tests of a language change:
// strings.h in the program folder names slot n "u_s<n>", and the language
// file (named in varnett.ini [strings] of the data folder) gives every slot
// that has a built-in text the text "L<n>". A window whose texts were renewed
// shows only marked texts.
#pragma once

#include <string>

namespace testing_support {

// "L<slot>", the marked text of a slot.
std::u16string MarkedText(int slot);
// Writes strings.h and marked.csv and names the file in varnett.ini; the
// caller then loads it (LoadStringFile) and restores the built-in texts
// afterwards (LoadDefaultStrings). False when a file cannot be written.
bool WriteMarkedLanguage(const std::string& programFolder, const std::string& dataFolder);

}  // namespace testing_support
