// Text of the station: UTF-16 (char16_t) for the UI and stored wide text,
// Windows-1252 for 8-bit text in files, frames and records, UTF-8 for Qt,
// JSON and the file system. Conversions never go through the locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <initializer_list>
#include <type_traits>

namespace platform {

// Windows-1252 <-> UTF-16. Bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D, undefined in
// the code page, map to the same UTF-16 code unit (as Windows does). A code
// point that Windows-1252 cannot hold becomes '?'.
std::u16string Cp1252ToU16(std::string_view text);
std::string U16ToCp1252(std::u16string_view text);

// UTF-8 <-> UTF-16. Invalid input sequences and lone surrogates become U+FFFD.
std::u16string Utf8ToU16(std::string_view text);
std::string U16ToUtf8(std::u16string_view text);

// Windows-1252 <-> UTF-8, through UTF-16.
std::string Cp1252ToUtf8(std::string_view text);
std::string Utf8ToCp1252(std::string_view text);

// Length of a NUL-terminated UTF-16 text, at most maxUnits code units.
size_t U16Length(const char16_t* text, size_t maxUnits = SIZE_MAX);

// Bounded copies. dstBytes / dstSize is the whole destination buffer including
// the terminator; the result is always NUL-terminated when the buffer has room
// for one. Return the units copied (without the terminator); text that does
// not fit is cut.
size_t CopyU16(char16_t* dst, size_t dstBytes, std::u16string_view src);
size_t CopyA(char* dst, size_t dstSize, std::string_view src);
// Fixed-size 8-bit record field from a string: copies at most fieldSize-1 bytes,
// NUL-terminates, and leaves the bytes after the terminator as they were.
size_t CopyToField(char* field, size_t fieldSize, std::string_view src);
// The NUL-terminated text of a fixed-size 8-bit field (never reads past it).
std::string FieldText(const char* field, size_t fieldSize);
std::u16string FieldTextU16(const char16_t* field, size_t fieldUnits);

// One argument of the station's wide printf-style formats.
using FormatArg = std::variant<int64_t, uint64_t, double, const char16_t*, std::u16string_view,
                               const char*, std::string_view, char16_t>;

// Formats the station's wide printf-style formats:
//   %s   a UTF-16 text (char16_t*, std::u16string, std::u16string_view)
//   %S   an 8-bit Windows-1252 text (char*, std::string, std::string_view)
//   %d %i %u %x %X %o  integers (any of the integer types), with the length
//        modifiers h, hh, l, ll, I64 accepted; as with a 32-bit int, %u / %x of
//        a negative number in the 32-bit range print its 32-bit pattern unless
//        ll or I64 is given
//   %c   one UTF-16 code unit; %C one 8-bit character
//   %f %e %E %g %G  floating point (C locale: '.' is the decimal point)
//   %p   a number as 16 hex digits; %%  a percent sign
// with flags '-', '0', '+', ' ', '#', a width and a precision (also '*' for both).
// A precision on %s limits the characters read and printed. An unknown
// conversion (also %n) is copied to the output as written.
// A missing argument formats as empty text or 0; a mismatched type is converted
// where it can be (an integer for %s prints as a number) and never crashes.
std::u16string FormatU16(std::u16string_view format, std::initializer_list<FormatArg> args);

template <typename... Args>
std::u16string FormatW(std::u16string_view format, const Args&... args);

// The same into a fixed buffer of dstBytes bytes, cut to fit, always
// NUL-terminated; returns the units written (without the terminator).
template <typename... Args>
size_t FormatWTo(char16_t* dst, size_t dstBytes, std::u16string_view format, const Args&... args);

// Locale-free number parsing of decimal text (leading blanks skipped, parsing
// stops at the first character that does not belong); 0 when nothing parses.
int64_t ParseInt(std::string_view text);
int64_t ParseInt(std::u16string_view text);
double ParseDouble(std::string_view text);

// Case-insensitive compare of ASCII letters (other characters compared exactly).
bool EqualsNoCase(std::string_view a, std::string_view b);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);

// ---- implementation of the templates ----
namespace detail {
template <typename T>
FormatArg ToFormatArg(const T& v) {
  if constexpr (std::is_same_v<T, char16_t>) {
    return FormatArg(v);
  } else if constexpr (std::is_same_v<T, char>) {
    return FormatArg(static_cast<int64_t>(static_cast<unsigned char>(v)));
  } else if constexpr (std::is_same_v<T, bool>) {
    return FormatArg(static_cast<int64_t>(v));
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    return FormatArg(static_cast<int64_t>(v));
  } else if constexpr (std::is_integral_v<T>) {
    return FormatArg(static_cast<uint64_t>(v));
  } else if constexpr (std::is_enum_v<T>) {
    return FormatArg(static_cast<int64_t>(v));
  } else if constexpr (std::is_floating_point_v<T>) {
    return FormatArg(static_cast<double>(v));
  } else if constexpr (std::is_convertible_v<const T&, const char16_t*>) {
    return FormatArg(static_cast<const char16_t*>(v));
  } else if constexpr (std::is_convertible_v<const T&, std::u16string_view>) {
    return FormatArg(std::u16string_view(v));
  } else if constexpr (std::is_convertible_v<const T&, const char*>) {
    return FormatArg(static_cast<const char*>(v));
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return FormatArg(std::string_view(v));
  } else {
    static_assert(sizeof(T) == 0, "unsupported format argument type");
  }
}
}  // namespace detail

template <typename... Args>
std::u16string FormatW(std::u16string_view format, const Args&... args) {
  return FormatU16(format, {detail::ToFormatArg(args)...});
}

template <typename... Args>
size_t FormatWTo(char16_t* dst, size_t dstBytes, std::u16string_view format, const Args&... args) {
  return CopyU16(dst, dstBytes, FormatU16(format, {detail::ToFormatArg(args)...}));
}

}  // namespace platform
