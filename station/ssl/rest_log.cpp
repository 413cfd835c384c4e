/*
 * Appends REST traffic and errors to a log file named after the day, with the values of known
 * secret headers and fields replaced by a mask. WriteRestLog reads the logging mode from the main
 * ini on each call, passes the text through MaskRestLogText, and then under RestLock builds a time
 * prefix and writes both to the file. The masking is one left-to-right pass that treats header
 * lines first and name-value pairs after. Logging is best effort: when the file cannot be opened
 * or written, the entry or its remainder is dropped without a report.
 */
#include "station/ssl/rest_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"

// Held from taking the time to closing the file, so entries of different threads neither mix nor
// get out of time order.
platform::CriticalSection RestLock;

namespace {

constexpr std::string_view kMask = "***";
// Entries here and in kSecretWords must be lower case, because StartsWithNoCase lowers only the
// text it compares them with.
constexpr std::string_view kSecretHeaders[] = {"authorization", "proxy-authorization", "cookie", "set-cookie"};
constexpr std::string_view kSecretWords[] = {"password", "token"};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsNameChar(char c) {
  // Without the cast, a negative char would be an invalid argument to isalnum.
  const auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) != 0 || c == '_' || c == '-';
}

bool StartsWithNoCase(std::string_view text, size_t at, std::string_view word) {
  // Needs at <= text.size(); a larger value would wrap the unsigned subtraction and let the loop
  // read past the end.
  if (text.size() - at < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
  return true;
}

// The end of the line that starts at `at` (the CR or LF, or the text's end).
size_t LineEnd(std::string_view text, size_t at) {
  const size_t end = text.find_first_of("\r\n", at);
  return end == std::string_view::npos ? text.size() : end;
}

}  // namespace

// Position i is the next unread character, and each branch copies or masks something and moves it
// forward. For "password=abc&x=1" the name and "=" are copied up to 9, the value ends at the "&"
// at 12, and the result is "password=***&x=1".
std::string MaskRestLogText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  bool lineStart = true;
  while (i < text.size()) {
    // A secret header line: keep its name, the blanks after it and the
    // colon, mask the rest of the line.
    if (lineStart) {
      size_t at = i;
      while (at < text.size() && IsBlank(text[at])) ++at;
      bool masked = false;
      for (std::string_view header : kSecretHeaders) {
        if (!StartsWithNoCase(text, at, header)) continue;
        size_t colon = at + header.size();
        while (colon < text.size() && IsBlank(text[colon])) ++colon;
        // The colon must follow the name directly or after blanks, so "cookies: x" is not taken
        // for the cookie header.
        if (colon < text.size() && text[colon] == ':') {
          out.append(text.substr(i, colon + 1 - i));
          out += ' ';
          out += kMask;
          // Stops before the CR or LF, which the next turn copies and which marks the start of a
          // new line.
          i = LineEnd(text, at);
          masked = true;
          break;
        }
      }
      lineStart = false;
      // Needed because i may now equal the text's length, where reading text[i] below would be out
      // of range.
      if (masked) continue;
    }
    const char c = text[i];
    if (c == '\n' || c == '\r') {
      out += c;
      ++i;
      lineStart = true;
      continue;
    }
    // A name holding a secret word: "name" : value  or  name=value.
    bool word = false;
    // Tried at each position, so a word inside a longer name counts too: in "access_token" the
    // first seven characters are already copied when "token" matches.
    for (std::string_view secret : kSecretWords) word = word || StartsWithNoCase(text, i, secret);
    if (!word) {
      out += c;
      ++i;
      continue;
    }
    size_t nameEnd = i;
    while (nameEnd < text.size() && IsNameChar(text[nameEnd])) ++nameEnd;
    size_t at = nameEnd;
    if (at < text.size() && text[at] == '"') ++at;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    if (at < text.size() && (text[at] == ':' || text[at] == '=')) {
      // After "=" the value starts at once, whereas blanks after ":" are copied and skipped first.
      const bool form = text[at] == '=';
      ++at;
      while (!form && at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
      out.append(text.substr(i, at - i));
      size_t valueEnd = at;
      if (!form && at < text.size() && text[at] == '"') {
        valueEnd = at + 1;
        while (valueEnd < text.size() && text[valueEnd] != '"' && text[valueEnd] != '\r' && text[valueEnd] != '\n') {
          // Steps over an escaped character, so the \" in "a\"b" does not end the value; the
          // length check keeps a final backslash from running past the text.
          if (text[valueEnd] == '\\' && valueEnd + 1 < text.size()) ++valueEnd;
          ++valueEnd;
        }
        out += '"';
        out += kMask;
        // A value cut off before its closing quote gets none in the output either.
        if (valueEnd < text.size() && text[valueEnd] == '"') {
          out += '"';
          ++valueEnd;
        }
      } else {
        const char* stops = form ? "&\r\n \t" : ",}]\r\n \t";
        valueEnd = text.find_first_of(stops, at);
        if (valueEnd == std::string_view::npos) valueEnd = text.size();
        // An empty value stays empty: "password=&x=1" is copied unchanged.
        if (valueEnd > at) out += kMask;
      }
      i = valueEnd;
      continue;
    }
    // No separator follows, so the word is ordinary text; the rest of the name is copied in one
    // step.
    out.append(text.substr(i, nameEnd - i));
    i = nameEnd;
  }
  return out;
}

void WriteRestLog(const char* text, int32_t level, int32_t sourceLine, const char* sourceFile) {
  const std::string ini = MainIniPath();
  if (ini.empty() || LogFolder.empty()) return;
  const int mode = platform::GetIniInt("rest", "loggingMode", 0, ini.c_str());
  // Mode 2 logs all levels, mode 1 errors only, and other values, including the default 0,
  // nothing.
  if (mode != 2 && !(mode == 1 && level == kRestLogError)) return;
  const std::string masked = MaskRestLogText(text != nullptr ? text : "");

  platform::CriticalSectionLock lock(RestLock);
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char name[32];
  // Month, day and two-digit year: 7 March 2024 gives restAPI_030724.log. The remainders keep each
  // part to two digits.
  std::snprintf(name, sizeof name, "restAPI_%02u%02u%02u.log", now.wMonth % 100u, now.wDay % 100u,
                static_cast<unsigned>(now.wYear >= 2000 ? now.wYear - 2000 : now.wYear) % 100u);
  const std::string path = platform::JoinPath(LogFolder, name);
  // O_APPEND puts each write at the current end of the file, even when another process has added
  // to it.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
  if (fd < 0) return;
  char prefix[400];
  switch (level) {
    case kRestLogRx:
      std::snprintf(prefix, sizeof prefix, "\r\n[%02u:%02u:%02u RX] ", now.wHour, now.wMinute, now.wSecond);
      break;
    case kRestLogTx:
      std::snprintf(prefix, sizeof prefix, "\r\n[%02u:%02u:%02u TX] ", now.wHour, now.wMinute, now.wSecond);
      break;
    case kRestLogError:
      std::snprintf(prefix, sizeof prefix, "\r\n[%02u:%02u:%02u ERROR] [%s, %i] ", now.wHour, now.wMinute, now.wSecond,
                    sourceFile != nullptr ? sourceFile : "", static_cast<int>(sourceLine));
      break;
    default:
      std::snprintf(prefix, sizeof prefix, "\r\n[%02u:%02u:%02u] ", now.wHour, now.wMinute, now.wSecond);
      break;
  }
  std::string entry = prefix;
  entry += masked;
  size_t done = 0;
  // A write may take only part of the entry, so the loop goes on from the bytes already done.
  while (done < entry.size()) {
    const ssize_t n = ::write(fd, entry.data() + done, entry.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}
