// The per-field coding of the mass-notification protocol: URL coding of
// request values and the decoding of the name lists of replies. 8-bit text is
// Windows code page 1255 (a built-in table); non-ASCII characters travel as
// the codes of their UTF-8 bytes. Characters whose UTF-8 form has three bytes
// travel as three codes, and the bytes the code page leaves undefined as the
// character of the same number, so that every byte but the plus sign (which
// the lists use for a blank) comes back as it was sent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace massnotify {

// The characters coded only when asked for, and the fifteen always coded.
inline constexpr std::string_view kReservedChars = "$&+,./:;=?@-_!*()'";
inline constexpr std::string_view kUnsafeChars = " \"<>#{}|\\^~[]`&";

// A request value, URL-coded; encodeReserved also codes the reserved set
// (the library always passes 0).
std::string UrlEncodeField(std::string_view text, int encodeReserved = 0);
// A name list of a reply, decoded to code page 1255 text.
std::string DecodeListField(std::string_view text);

// Code page 1255 <-> Unicode, by the built-in table (undefined bytes map to
// the code point of the same number). Cp1255FromCodePoint gives -1 for a code
// point the table lacks.
uint32_t Cp1255ToCodePoint(uint8_t byte);
int Cp1255FromCodePoint(uint32_t codePoint);
// Whole texts (every code point of the table lies in the BMP); a character
// the code page lacks becomes '?'.
std::u16string Cp1255ToU16(std::string_view text);
std::string U16ToCp1255(std::u16string_view text);

}  // namespace massnotify
