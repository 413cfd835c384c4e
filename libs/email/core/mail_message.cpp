/*
 * Turns a mail's fields into header text and reads such text back. BuildMail runs virtual steps
 * over the shared Header and Body strings: clear the header, write the fields, close it with an
 * empty line, end the body's last line. ParseHeaderFields works on a Header that is already filled
 * and hands the To and Cc text to AddRecipientList, which appends to the same Recipients list that
 * WriteHeaderFields writes out. RestoreLoneDots stands apart and changes Body alone.
 */
#include "libs/email/core/mail_message.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

#include "platform/clock.h"

// A null argument is stored as an empty string; nothing is checked, duplicates included.
bool CMailMessage::AddRecipient(const char* address, const char* displayName) {
  Recipients.push_back({address != nullptr ? address : "", displayName != nullptr ? displayName : ""});
  return true;
}

bool CMailMessage::AddRecipientList(const char* list) {
  if (list == nullptr) return false;
  // Entries are read in place and each recipient is made once, in the room
  // reserved for all of them.
  const std::string_view text = list;
  // One more than the separators: "a@x;b@y" has one ";" and two entries. An empty list still
  // counts as one and adds a recipient with empty address and name, as does a ";" at the end.
  size_t entries = 1;
  for (const char* p = text.data(), *last = p + text.size();
       (p = static_cast<const char*>(std::memchr(p, ';', static_cast<size_t>(last - p)))) != nullptr; ++p)
    ++entries;
  Recipients.reserve(Recipients.size() + entries);
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(';', start);
    const std::string_view entry = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    const size_t open = entry.find('<');
    if (open == std::string_view::npos) {
      Recipients.push_back({std::string(entry), std::string()});
    } else {
      // The first ">" of the entry decides, so one standing before the "<" fails too. In "Ann
      // <a@x>" open is 4 and close is 8, which gives the address "a@x" and the name "Ann " with
      // its blank kept.
      const size_t close = entry.find('>');
      if (close == std::string_view::npos || close < open) return false;
      Recipients.push_back({std::string(entry.substr(open + 1, close - open - 1)), std::string(entry.substr(0, open))});
    }
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

bool CMailMessage::GetRecipient(int index, std::string& address, std::string& displayName) const {
  if (index < 0 || index >= GetRecipientCount()) return false;
  address = Recipients[static_cast<size_t>(index)].Address;
  displayName = Recipients[static_cast<size_t>(index)].DisplayName;
  return true;
}

// Clearing first lets a mail be built again without doubling its header, and the empty line has to
// follow the last field because it ends the header.
void CMailMessage::BuildMail() {
  StartHeader();
  WriteHeaderFields();
  EndHeader();
  FinishBody();
}

void CMailMessage::StartHeader() { Header.clear(); }

void CMailMessage::AppendHeaderLine(const std::string& text) { Header += text + "\r\n"; }

void CMailMessage::EndHeader() { Header += "\r\n"; }

void CMailMessage::WriteHeaderFields() {
  AppendHeaderLine("From: " + From);
  // 4 is "To: " and the 3 per recipient covers "<", ">" and a comma. The first has no comma, so
  // the estimate is one too high: "To: Ann<a@x>" has 12 characters and 13 are reserved.
  size_t length = 4;
  for (const CRecipient& r : Recipients) length += r.DisplayName.size() + r.Address.size() + 3;
  std::string to;
  to.reserve(length);
  to += "To: ";
  for (size_t i = 0; i < Recipients.size(); ++i) {
    if (i > 0) to += ',';
    to += Recipients[i].DisplayName;
    to += '<';
    to += Recipients[i].Address;
    to += '>';
  }
  AppendHeaderLine(to);
  // One clock reading serves both, so Timestamp and the Date line agree.
  Timestamp = UnixTimeNow();
  AppendHeaderLine("Date: " + FormatMailDate(Timestamp));
  AppendHeaderLine("Subject: " + Subject);
  AppendHeaderLine("X-Mailer: " + MailerName);
}

void CMailMessage::FinishBody() {
  // The size test comes first because size() - 2 would wrap around on a shorter body. A body that
  // already ends in CR LF stays as it is.
  if (Body.size() < 2 || Body.compare(Body.size() - 2, 2, "\r\n") != 0) Body += "\r\n";
}

namespace {

// The value of a header field: from after its name to the next CR LF.
bool FieldValue(const std::string& header, const char* name, std::string& value) {
  const size_t at = header.find(name);
  if (at == std::string::npos) return false;
  const size_t from = at + std::char_traits<char>::length(name);
  const size_t end = header.find("\r\n", from);
  value = header.substr(from, end == std::string::npos ? std::string::npos : end - from);
  return true;
}

}  // namespace

// The first missing field ends the work, so a false result can leave From and Recipients already
// changed. Recipients are added to those already present.
bool CMailMessage::ParseHeaderFields() {
  std::string value;
  if (!FieldValue(Header, "\r\nFrom: ", value)) return false;
  From = value;
  if (!FieldValue(Header, "\r\nTo: ", value)) return false;
  AddRecipientList(value.c_str());
  if (!FieldValue(Header, "\r\nDate: ", value)) return false;
  Timestamp = UnixTimeNow();
  if (!FieldValue(Header, "\r\nSubject: ", value)) return false;
  Subject = value;
  if (FieldValue(Header, "\r\nCc: ", value)) AddRecipientList(value.c_str());
  return true;
}

void CMailMessage::RestoreLoneDots() {
  std::string out;
  out.reserve(Body.size());
  bool lineStart = true;
  for (size_t i = 0; i < Body.size(); ++i) {
    const char c = Body[i];
    // Dropping a period clears lineStart, so only the first one of a line goes: "..end" becomes
    // ".end".
    if (lineStart && c == '.') {
      lineStart = false;
      continue;
    }
    out.push_back(c);
    lineStart = c == '\n';
  }
  Body = std::move(out);
}

std::string FormatMailDate(int64_t utcSeconds) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const int32_t offset = platform::CurrentClock().LocalOffsetSeconds(utcSeconds);
  // Adding the offset first makes the calendar fields local ones, so weekday and date are right
  // near midnight too.
  const SYSTEMTIME st = platform::SystemTimeFromUnix(utcSeconds + offset);
  // The zone's own name when the system's zone gives this offset, else the offset.
  std::string zone;
  const time_t t = static_cast<time_t>(utcSeconds);
  tm local{};
  if (localtime_r(&t, &local) != nullptr && local.tm_gmtoff == offset && local.tm_zone != nullptr) {
    zone = local.tm_zone;
  } else {
    // -12600 seconds give 210 minutes, 210 / 60 = 3 and 210 % 60 = 30, hence "-0330". The % 100
    // keeps the hours to two digits so that the text fits buf.
    const int32_t minutes = (offset < 0 ? -offset : offset) / 60;
    char buf[8];
    std::snprintf(buf, sizeof buf, "%c%02d%02d", offset < 0 ? '-' : '+', minutes / 60 % 100, minutes % 60);
    zone = buf;
  }
  char text[128];
  const int n = std::snprintf(text, sizeof text, "%s, %02u %s %02u %02u:%02u:%02u %s", kDays[st.wDayOfWeek % 7],
                              st.wDay, kMonths[(st.wMonth + 11) % 12], st.wYear % 100u, st.wHour, st.wMinute,
                              st.wSecond, zone.c_str());
  // A date that does not fit is dropped whole, not returned cut off.
  if (n < 0 || n >= static_cast<int>(sizeof text)) return {};
  return text;
}
