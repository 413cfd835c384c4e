/*
 * Holds the rules of the link that need no connection: command names and reply codes, the
 * credential's form, the traffic log and the choice of files that may be shared. Apart from the
 * log the functions work on their arguments alone and can be called in any order. The reply code
 * of a command depends on the name table, so a new command needs its name there first. Log entries
 * go through one mutex, because they share a file.
 */
#include "station/network/link_protocol.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/clock.h"
#include "platform/files.h"
#include "station/core/station_globals.h"

char LinkErrorText[100];

// Null marks a number that is not a command, such as 12, and callers must check for it before
// using the text.
const char* LinkCommandName(int32_t command) {
  switch (command) {
    case 0: return "Reading All RTU Records";
    case 1: return "Get Base";
    case 2: return "Send Base";
    case 3: return "Send RTU";
    case 4: return "Get Updated RTU";
    case 5: return "Get Mapping";
    case 6: return "Poll";
    case 7: return "Activate";
    case 8: return "Program";
    case 9: return "Action Ctl";
    case 10: return "Clear Counters";
    case 11: return "Get Upated Base";
    case 13: return "Get Alarm";
    case 14: return "Get Updated Alarm";
    case 15: return "Get History";
    case 16: return "Ack Single";
    case 17: return "Ack All";
    case 18: return "Get Users";
    case 19: return "Activate Hotkey";
    case 20: return "Cancel Poll";
    case 44: return "Get Voice";
    case 46: return "Get File";
    case 48: return "Log In";
    case 50: return "Log Out";
    case 52: return "Get Activation Time";
    case 54: return "Poll All";
    case 56: return "Send File";
    case 58: return "Send";
    case 60: return "Action Ctl";
    case 62: return "Get Delta";
    case 67: return "Get Statusbar";
    case 69: return "get NQ";
    case 71: return "VRNTIP_SERVER";
    case 73: return "GET_VRNTIP_CONNECTION";
    case 75: return "VRNTIP_SERVER";
    case 77: return "VRNTIP_SENDSL";
    case 79: return "VRNTIP_RECONNECT";
    case 81: return "VRNTIP_ACKSL";
    default: return nullptr;
  }
}

// The offset changes along the number range: 11 gives 32, 13 gives 33 and 62 gives 63. A number
// without a name gives -1.
int32_t LinkReplyCode(int32_t command) {
  if (LinkCommandName(command) == nullptr) return -1;
  if (command <= 11) return command + 21;
  if (command <= 20) return command + 20;
  return command + 1;
}

// Swaps the halves of each ASCII byte, so 'a', 0x61, becomes 0x16. At most 19 characters are used,
// which leaves the last byte zero as an end mark.
void EncodeLinkCredential(const char* password, uint8_t credential[20]) {
  std::memset(credential, 0, 20);
  if (password == nullptr) return;
  for (int i = 0; i < 19 && password[i] != '\0'; ++i) {
    const int c = static_cast<signed char>(password[i]);
    credential[i] = static_cast<uint8_t>((c << 4) | (c >> 4));
  }
}

// Stops at the first zero byte. A credential with none fills 20 characters, hence the 21st for the
// closing zero.
void DecodeLinkCredential(const uint8_t credential[20], char out[21]) {
  int i = 0;
  for (; i < 20 && credential[i] != 0; ++i) {
    const uint8_t c = credential[i];
    out[i] = static_cast<char>(static_cast<uint8_t>((c << 4) | (c >> 4)));
  }
  out[i] = '\0';
}

namespace {

std::mutex g_trafficMutex;

// Folds only the letters A to Z; other bytes must be equal.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

constexpr std::string_view kSharedFiles[] = {
    "voice.txt",       "alarms.dat",      "zone.dat",        "hotkey.dat",       "ActivationMenu.ini",
    "alertassist.ini", "varnett.ini",     "u2008",           "tts.txt",          "orvalent.ini",
    "rtu.ini",         "rtu_config.ini",  "templates.dat",   "SystemAlarm.dat",  "SystemAlarmStatus.dat",
    "update.dat",      "sound.ini",
};

}  // namespace

// The text need not end with a zero, since its length is given.
void LogLinkTraffic(const char* text, size_t length) {
  const std::string path = LogFolder + "/varnettgate.log";
  SYSTEMTIME t{};
  GetLocalTime(&t);
  char head[40];
  std::snprintf(head, sizeof head, "\r\n[%02u/%02u/%02u  %02u:%02u:%02u] ", t.wMonth, t.wDay, t.wYear % 100u, t.wHour,
                t.wMinute, t.wSecond);
  std::string entry(head);
  entry.append(text, length);
  // Held over the size check, the cut and the append, so two threads cannot interleave these
  // steps.
  std::lock_guard<std::mutex> hold(g_trafficMutex);
  // Checked before the append, so the file can pass the limit by one entry until the next call
  // empties it.
  if (platform::FileSize(path) > kLinkTrafficLogLimit) platform::CutFile(path, 0);
  platform::AppendOrCreate(path, entry.data(), entry.size());
}

// Accepts a single name inside a folder: no separators, drive colon, control characters or \"..\"
// anywhere, so \"a..b\" is refused too.
bool IsPlainLinkFileName(std::string_view name) {
  if (name.empty() || name.size() > kLinkFileNameMax || name == "." || name == "..") return false;
  for (const char c : name) {
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return name.find("..") == std::string_view::npos;
}

// The plain-name check comes first because the suffix rules below would accept \"../x.cvnc\".
bool IsSharedLinkFile(std::string_view name, const BaseRecord& base) {
  if (!IsPlainLinkFileName(name)) return false;
  for (const std::string_view shared : kSharedFiles) {
    if (EqualNoCase(name, shared)) return true;
  }
  if (name.size() > 5 && EqualNoCase(name.substr(name.size() - 5), ".cvnc")) return true;
  if (name.size() > 4 && EqualNoCase(name.substr(name.size() - 4), ".bmp")) {
    // A picture is shared only if the base record names its map: \"North.BMP\" passes for a map
    // called \"north\".
    const std::string_view stem = name.substr(0, name.size() - 4);
    for (const auto& map : base.mapNames) {
      // strnlen keeps the read inside the field when a name fills it without a closing zero.
      const std::string_view mapName(map, strnlen(map, sizeof map));
      if (!mapName.empty() && EqualNoCase(stem, mapName)) return true;
    }
  }
  return false;
}
