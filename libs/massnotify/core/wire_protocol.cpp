/*
 * Builds the request documents for the server and takes its replies apart. On the way out, values
 * are gathered into RequestValues by Slot, and BuildRequest writes LOGIN and then walks the
 * Element table chosen by Request. On the way in, ReceiveText cuts whole documents out of the
 * received bytes, ReadReply finds the RSP element, and the Rebuild functions split its list fields
 * into cache records. Names and keys travel as parallel lists matched by position, so the
 * splitting rules decide which key lands on which record.
 */
#include "libs/massnotify/core/wire_protocol.h"

#include <climits>
#include <cstring>
#include <unordered_map>

#include "libs/massnotify/core/field_coding.h"

namespace massnotify {
namespace {

// One element of an SCMD layout: a fixed text, or the text of a slot (coded
// when marked). An optional element is left out when its slot is absent; a
// fixed optional element stands only when its slot is present.
struct Element {
  const char* name;
  // nullptr makes BuildRequest take the text from slot. An empty string is still a fixed text and
  // gives an empty element, as for U in kCreateMessage.
  const char* fixed;
  Slot slot;
  // Looked at for slot texts only; a fixed text goes out without URL coding, so the tables hold it
  // in the form in which it travels.
  bool coded;
  bool optional;
};

constexpr Element F(const char* name, const char* fixed) { return {name, fixed, Slot::kNone, false, false}; }
constexpr Element V(const char* name, Slot slot, bool coded = false) { return {name, nullptr, slot, coded, false}; }
constexpr Element O(const char* name, Slot slot, bool coded = false) { return {name, nullptr, slot, coded, true}; }
constexpr Element FO(const char* name, const char* fixed, Slot slot) { return {name, fixed, slot, false, true}; }

constexpr Element kRegister[] = {
    F("AL", "1"),          F("CLIENTMSG", "1"), F("CMD", "REG"),         F("CMDTYPE", "USR"),
    F("DVN", "plexlink"),  F("ENCODE", "url"),  F("MODULE", "ADM"),      F("RID", "RID_REGISTER"),
    F("ED", "6%f25%2f2011+2%3a26+PM")};
// T is left uncoded because RecipientList already joins it with "%c2%b1"; coding it again would
// turn each % into %25. The elements are written in table order.
constexpr Element kCreateMessage[] = {
    F("MODULE", "PXN"),    F("CMDTYPE", "PXN"), F("CMD", "CM"),          F("U", ""),
    V("T", Slot::kRecipients), V("B", Slot::kBody, true), V("S", Slot::kSubject, true),
    V("P", Slot::kPriority), F("SI", "1"),      V("MLT", Slot::kLifetime), F("I", "H"),
    V("CRN", Slot::kResponse), V("DNAUS", Slot::kNoSnooze), F("DSU", "0"),
    F("RID", "RID_CREATEUSER_PLEX_NOTE")};
// Same slots as kCreateMessage, but the message values are optional here, so an unset one leaves
// its element out instead of sending it empty. TN is escaped but not URL-coded, while
// kSendTemplateByName codes the same slot.
constexpr Element kSendTemplateOverrides[] = {
    F("MODULE", "PXN"),    F("CMDTYPE", "PXN"), F("CMD", "SAM"),         V("TN", Slot::kTemplate),
    O("T", Slot::kRecipients), O("B", Slot::kBody, true), O("S", Slot::kSubject, true),
    O("P", Slot::kPriority), F("SI", "1"),      O("MLT", Slot::kLifetime), FO("I", "H", Slot::kLifetime),
    O("CRN", Slot::kResponse), O("DNAUS", Slot::kNoSnooze), F("DSU", "0"),
    F("RID", "RID_SEND_TEMPLATE:")};
constexpr Element kSendTemplateByName[] = {
    F("CMD", "SAM"), F("CMDTYPE", "PXN"), F("MODULE", "PXN"), V("TN", Slot::kTemplate, true),
    F("RID", "RID_SEND_TEMPLATE:")};
constexpr Element kRelease[] = {
    F("CMD", "RTS"), F("CMDTYPE", "PXN"), F("MODULE", "PXN"), V("MPK", Slot::kMessageKey),
    F("RID", "RID_SEND_PLEX_NOTE")};
constexpr Element kAcknowledge[] = {
    F("CMD", "RSP"), F("CMDTYPE", "PXN"), F("MODULE", "PXN"), V("M", Slot::kMessageKey),
    F("RSP", "Acknowledged"), V("UPK", Slot::kUserKey)};
constexpr Element kGetTemplates[] = {
    F("CMDTYPE", "GT"), F("MODULE", "PXN"), F("UPK", ""), F("RID", "RID_GET_TEMPLATES")};
constexpr Element kGetCustomResponses[] = {
    F("CMDTYPE", "PXN"), F("CMD", "GCRL"), F("MODULE", "PXN"), F("UPK", ""),
    F("RID", "RID_GET_CUSTOM_RESPONSE_LIST")};
constexpr Element kGetGroups[] = {
    F("CINS", "1"), F("CLIENTMSG", "1"), F("CMD", "GAG"),    F("CMDTYPE", "GRP"),
    F("CNT", "1"),  F("FB", ""),         F("MODULE", "ADM"), F("RID", "RID_GET_GROUP_LIST")};
constexpr Element kGetUsers[] = {
    F("CLIENTMSG", "1"), F("CMD", "GAU"), F("CMDTYPE", "USR"), F("CNT", "1"),      F("DN", "1"),
    F("FB", ""),         F("LPK", ""),    F("ONR", ""),        F("MODULE", "ADM"), F("RID", "RID_GET_USER_LIST")};
// PW and PWC both read kPassword, so the two always agree. UPW has a slot of its own that the
// caller must fill; it is not derived from kPassword here.
constexpr Element kAddUser[] = {
    F("CLIENTMSG", "1"), F("CMDN", "1"), F("CMDP", "1"), F("CMDS", "1"), F("CMDTYPE", "USR"),
    F("CMD", "AU"),      V("DN", Slot::kDisplayName, true),            F("DNAUTL", "0"),
    F("DP", ""),         F("MODULE", "ADM"), F("HPASS", "0"), F("LC", "en"),
    V("PW", Slot::kPassword, true),      V("PWC", Slot::kPassword, true), F("SD", ""), F("UAL", ""),
    V("UPW", Slot::kUpperPassword, true), V("UN", Slot::kUserName, true), F("RID", "RID_ADD_NEW_USER")};

// Pairs a table with its length, which gives tables of different sizes one common type to sit in
// kLayouts.
struct Layout {
  const Element* elements;
  size_t count;
};
// N is deduced from the array, so the count follows when an element is added to a table.
template <size_t N>
constexpr Layout L(const Element (&e)[N]) {
  return {e, N};
}

// Indexed by Request.
constexpr Layout kLayouts[] = {L(kRegister),      L(kCreateMessage),      L(kSendTemplateOverrides),
                               L(kSendTemplateByName), L(kRelease),       L(kAcknowledge),
                               L(kGetTemplates),  L(kGetCustomResponses), L(kGetGroups),
                               L(kGetUsers),      L(kAddUser)};
// Catches a request added without a layout, as long as kAddUser stays the last enumerator. It
// compares counts only: two layouts in the wrong order would still compile.
static_assert(std::size(kLayouts) == static_cast<size_t>(Request::kAddUser) + 1);

// One pass over the input, so the & of an "&lt;" just written is not escaped again. Other bytes,
// including those above 0x7F, are copied as they are.
void EscapeInto(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
}

// Only the text is escaped. The name goes out as it stands, so it must come from the tables or a
// literal, not from a value.
void Put(std::string& out, std::string_view name, std::string_view text) {
  out += '<';
  out += name;
  out += '>';
  EscapeInto(out, text);
  out += "</";
  out += name;
  out += '>';
}

// Changes ASCII a to z only, whatever the locale; other bytes keep their value.
std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

std::string BuildRequest(Request request, const LoginValues& login, const RequestValues& values) {
  std::string out = "<XML><DATA><LOGIN>";
  // Registering has no session yet, so it sends the login and password where other requests send
  // the SID.
  if (request == Request::kRegister) {
    Put(out, "HPASS", "0");
    Put(out, "IPA", login.localAddress);
    Put(out, "L", login.login);
    Put(out, "P", UrlEncodeField(login.password));
    // Upper-casing comes before the coding so that it touches the password and not the escapes:
    // "a&b%c" becomes "A&B%C" and then "A%26B%25C".
    Put(out, "UP", UrlEncodeField(Upper(login.password)));
    Put(out, "VER", "2");
  } else {
    Put(out, "SID", login.sessionId);
    Put(out, "IPA", login.localAddress);
  }
  out += "</LOGIN><SCMD>";
  const Layout& layout = kLayouts[static_cast<size_t>(request)];
  for (size_t i = 0; i < layout.count; ++i) {
    const Element& e = layout.elements[i];
    // kNone is tested first because it marks an element without a value. The pointer refers into
    // values, which outlives the loop.
    const std::optional<std::string>* value = e.slot == Slot::kNone ? nullptr : &values[e.slot];
    // Presence is what counts, not content: a slot set to an empty string still writes its
    // element.
    if (e.optional && (value == nullptr || !value->has_value())) continue;
    if (e.fixed != nullptr) {
      Put(out, e.name, e.fixed);
      continue;
    }
    // A mandatory slot that was not set gives an empty element, so the layout keeps its shape. The
    // V and O entries name a real slot, which keeps value non-null here.
    const std::string text = value->value_or(std::string());
    // URL coding comes first and the XML escaping in Put second; the coded text passes through Put
    // unchanged.
    Put(out, e.name, e.coded ? UrlEncodeField(text) : text);
  }
  out += "</SCMD></DATA></XML>";
  return out;
}

std::vector<std::string> SplitNames(std::string_view text) {
  std::vector<std::string> names;
  size_t start = 0;
  // start may equal the size after a trailing ";"; substr then gives an empty piece, which is
  // skipped. "bob;ann;;nobody" gives bob, ann and nobody.
  while (start <= text.size()) {
    const size_t end = text.find(';', start);
    const std::string_view piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!piece.empty()) names.emplace_back(piece);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return names;
}

namespace {
// The key of the first entry of each name in a cache, from one walk of it:
// a list of many names then costs one walk, not one per name.
template <class Entry>
std::unordered_map<std::string_view, std::string_view> FirstKeys(const RecordList<Entry>& list) {
  std::unordered_map<std::string_view, std::string_view> keys;
  list.ForEach([&](const Entry& e) {
    // emplace leaves an existing name alone, so the first of several equal names wins. The views
    // point into the entry's own arrays, so the list must not change while the map is in use.
    // strnlen bounds the length for a field filled to its end without a terminator.
    keys.emplace(std::string_view(e.name, ::strnlen(e.name, sizeof e.name)),
                 std::string_view(e.key, ::strnlen(e.key, sizeof e.key)));
  });
  return keys;
}

template <class Entry>
void AppendRecipients(std::string& out, const char* kind, std::string_view names, const RecordList<Entry>& list) {
  const std::vector<std::string> wanted = SplitNames(names);
  // Leaves before FirstKeys, so an empty name list does not cost a walk of the cache.
  if (wanted.empty()) return;
  const std::unordered_map<std::string_view, std::string_view> keys = FirstKeys(list);
  // Follows the order of the wanted names, not of the cache; a name given twice is written twice.
  for (const std::string& name : wanted) {
    const auto found = keys.find(name);
    if (found == keys.end()) continue;
    out += kind;
    out += found->second;
    // Written after each key, the last one included, and already in coded form: key 101 with kind
    // "U " gives "U 101%c2%b1".
    out += kListSeparatorCode;
  }
}
}  // namespace

std::string RecipientList(std::string_view userNames, std::string_view groupNames,
                          const RecordList<UserEntry>& users, const RecordList<GroupEntry>& groups) {
  std::string out;
  AppendRecipients(out, "U ", userNames, users);
  AppendRecipients(out, "G ", groupNames, groups);
  return out;
}

// Every slot that kCreateMessage reads is set here, with a default where the argument says
// nothing.
RequestValues CreateMessageValues(const MessageArguments& m, const std::string& recipients) {
  RequestValues v;
  v[Slot::kRecipients] = recipients;
  // An empty body or subject goes out as one blank, coded as %20, rather than as an empty element.
  v[Slot::kBody] = m.body.empty() ? std::string(" ") : m.body;
  v[Slot::kSubject] = m.subject.empty() ? std::string(" ") : m.subject;
  const char p = m.priority;
  v[Slot::kPriority] = std::string(1, (p == 'H' || p == 'L' || p == 'M') ? p : 'M');
  // A lifetime of 0 means not given and becomes 24.
  v[Slot::kLifetime] = std::to_string(m.lifetime == 0 ? 24u : static_cast<uint32_t>(m.lifetime));
  v[Slot::kResponse] = m.response;
  v[Slot::kNoSnooze] = std::string(m.noSnooze != 0 ? "1" : "0");
  return v;
}

// Unlike CreateMessageValues, an argument that is empty or out of range leaves its slot unset, so
// that BuildRequest drops the element.
RequestValues SendTemplateOverrideValues(const MessageArguments& m, const std::string& recipients) {
  RequestValues v;
  const std::vector<std::string> templates = SplitNames(m.templates);
  // The last non-empty name is used: "First;;Evac;" gives Evac. The slot is set even without a
  // name because TN is not optional.
  v[Slot::kTemplate] = templates.empty() ? std::string() : templates.back();
  if (!recipients.empty()) v[Slot::kRecipients] = recipients;
  if (!m.body.empty()) v[Slot::kBody] = m.body;
  if (!m.subject.empty()) v[Slot::kSubject] = m.subject;
  if (m.priority == 'H' || m.priority == 'L' || m.priority == 'M') v[Slot::kPriority] = std::string(1, m.priority);
  if (m.lifetime > 0) v[Slot::kLifetime] = std::to_string(static_cast<uint32_t>(m.lifetime));
  if (!m.response.empty()) v[Slot::kResponse] = m.response;
  // 0 is a real choice here and is sent as "0"; only values other than 0 and 1 leave DNAUS out.
  if (m.noSnooze == 0 || m.noSnooze == 1) v[Slot::kNoSnooze] = std::to_string(m.noSnooze);
  return v;
}

// Returns nullopt without touching the buffer while a document is incomplete, so a later Append
// can finish it. Callers repeat the call until nullopt, as one read may hold several documents.
std::optional<std::string> ReceiveText::Next() {
  const size_t open = text_.find("<XML>");
  if (open == std::string::npos) return std::nullopt;
  // The search starts behind the 5 characters of "<XML>", so a stray "</XML>" in front of the
  // document is not taken for its end.
  const size_t close = text_.find("</XML>", open + 5);
  if (close == std::string::npos) return std::nullopt;
  const size_t end = close + 6;
  std::string document = text_.substr(open, end - open);
  // Erasing from 0 rather than from open also drops whatever stood before the document.
  text_.erase(0, end);
  return document;
}

std::optional<std::string> Reply::Field(std::string_view name) const {
  if (rsp == nullptr) return std::nullopt;
  CXmlElement* e = rsp->FindChild(name);
  if (e == nullptr) return std::nullopt;
  return std::string(TrimWhite(e->Text()));
}

bool ReadReply(std::string_view text, Reply& reply) {
  reply.document.Parse(text);
  // rsp points into the tree of the previous document, so it is reset before any check. After a
  // failed read Field finds nullptr and gives nullopt instead of following a stale pointer.
  reply.rsp = nullptr;
  reply.rid.clear();
  CXmlElement& root = reply.document.Root();
  if (root.Name() != "XML") return false;
  CXmlElement* data = root.FindChild("DATA");
  // From here a missing link passes nullptr down the chain, and the single test of rid covers them
  // all. An RSP without a RID therefore counts as a failed read.
  CXmlElement* scmd = data ? data->FindChild("SCMD") : nullptr;
  CXmlElement* rsp = scmd ? scmd->FindChild("RSP") : nullptr;
  CXmlElement* rid = rsp ? rsp->FindChild("RID") : nullptr;
  if (rid == nullptr) return false;
  reply.rsp = rsp;
  reply.rid = std::string(TrimWhite(rid->Text()));
  return true;
}

// One sign is accepted in front, but no white space: "-12" gives -12, "5x" gives 5, " 5" gives 0.
int LeadingNumber(std::string_view text) {
  long long value = 0;
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Clamping at each digit keeps the next multiplication within long long however long the text
    // is. A negative number stops at -INT_MAX, so negating and casting cannot overflow.
    if (value > INT_MAX) value = INT_MAX;
  }
  return static_cast<int>(negative ? -value : value);
}

namespace {
// Works on decoded text, where the separator is a single char. The piece behind the last separator
// counts too, unlike in KeyList.
std::vector<std::string> SplitDecoded(const std::string& decoded) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= decoded.size()) {
    const size_t end = decoded.find(kListSeparator, start);
    std::string piece = decoded.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!piece.empty()) out.push_back(std::move(piece));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}
}  // namespace

std::vector<std::string> NameList(std::string_view coded) { return SplitDecoded(DecodeListField(coded)); }

// SplitDecoded drops empty pieces, which would move later display names onto the wrong users. A
// blank stands in for a missing name: "A", two separators and "C" give "A", " " and "C", so C
// keeps index 2.
std::vector<std::string> DisplayNameList(std::string_view coded) {
  const std::string decoded = DecodeListField(coded);
  std::string spaced;
  spaced.reserve(decoded.size() + 16);
  if (!decoded.empty() && decoded[0] == kListSeparator) spaced += ' ';
  for (size_t i = 0; i < decoded.size(); ++i) {
    spaced += decoded[i];
    if (decoded[i] == kListSeparator && i + 1 < decoded.size() && decoded[i + 1] == kListSeparator) {
      spaced += ' ';
      // The second separator of the pair is consumed here, so it cannot start another pair.
      spaced += decoded[++i];
    }
  }
  return SplitDecoded(spaced);
}

std::vector<std::string> KeyList(std::string_view coded) {
  std::vector<std::string> keys;
  size_t start = 0;
  for (;;) {
    const size_t end = coded.find(kListSeparatorCode, start);
    // Text without a separator code behind it is dropped: "11%c2%b112%c2%b1tail" gives 11 and 12.
    // Empty keys between two codes are kept, and KeyCursor stops at them.
    if (end == std::string_view::npos) break;
    keys.emplace_back(coded.substr(start, end - start));
    start = end + kListSeparatorCode.size();
  }
  return keys;
}

namespace {
// Keys are taken one after another while the current one is not empty.
class KeyCursor {
 public:
  explicit KeyCursor(std::vector<std::string> keys) : keys_(std::move(keys)) {}
  // The current key when not empty, advancing past it; else empty.
  std::string Take() {
    // An empty key is not stepped over: with 11, an empty key and 13, the calls give 11 and then
    // empty text every time, and 13 is not reached.
    if (at_ >= keys_.size() || keys_[at_].empty()) return {};
    return keys_[at_++];
  }

 private:
  std::vector<std::string> keys_;
  size_t at_ = 0;
};

std::string FieldOr(const Reply& reply, std::string_view name) { return reply.Field(name).value_or(std::string()); }
}  // namespace

// The names in UN decide how many records there are; the other lists are matched by index, and
// their surplus entries are ignored.
void RebuildUsers(RecordList<UserEntry>& users, const Reply& reply) {
  users.Clear();
  const std::vector<std::string> names = NameList(FieldOr(reply, "UN"));
  const std::vector<std::string> display = DisplayNameList(FieldOr(reply, "DN"));
  const std::vector<std::string> status = NameList(FieldOr(reply, "STXT"));
  KeyCursor keys(KeyList(FieldOr(reply, "UL")));
  for (size_t i = 0; i < names.size(); ++i) {
    // Zeroed for each user, so a field without a companion entry stays empty instead of keeping
    // the previous user's text.
    UserEntry e{};
    SetField(e.name, names[i]);
    if (i < display.size()) SetField(e.displayName, display[i]);
    if (i < status.size()) SetField(e.status, status[i]);
    SetField(e.key, keys.Take());
    users.Append(e);
  }
}

namespace {
// A cache of named records with keys, from the principal list and its key list.
template <class Entry>
void RebuildNamed(RecordList<Entry>& list, const Reply& reply, std::string_view names, std::string_view keyList) {
  // Cleared before the reply is looked at, so a reply without the name field leaves an empty
  // cache.
  list.Clear();
  KeyCursor keys(KeyList(FieldOr(reply, keyList)));
  // NameList returns strings of its own, so the loop does not depend on the temporary text from
  // FieldOr.
  for (const std::string& name : NameList(FieldOr(reply, names))) {
    Entry e{};
    SetField(e.name, name);
    SetField(e.key, keys.Take());
    list.Append(e);
  }
}
}  // namespace

void RebuildGroups(RecordList<GroupEntry>& groups, const Reply& reply) { RebuildNamed(groups, reply, "GN", "GL"); }

void RebuildTemplates(RecordList<TemplateEntry>& templates, const Reply& reply) {
  RebuildNamed(templates, reply, "N", "TL");
}

}  // namespace massnotify
