// Line readers for the station's text files: UTF-16LE files with a byte-order
// mark (strings.h, unicode.c, language files and others) and 8-bit files.
// Each call reads one buffer's worth, ends the line at the first CR, LF or
// CR LF, and moves the file position back to just after that line end.
#include <sys/types.h>

#include <bit>
#include <cstdio>

#include "station/core/ui_strings.h"

static_assert(std::endian::native == std::endian::little, "UTF-16LE files are read as host code units");

namespace {

// Ends the line among the `count` characters read at byte offset `start` of
// the file and sets the file position just after its line end (after the
// characters read when there is none: the rest of a long line comes as the
// next line). False when the position cannot be set.
template <typename Char>
bool EndLine(std::FILE* file, off_t start, Char* buffer, size_t count) {
  size_t consumed = count;
  size_t length = count;
  for (size_t i = 0; i < count; ++i) {
    if (buffer[i] != Char('\r') && buffer[i] != Char('\n')) continue;
    length = i;
    consumed = i + 1;
    if (buffer[i] == Char('\r') && consumed < count && buffer[consumed] == Char('\n')) ++consumed;
    break;
  }
  buffer[length] = Char(0);
  return fseeko(file, start + static_cast<off_t>(consumed * sizeof(Char)), SEEK_SET) == 0;
}

}  // namespace

int ReadLineW(std::FILE* file, char16_t* buffer, size_t bufferBytes) {
  if (buffer == nullptr || file == nullptr || bufferBytes < sizeof(char16_t)) return 0;
  buffer[0] = u'\0';
  off_t start = ftello(file);
  if (start < 0) return 0;
  if (start == 0) {
    // The byte-order mark, whatever the two bytes hold.
    if (fseeko(file, 2, SEEK_SET) != 0) return 0;
    start = 2;
  }
  const size_t maxUnits = (bufferBytes - sizeof(char16_t)) / sizeof(char16_t);
  if (maxUnits == 0) return 0;
  const size_t got = std::fread(buffer, 1, maxUnits * sizeof(char16_t), file);
  if (got < sizeof(char16_t)) {
    buffer[0] = u'\0';  // end of text; a lone trailing byte is no character
    return 0;
  }
  // A stray odd byte at the end costs only itself, not the lines before it.
  return EndLine(file, start, buffer, got / sizeof(char16_t)) ? 1 : 0;
}

int ReadLineA(std::FILE* file, char* buffer, size_t bufferBytes) {
  if (buffer == nullptr || file == nullptr || bufferBytes < 1) return 0;
  buffer[0] = '\0';
  const off_t start = ftello(file);
  if (start < 0 || bufferBytes < 2) return 0;
  const size_t got = std::fread(buffer, 1, bufferBytes - 1, file);
  if (got == 0) {
    buffer[0] = '\0';
    return 0;
  }
  return EndLine(file, start, buffer, got) ? 1 : 0;
}
