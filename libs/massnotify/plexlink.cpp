// The exports of libPlexlink.so over the module's one session.
#include "libs/massnotify/plexlink.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "libs/massnotify/core/session.h"
#include "libs/massnotify/ui/dialogs.h"
#include "platform/beep.h"
#include "platform/text.h"
#include "platform/ui_services.h"

using massnotify::CXMLInterfaceSocket;
using massnotify::Module;
using massnotify::Request;

namespace {

// Returns a shared pointer of its own, so the session stays alive for the whole export even if the
// module's pointer is reset meanwhile. It is empty when there is no session, which each caller has
// to check.
std::shared_ptr<CXMLInterfaceSocket> CurrentSession() { return Module().Session; }

// Building a std::string from a null pointer is undefined, so null arguments become empty strings
// here.
std::string Text(const char* p) { return p ? std::string(p) : std::string(); }

// Names, each followed by ";", cut after the last whole name that fits in
// size - 1 characters.
std::string JoinNames(const std::vector<std::string>& names, size_t size) {
  std::string out;
  for (const std::string& name : names) {
    // The size must be at least 1, or size - 1 wraps round. With size 8, "ANN" and "BOB" give just
    // "ANN;", since 4 + 3 + 1 is more than 7. The first name that does not fit ends the list, even
    // if a shorter one follows.
    if (out.size() + name.size() + 1 > size - 1) break;
    out += name;
    out += ';';
  }
  return out;
}

// Collects what the name function returns for each record, so the result is a list of strings of
// its own that later changes to the cache do not touch.
template <class T, class F>
std::vector<std::string> CacheNames(const massnotify::RecordList<T>& list, F name) {
  std::vector<std::string> out;
  list.ForEach([&](const T& e) { out.push_back(name(e)); });
  return out;
}

// Used both for the list and for its length, so the two exports cut the names at the same place.
std::string TemplateNames(const CXMLInterfaceSocket& s) {
  return JoinNames(CacheNames(s.templates, [](const massnotify::TemplateEntry& e) {
                     return massnotify::FieldString(e.name);
                   }),
                   plexlink::kListBufferSize);
}

// The result only points into the session. Callers keep their shared pointer to it until the
// dialog has returned, or these pointers would dangle.
massnotify::ui::Caches CachesOf(const CXMLInterfaceSocket& s) {
  massnotify::ui::Caches c;
  c.users = &s.users;
  c.groups = &s.groups;
  c.customResponses = &s.customResponses;
  c.templates = &s.templates;
  return c;
}

// The preselection of AddRecipients: the text up to each ";" is a name; when
// no ";" follows, or one stands first, the rest is the last name.
std::vector<std::string> SplitPreselection(std::string_view text) {
  std::vector<std::string> names;
  while (!text.empty()) {
    const size_t semicolon = text.find(';');
    if (semicolon == std::string_view::npos || semicolon == 0) {
      names.emplace_back(text);
      break;
    }
    // "ANN;BOB;" gives ANN and BOB and then ends on the empty rest. Each turn removes at least the
    // semicolon, so the loop comes to an end.
    names.emplace_back(text.substr(0, semicolon));
    text.remove_prefix(semicolon + 1);
  }
  return names;
}

// Replaces the module's session: the old one is closed and dropped, the new one is stored in the
// module and given its way of notifying before it connects. A callback takes precedence over the
// window. The result 1 means that the connection was made and a login was sent, not that the
// server accepted it.
int Connect(const char* server, const char* login, const char* password, HWND window,
            PlexlinkCallback callback) {
  massnotify::ModuleState& m = Module();
  if (m.Session) {
    m.Session->Close();
    m.Session.reset();
  }
  auto session = std::make_shared<CXMLInterfaceSocket>();
  m.Session = session;
  massnotify::StopIncomingThread();
  session->notifyWindow = callback ? nullptr : window;
  session->notifyCallback = callback;
  if (server == nullptr || !session->Connect(server)) {
    // Cleared only if it is still this session, so that one stored by another call in the meantime
    // is kept.
    if (m.Session == session) m.Session.reset();
    return 0;
  }
  session->SendLogin(Text(login), Text(password));
  massnotify::StartIncomingThread();
  if (callback != nullptr) platform::Beep(1000, 100);
  return 1;
}

// The module's end with the library: the incoming-message thread, the
// session and the helpers go before the code does.
struct Unload {
  // Runs while the library's static objects are set up, so callers need no call of their own to
  // prepare the module.
  Unload() { massnotify::InitModule(); }
  ~Unload() { massnotify::ShutDownModule(); }
} unload;

massnotify::MessageArguments Arguments(const char* users, const char* groups, const char* body, const char* subject,
                                       const char* response, int priority, int lifetime, int noSnooze, int tag,
                                       const char* templates) {
  massnotify::MessageArguments a;
  a.users = Text(users);
  a.groups = Text(groups);
  a.body = Text(body);
  a.subject = Text(subject);
  a.response = Text(response);
  // Only the low byte is kept as the priority character: 305 is 0x131, which leaves 0x31, the
  // character '1'.
  a.priority = static_cast<char>(priority & 0xFF);
  a.lifetime = lifetime;
  a.noSnooze = noSnooze;
  a.tag = tag;
  a.templates = Text(templates);
  return a;
}

// Does not send the message itself. It stores the arguments as pending, sets the flag and asks for
// the user list; the result 1 only says that there is a session.
int CreateMessage(const massnotify::MessageArguments& a) {
  const auto s = CurrentSession();
  if (!s) return 0;
  // Assigns just the MessageArguments part of pendingMessage. This and the flag come before Send,
  // so both are in place by the time a reply can arrive.
  static_cast<massnotify::MessageArguments&>(s->pendingMessage) = a;
  s->pendingFlag = 1;
  s->Send(Request::kGetUsers);
  return 1;
}

}  // namespace

int ResetSocketConnection(const char* server, const char* login, const char* password, HWND window) {
  return Connect(server, login, password, window, nullptr);
}

// Passes no window, so a null callback leaves the session with neither way of notifying.
int ResetSocketConnectionCB(const char* server, const char* login, const char* password,
                            PlexlinkCallback callback) {
  return Connect(server, login, password, nullptr, callback);
}

void LogoffServer() {
  massnotify::ModuleState& m = Module();
  // A session that is connected but not logged in is left as it is.
  if (!m.Session || m.Session->loggedIn == 0) return;
  // The dialogs go first, as they were given pointers into the session's caches. The module's
  // pointer is cleared before Close, so that new calls find no session, while the local copy keeps
  // the object alive until Close returns.
  massnotify::ui::CloseOpenDialogs();
  const auto s = m.Session;
  m.Session.reset();
  s->Close();
}

int IsXMLInterfaceRegistered() {
  const auto s = CurrentSession();
  return (s && s->Ready()) ? 1 : 0;
}

// The caller passes no size, so the buffer must have room for plexlink::kNameBufferSize
// characters.
int GetXMLSessionID(char* out) {
  const auto s = CurrentSession();
  if (!s || out == nullptr) return 0;
  platform::CopyA(out, plexlink::kNameBufferSize, s->sessionId);
  return 1;
}

// Without a session the result is -1, which tells that case apart from the code kept in the
// session.
int GetLastXmlError() {
  const auto s = CurrentSession();
  return s ? s->lastError : -1;
}

int GetLastXmlErrMsg(char* out) {
  const auto s = CurrentSession();
  if (!s || out == nullptr) return 0;
  platform::CopyA(out, plexlink::kNameBufferSize, s->lastErrorText);
  return 1;
}

// Sets the flag in two places, the current session and the module, so it can also be called while
// there is no session. The flag is handed back unchanged.
int SetSuppressIncomingMessages(int flag) {
  if (const auto s = CurrentSession()) s->suppressIncoming = flag;
  Module().SuppressIncoming.store(flag);
  return flag;
}

// The result tells whether the request was sent; the names are not returned here.
int GetTheListOfUsers() {
  const auto s = CurrentSession();
  return (s && s->Send(Request::kGetUsers)) ? 1 : 0;
}

int GetTheListOfGroups() {
  const auto s = CurrentSession();
  return (s && s->Send(Request::kGetGroups)) ? 1 : 0;
}

int RetrieveListOfCustomResponsesAndTemplates() {
  const auto s = CurrentSession();
  if (!s) return 0;
  // The result of Send is not passed on, so 1 means only that a session exists.
  s->Send(Request::kGetTemplates);
  return 1;
}

// Reads what the caches hold at this moment and sends no request. Both buffers must have room for
// plexlink::kListBufferSize characters, and names beyond that are left out whole.
int GetListOfCustomResponsesAndTemplates(char* responses, char* templates) {
  const auto s = CurrentSession();
  if (!s || responses == nullptr || templates == nullptr) return 0;
  const std::string r = JoinNames(CacheNames(s->customResponses, [](const std::string& t) { return t; }),
                                  plexlink::kListBufferSize);
  platform::CopyA(responses, plexlink::kListBufferSize, r);
  platform::CopyA(templates, plexlink::kListBufferSize, TemplateNames(*s));
  return 1;
}

int GetNumberCustomResponses() {
  const auto s = CurrentSession();
  return s ? s->customResponses.Count() : 0;
}

int GetCustomResponseByIndex(int index, char* out) {
  const auto s = CurrentSession();
  // The index counts from 0. It is checked before the cursor moves, because the entry at the
  // cursor is dereferenced below.
  if (!s || out == nullptr || index < 0 || index >= s->customResponses.Count()) return 0;
  s->customResponses.SetCursor(index);
  platform::CopyA(out, plexlink::kNameBufferSize, *s->customResponses.Current());
  return 1;
}

// The length does not include the terminating zero, so a buffer needs one character more.
int GetSizeOfTemplateNameStr() {
  const auto s = CurrentSession();
  return s ? static_cast<int>(TemplateNames(*s).size()) : 0;
}

// The unnamed int before tag is accepted and ignored; it must keep its place, as callers pass
// their arguments by position.
int CreateAPlexnoteMessage(const char* users, const char* groups, const char* body, const char* subject,
                           const char* response, int priority, int lifetime, int noSnooze, int, int tag) {
  return CreateMessage(Arguments(users, groups, body, subject, response, priority, lifetime, noSnooze, tag, nullptr));
}

int CreateAPlexnoteMessage_template(const char* users, const char* groups, const char* body, const char* subject,
                                    const char* response, int priority, int lifetime, int noSnooze, int, int tag,
                                    const char* templates) {
  return CreateMessage(
      Arguments(users, groups, body, subject, response, priority, lifetime, noSnooze, tag, templates));
}

int SendAPlexnoteMessage() {
  const auto s = CurrentSession();
  // Only the key is sent, so without one there is no message to name and nothing goes out.
  if (!s || s->messageKey.empty()) return 0;
  massnotify::RequestValues v;
  v[massnotify::Slot::kMessageKey] = s->messageKey;
  return s->Send(Request::kRelease, v) ? 1 : 0;
}

int SendAPlexnoteMessageTemplate(const char* templateName) {
  const auto s = CurrentSession();
  if (!s) return 0;
  // A session that is not ready sends nothing, but the result is still 1.
  if (s->Ready()) s->SendTemplateByName(Text(templateName));
  return 1;
}

// Gives -1 without a session, 0 when the dialog ends with anything but IDOK, and 1 once a message
// was handed to the session.
int BuildAPlexnoteMessage(int demoMode) {
  const auto s = CurrentSession();
  if (!s) return -1;
  massnotify::ui::ComposeResult r;
  if (massnotify::ui::RunComposeDialog(CachesOf(*s), demoMode, std::string(), r) != IDOK) return 0;
  // A chosen template takes precedence, and the other fields of the dialog are then not used.
  if (!r.templateName.empty()) {
    s->SendTemplateByName(r.templateName);
    return 1;
  }
  massnotify::MessageArguments a;
  a.users = JoinNames(r.users, plexlink::kListBufferSize);
  a.groups = JoinNames(r.groups, plexlink::kListBufferSize);
  a.body = r.body;
  a.subject = r.subject;
  a.response = r.response;
  a.priority = r.priority;
  a.lifetime = massnotify::LeadingNumber(r.expiry);
  a.noSnooze = r.noSnooze;
  a.tag = 0;
  s->SendCreateMessage(a);
  return 1;
}

// Shows the same dialog as BuildAPlexnoteMessage but sends nothing: the entries go to the caller's
// buffers, each of which must have the size set by its kSave constant. The priority needs two
// characters, one for the value and one for the terminating zero.
int SaveAPlexnoteMessage(char* users, char* groups, char* subject, char* priority, char* response,
                         char* templateName, char* expiry, char* body, int* noSnooze) {
  const auto s = CurrentSession();
  if (!s || !users || !groups || !subject || !priority || !response || !templateName || !expiry || !body ||
      !noSnooze) {
    return -1;
  }
  massnotify::ui::ComposeResult r;
  if (massnotify::ui::RunComposeDialog(CachesOf(*s), 0, "SAVE", r) != IDOK) return 0;
  using namespace plexlink;
  if (!r.templateName.empty()) {
    platform::CopyA(templateName, kSaveTemplateSize, r.templateName);
    for (char* p : {users, groups, subject, priority, response, expiry, body}) p[0] = '\0';
    return 1;
  }
  platform::CopyA(users, kSaveUsersSize, JoinNames(r.users, kSaveUsersSize));
  platform::CopyA(groups, kSaveGroupsSize, JoinNames(r.groups, kSaveGroupsSize));
  platform::CopyA(subject, kSaveSubjectSize, r.subject);
  priority[0] = r.priority;
  priority[1] = '\0';
  platform::CopyA(response, kSaveResponseSize, r.response);
  // The name is empty on this path, since the branch above has returned otherwise, so this clears
  // the caller's buffer.
  platform::CopyA(templateName, kSaveTemplateSize, r.templateName);
  platform::CopyA(expiry, kSaveExpirySize, r.expiry);
  platform::CopyA(body, kSaveBodySize, r.body);
  *noSnooze = r.noSnooze != 0 ? 1 : 0;
  return 1;
}

int AddRecipients(char* users, char* groups, int capacity) {
  const auto s = CurrentSession();
  if (!s || users == nullptr || groups == nullptr || capacity <= 0) return -1;
  // The buffers serve for input and output. The names are copied out before the first characters
  // are overwritten, and a cancelled dialog leaves both buffers empty.
  const std::vector<std::string> preUsers = SplitPreselection(users);
  const std::vector<std::string> preGroups = SplitPreselection(groups);
  users[0] = '\0';
  groups[0] = '\0';
  massnotify::ui::SelectionResult r;
  if (massnotify::ui::RunSelectionDialog(CachesOf(*s), preUsers, preGroups, r) != IDOK) return 0;
  std::string u;
  for (const std::string& n : r.users) u += n + ";";
  std::string g;
  for (const std::string& n : r.groups) g += n + ";";
  const auto cap = static_cast<size_t>(capacity);
  // Nothing is cut here, unlike in JoinNames. With capacity 8, "ANN;BOB;" has 8 characters and no
  // room for the zero, so the result is -1. Both lengths are checked before either copy, so one
  // list is never returned without the other.
  if (u.size() >= cap || g.size() >= cap) return -1;
  std::memcpy(users, u.c_str(), u.size() + 1);
  std::memcpy(groups, g.c_str(), g.size() + 1);
  return 1;
}

int AddBrandNewUser(const char* userName, const char* displayName, const char* password) {
  const auto s = CurrentSession();
  if (!s || userName == nullptr || displayName == nullptr || password == nullptr) return 0;
  std::string upper = password;
  for (char& c : upper) {
    // Changes only the letters a to z, whatever the locale; other bytes pass unchanged. The
    // request carries the password both as typed and in this form.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  massnotify::RequestValues v;
  v[massnotify::Slot::kUserName] = userName;
  v[massnotify::Slot::kDisplayName] = displayName;
  v[massnotify::Slot::kPassword] = password;
  v[massnotify::Slot::kUpperPassword] = upper;
  return s->Send(Request::kAddUser, v) ? 1 : 0;
}

int AddServerIPFailoverList() { return 1; }

// Counts without removing; GetNextMessageResponse lowers the number by one with each entry it
// takes.
int GetNumberResponses() {
  const auto s = CurrentSession();
  return s ? s->messageResponses.Count() : 0;
}

// Takes the oldest entry off the list and tells whether more remain. With two entries the first
// call gives 1 and the second gives 0 though it has filled the buffers, so a caller that needs the
// last one asks GetNumberResponses beforehand.
int GetNextMessageResponse(char* text1, char* text2, char* text3, char* text4, int flag) {
  const auto s = CurrentSession();
  // All checks come before PopHead, so a refused call loses no entry and leaves the buffers
  // untouched.
  if (!s || !text1 || !text2 || !text3 || !text4 || flag == 0 || s->messageResponses.Count() == 0) return 0;
  const massnotify::MessageResponseEntry e = s->messageResponses.PopHead();
  char* out[4] = {text1, text2, text3, text4};
  const std::string texts[4] = {massnotify::FieldString(e.text1), massnotify::FieldString(e.text2),
                                massnotify::FieldString(e.text3), massnotify::FieldString(e.text4)};
  for (int i = 0; i < 4; ++i) platform::CopyA(out[i], plexlink::kResponseTextSizes[i], texts[i]);
  return s->messageResponses.Count() > 0 ? 1 : 0;
}

int GetTheUserResponseList() { return 0; }

int RequestNextUserResponse() { return 0; }
