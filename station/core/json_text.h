// The JSON string form of a UTF-16 text, shared by the status formatters and
// the remote API's documents.
#pragma once

#include <string>
#include <string_view>

// The text without its quotes: quotation mark, reverse solidus and the
// control characters (U+0000..U+001F and U+007F) escaped as RFC 8259 has them
// (\" \\ \b \f \n \r \t, else \u00xx); a lone surrogate becomes U+FFFD, so
// that the text converts to UTF-8. Nothing else changes.
std::u16string JsonEscape(std::u16string_view text);
