// Small text helpers every subsystem calls: conversions between 8-bit
// Windows-1252 text and UTF-16, appends that refuse to overflow, trimming and
// simple tests, IPv4 address text and a byte-wise line reader. Destination
// sizes are in bytes; a UTF-16 buffer of n bytes holds n / 2 code units.
// None keeps state; all may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// UTF-16 to 8-bit; a text that does not fit is cut. 0 (nothing written) when
// size is below 1, else 1.
int32_t WideToMb(const char16_t* text, char* dest, size_t size);
// 8-bit to UTF-16; a text that does not fit with its terminator in
// sizeBytes / 2 units gives the empty text (never cut). 0 (nothing written)
// when sizeBytes holds less than one unit, else 1.
int32_t MbToWide(const char* text, char16_t* dest, size_t sizeBytes);

// Append only when the result and its terminator use fewer bytes than the
// destination's size; 1 appended, 0 refused (destination unchanged).
int32_t SafeWcsCat(char16_t* dest, const char16_t* src, size_t sizeBytes);
int32_t SafeStrCat(char* dest, const char* src, size_t size);

// When the third-last character is a comma, cuts the text there and ends it
// with CR LF (the JSON builders end every element with ",\r\n").
void StripTrailingJsonComma(char16_t* text);
// The same on a text whose length the caller keeps; returns the new length.
size_t StripTrailingJsonComma(char16_t* text, size_t length);

// 1 when the text is not empty and holds only digits, '.' and '-'.
int32_t IsNumericText(const char* text);
// Cuts trailing white space in place; returns the first character that is
// not white space (white space as in the C locale).
char* TrimA(char* text);
char16_t* TrimW(char16_t* text);
// Removes every space character (tabs stay) in place.
void RemoveBlanks(char* text);
// The first match of pattern in text without regard to ASCII case, found in
// one scan that restarts only at the mismatching character; null when none.
// An empty pattern gives the text itself.
const char* StrFindNoCase(const char* text, const char* pattern);
// The part after the last path separator ('\\' or '/') that stands after the
// first character; the whole path when there is none.
const char* FileNamePart(const char* path);

// "%d.%d.%d.%d" of an IPv4 address, most significant byte first.
void IpToString(uint32_t address, char* dest, size_t size);
// 1 when the text has exactly four non-empty dot-separated parts, each
// beginning with a digit whose leading digits give 0..255 (empty parts are
// skipped, characters after the digits ignored); texts of 256 characters or
// more are not valid.
int32_t IsValidIpv4(const char* text);

// 1 when the path names an existing file (not a folder).
int32_t IsExistingFile(const char* path);

// Reads one line up to LF, a byte at a time, into buf (at most max bytes).
// The byte before the LF (the CR of CR LF) becomes the terminator; returns
// the bytes before it. -1 when the file ends before an LF, when the LF is the
// first byte, or when max bytes were stored without an LF (logged).
int32_t ReadLine(std::FILE* file, char* buf, int32_t max);
