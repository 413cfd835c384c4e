// The mass-notification server's wire protocol over TCP 16888: each request
// and reply is one document "<XML>...</XML>" of 8-bit text, without length
// prefix, declaration, attributes or white space. A request is
// <XML><DATA><LOGIN>..</LOGIN><SCMD>..</SCMD></DATA></XML>, sent whole.
//
// Every element's text is XML-escaped when a request is written, so that no
// value (login, template name, message key ...) can open or close elements;
// the URL-coded values hold no &, < or > and pass unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/massnotify/core/record_list.h"
#include "libs/massnotify/core/xml_document.h"

namespace massnotify {

inline constexpr uint16_t kServerPort = 16888;
// The separator of name and key lists as it travels, and decoded.
inline constexpr std::string_view kListSeparatorCode = "%c2%b1";
inline constexpr char kListSeparator = '\xB1';
// Reads of the receive, and the most text kept waiting for a document's end.
inline constexpr size_t kReceiveChunk = 65535;
inline constexpr size_t kMaxReceiveText = kMaxDocumentChars;

enum class Request {
  kRegister,               // REG, the login
  kCreateMessage,          // CM
  kSendTemplateOverrides,  // SAM with overrides
  kSendTemplateByName,     // SAM by name
  kRelease,                // RTS
  kAcknowledge,            // RSP
  kGetTemplates,           // GT
  kGetCustomResponses,     // GCRL
  kGetGroups,              // GAG
  kGetUsers,               // GAU
  kAddUser,                // AU
};

// The values of a request's variable elements (each absent one is left out
// where the layout marks it optional).
enum class Slot {
  kNone,
  kRecipients,    // T
  kBody,          // B (coded)
  kSubject,       // S (coded)
  kPriority,      // P
  kLifetime,      // MLT (and the I "H" after it)
  kResponse,      // CRN
  kNoSnooze,      // DNAUS
  kTemplate,      // TN
  kMessageKey,    // MPK, M
  kUserKey,       // UPK
  kDisplayName,   // DN (coded)
  kPassword,      // PW, PWC (coded)
  kUpperPassword, // UPW (coded)
  kUserName,      // UN (coded)
  kCount,
};

struct RequestValues {
  std::optional<std::string> slot[static_cast<size_t>(Slot::kCount)];
  std::optional<std::string>& operator[](Slot s) { return slot[static_cast<size_t>(s)]; }
  const std::optional<std::string>& operator[](Slot s) const { return slot[static_cast<size_t>(s)]; }
};

// The LOGIN element's values.
struct LoginValues {
  std::string sessionId;     // SID (other requests)
  std::string localAddress;  // IPA
  std::string login;         // L (the login request)
  std::string password;      // P and UP (the login request), in clear here
};

// The whole request document.
std::string BuildRequest(Request request, const LoginValues& login, const RequestValues& values);

// The recipient list T: "U <key>%c2%b1" per user name found in users, then
// "G <key>%c2%b1" per group name found in groups (names split on ";", empty
// pieces skipped, exact names; names not found add nothing).
std::string RecipientList(std::string_view userNames, std::string_view groupNames,
                          const RecordList<UserEntry>& users, const RecordList<GroupEntry>& groups);

// Values of CM and of SAM with overrides from a message's arguments.
struct MessageArguments {
  std::string users, groups, body, subject, response;
  char priority = 'M';
  int lifetime = 0;
  int noSnooze = 0;
  int tag = 0;
  std::string templates;
};
RequestValues CreateMessageValues(const MessageArguments& m, const std::string& recipients);
RequestValues SendTemplateOverrideValues(const MessageArguments& m, const std::string& recipients);

// Names split on ";", empty pieces skipped.
std::vector<std::string> SplitNames(std::string_view text);

// Receive framing: bytes are appended; each call of Next takes the next
// complete document off the front (with any text before it).
class ReceiveText {
 public:
  void Append(std::string_view bytes) { text_.append(bytes); }
  std::optional<std::string> Next();
  // After the documents were taken: empties text that grew past the cap.
  void Cap() {
    if (text_.size() > kMaxReceiveText) text_.clear();
  }
  const std::string& Text() const { return text_; }
  void Clear() { text_.clear(); }

 private:
  std::string text_;
};

// A reply document: its RSP element and RID text, or nullptr when the chain
// XML / DATA / SCMD / RSP / RID is not complete.
struct Reply {
  CXmlDocument document;
  CXmlElement* rsp = nullptr;
  std::string rid;
  // A field of RSP (exact name), trimmed; nullopt when absent.
  std::optional<std::string> Field(std::string_view name) const;
};
bool ReadReply(std::string_view text, Reply& reply);

// The leading decimal digits of a text (0 when none; saturating).
int LeadingNumber(std::string_view text);

// Name lists: decoded, split on the separator, empty pieces skipped. The
// display-name form first puts a blank between adjacent separators and in
// front of a leading one.
std::vector<std::string> NameList(std::string_view coded);
std::vector<std::string> DisplayNameList(std::string_view coded);
// Key lists: the texts before each "%c2%b1", not decoded.
std::vector<std::string> KeyList(std::string_view coded);

// Cache rebuilds from the reply fields (absent fields as empty texts). A
// companion list shorter than the principal one leaves the field empty.
void RebuildUsers(RecordList<UserEntry>& users, const Reply& reply);
void RebuildGroups(RecordList<GroupEntry>& groups, const Reply& reply);
void RebuildTemplates(RecordList<TemplateEntry>& templates, const Reply& reply);

}  // namespace massnotify
