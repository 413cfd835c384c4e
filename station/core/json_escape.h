// The one JSON string escape of the station's documents (status members of
// the families, remote-API documents).
#pragma once

#include <string>
#include <string_view>

// A text as the inside of a JSON string: quotation mark, reverse solidus and
// every control character escaped (\" \\ \b \f \n \r \t, else \u00XX, DEL
// as \u007f); a lone surrogate, which has no UTF-8 form, becomes U+FFFD.
// Nothing else changes.
std::u16string JsonEscape(std::u16string_view text);
// The same appended to out, so that a line of several pieces is one text.
void AppendJsonEscaped(std::u16string& out, std::u16string_view text);
