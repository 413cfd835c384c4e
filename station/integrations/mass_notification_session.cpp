/*
 * Runs one session at a time with the messaging library, as a chain of steps driven by window
 * messages. BeginMassNotificationSession keeps the request, binds the library and starts the
 * login; the library's answers then arrive in MassNotificationSessionMessage, which makes the next
 * call for the request's op. Step records each value it is given and closes on 0, and a one-second
 * timer closes a session whose answer does not come. Close logs off, clears the state and hands
 * SessionResult to the callback. The state is global and has no lock, so it belongs to the
 * window's thread.
 */
#include "station/integrations/mass_notification_session.h"

#include <openssl/crypto.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dynlib.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/network/station_database.h"

HMODULE MassNotificationLibrary = nullptr;
// Doubles as the busy flag: while it is not null, no other session can begin.
HWND MassNotificationSessionWindow = nullptr;
MassNotificationRequest* SessionRequest = nullptr;
// The value of the latest recorded library call while the session runs, and its outcome when it
// closes: 0 for a refusal, -1 for no answer.
int32_t SessionResult = 0;
uint8_t SessionTicksLeft = 0;

namespace {

constexpr const char* kModule = "plexnote";
constexpr uint32_t kListedRecipients = 255;
// Leaves one byte of the buffer for the closing null.
constexpr size_t kMaxListLength = kSessionNameListSize - 1;

char g_responses[kMassNotificationListBuffer];
char g_templates[kMassNotificationListBuffer];

// The library's functions, in types of our own.
struct Library {
  int (*resetSocketConnection)(const char* server, const char* login, const char* password, HWND window);
  int (*setSuppressIncomingMessages)(int flag);
  int (*getTheListOfUsers)();
  int (*getTheListOfGroups)();
  int (*addRecipients)(char* users, char* groups, int capacity);
  int (*retrieveLists)();
  int (*getLists)(char* responses, char* templates);
  int (*buildMessage)(int demoMode);
  int (*createMessage)(const char* users, const char* groups, const char* body, const char* subject,
                       const char* response, int priority, int lifetime, int noSnooze, int ignored, int tag);
  int (*createTemplateMessage)(const char* users, const char* groups, const char* body, const char* subject,
                               const char* response, int priority, int lifetime, int noSnooze, int ignored, int tag,
                               const char* templates);
  int (*sendTemplate)(const char* templateName);
  int (*sendMessage)();
  void (*logoff)();
};

// What lasts from one message to the next: the function table, whether it may be called, and who
// gets the result.
struct Session {
  Library lib{};
  // Set only once all functions are resolved; Close relies on it before calling logoff.
  bool bound = false;
  std::function<void(int32_t)> end;
};
Session g_session;
// The two library files' modules: "Plexlink.dll" and "Plexlink_v7.dll".
HMODULE g_loaded[2] = {};
// Brings a running session's window to the front; stays null until a host sets it.
void (*g_focus)(HWND) = nullptr;

template <class F>
bool Bind(F& slot, const char* name, std::string& missing) {
  // Looks in MassNotificationLibrary, which must be set before. The search goes on after a
  // failure, but only the first missing name is kept for the log.
  slot = reinterpret_cast<F>(GetProcAddress(MassNotificationLibrary, name));
  if (slot == nullptr && missing.empty()) missing = name;
  return slot != nullptr;
}

// Loads the library and resolves all 13 functions; false (logged, naming what
// is missing) when the file or a function is not there.
// The library of the current transport byte's file: each file is loaded once
// and kept until shutdown (a library's own threads may outlive its logoff),
// so a changed transport byte binds the other file at the next session.
bool BindLibrary(uint8_t transport) {
  const char* file = MassNotificationLibraryName(transport);
  // Transport 0 has the first slot, any other value the second, matching
  // MassNotificationLibraryName.
  HMODULE& loaded = g_loaded[transport != 0 ? 1 : 0];
  // A failed load leaves the slot null, so the next session tries again.
  if (loaded == nullptr) loaded = LoadLibrary(file);
  MassNotificationLibrary = loaded;
  if (MassNotificationLibrary == nullptr) {
    LogError((std::string("Plexnote library not loaded: ") + file).c_str(), __LINE__, kModule);
    return false;
  }
  Library& l = g_session.lib;
  std::string missing;
  Bind(l.resetSocketConnection, "ResetSocketConnection", missing);
  Bind(l.setSuppressIncomingMessages, "SetSuppressIncomingMessages", missing);
  Bind(l.getTheListOfUsers, "GetTheListOfUsers", missing);
  Bind(l.getTheListOfGroups, "GetTheListOfGroups", missing);
  Bind(l.addRecipients, "AddRecipients", missing);
  Bind(l.retrieveLists, "RetrieveListOfCustomResponsesAndTemplates", missing);
  Bind(l.getLists, "GetListOfCustomResponsesAndTemplates", missing);
  Bind(l.buildMessage, "BuildAPlexnoteMessage", missing);
  Bind(l.createMessage, "CreateAPlexnoteMessage", missing);
  Bind(l.createTemplateMessage, "CreateAPlexnoteMessage_template", missing);
  Bind(l.sendTemplate, "SendAPlexnoteMessageTemplate", missing);
  Bind(l.sendMessage, "SendAPlexnoteMessage", missing);
  Bind(l.logoff, "LogoffServer", missing);
  // The table may be partly filled at this point. The caller leaves bound false, so none of it is
  // called.
  if (!missing.empty()) {
    LogError((std::string("Plexnote library ") + file + " lacks " + missing).c_str(), __LINE__, kModule);
    return false;
  }
  return true;
}

// The server: IP server 1's configured address in the station database, where
// the start-up moves the settings' old address; that old field while unmoved.
std::string ServerAddress(const BaseRecord& settings) {
  char address[256] = {};
  // The buffer starts zeroed, so a read that leaves it untouched falls through to the settings'
  // own field.
  AccessIpServerRow(nullptr, kIpServerRowRead, 0, address, nullptr, nullptr, nullptr, sizeof address);
  address[sizeof address - 1] = '\0';
  if (address[0] != '\0') return address;
  return platform::FieldText(settings.serverAddressText, sizeof settings.serverAddressText);
}

// Asked again after calls that may show a dialog, since the session can be closed while such a
// call is still running.
bool Open(HWND window) { return window != nullptr && MassNotificationSessionWindow == window; }

// The closing: logs off, stops the tick and ends the host's run with the result.
void Close(HWND window) {
  // Makes a second closing harmless, for instance a late message after the timer has already ended
  // the session.
  if (!Open(window)) return;
  if (g_session.bound) g_session.lib.logoff();
  KillTimer(window, kSessionTimer);
  MassNotificationSessionWindow = nullptr;
  SessionRequest = nullptr;
  g_session.bound = false;
  // Moved out and cleared before the call, with the window already null, so the callback finds no
  // session running and may begin another.
  std::function<void(int32_t)> end = std::move(g_session.end);
  g_session.end = nullptr;
  if (end) end(SessionResult);
}

// Records a library call's value; a refusal (0) closes the session with it.
bool Step(HWND window, int value) {
  // A false return means the session is closed and SessionRequest is null, so the caller must
  // return without touching either. Any value other than 0, even a negative one, goes on.
  SessionResult = value;
  if (value != 0) return true;
  Close(window);
  return false;
}

// Sets the countdown for the next answer. Tick closes when it finds 0, not when it reaches it, so
// 5 lasts until the sixth tick.
void Wait(uint8_t seconds) { SessionTicksLeft = seconds; }

// Splits a ";"-list into names; an empty piece is skipped.
template <class Use>
void EachName(const char* list, Use use) {
  std::string_view rest(list);
  while (!rest.empty()) {
    // For "a;;b" this yields "a", then an empty piece that is skipped, then "b", where no
    // separator is left and the walk ends. A false from use stops it early.
    const size_t cut = rest.find(';');
    const std::string_view name = rest.substr(0, cut);
    if (!name.empty() && !use(name)) return;
    if (cut == std::string_view::npos) return;
    rest.remove_prefix(cut + 1);
  }
}

// A std::string must not be built from a null pointer, and requests may leave their texts null.
std::string Text(const char* p) { return p != nullptr ? std::string(p) : std::string(); }

void CreateMessage(HWND window) {
  const MassNotificationRequest& r = *SessionRequest;
  const Library& l = g_session.lib;
  // A stored template is sent by its name alone, in one call, so there is no created message to
  // wait for and the session closes at once.
  if (r.recipients != nullptr && r.recipients[0].id == kRecipientStoredTemplate) {
    SessionResult = l.sendTemplate(r.recipients[0].name);
    Close(window);
    return;
  }
  const std::string users = SessionNameList(r.recipients, kRecipientUser);
  const std::string groups = SessionNameList(r.recipients, kRecipientGroup);
  const std::string templates = SessionNameList(r.recipients, kRecipientTemplate);
  const std::string body = Text(r.text), subject = Text(r.subject), response = Text(r.customResponse);
  const int value =
      templates.empty()
          ? l.createMessage(users.c_str(), groups.c_str(), body.c_str(), subject.c_str(), response.c_str(),
                            r.priority, static_cast<int>(r.lifetime), r.noSnooze, 0, 0)
          : l.createTemplateMessage(users.c_str(), groups.c_str(), body.c_str(), subject.c_str(), response.c_str(),
                                    r.priority, static_cast<int>(r.lifetime), r.noSnooze, 0, 0, templates.c_str());
  // The library answers with kPlexnoteCreated, and only then is the message sent.
  if (Step(window, value)) Wait(5);
}

// Op 1: the library's selection dialog, preselected with the caller's list,
// whose choice replaces the first 255 recipients (users first, then groups).
void Choose(HWND window) {
  MassNotificationRequest& r = *SessionRequest;
  // The caller of op 1 passes writable recipients (see the request).
  auto* list = const_cast<MassNotificationRecipient*>(r.recipients);
  // Without a list there is nowhere to put the choice; the session ends with the value of the last
  // step.
  if (list == nullptr) {
    Close(window);
    return;
  }
  auto users = std::make_unique<char[]>(kSessionNameListSize);
  auto groups = std::make_unique<char[]>(kSessionNameListSize);
  platform::CopyToField(users.get(), kSessionNameListSize, SessionNameList(list, kRecipientUser));
  platform::CopyToField(groups.get(), kSessionNameListSize, SessionNameList(list, kRecipientGroup));
  Wait(255);  // the library's dialog may stay open for minutes
  const int value = g_session.lib.addRecipients(users.get(), groups.get(), static_cast<int>(kSessionNameListSize));
  // Messages handled during the dialog may have closed the session, and the caller's list may then
  // be gone, so it is not written. A refusal also leaves the list as it was.
  if (!Open(window) || !Step(window, value)) return;
  // Clearing first leaves an empty name behind the last new one, which is where SessionNameList
  // stops reading.
  std::memset(list, 0, kListedRecipients * sizeof(MassNotificationRecipient));
  uint32_t filled = 0;
  auto fill = [&](const char* names, uint32_t kind) {
    EachName(names, [&](std::string_view name) {
      // A name too long for the field ends its own list only, so the groups are still read after a
      // bad user name. The limit of 255 is shared by both lists.
      if (filled >= kListedRecipients || name.size() > 254) return false;
      platform::CopyToField(list[filled].name, sizeof list[filled].name, name);
      list[filled].id = kind;
      ++filled;
      return true;
    });
  };
  // The library has written to both buffers, so they are terminated before being read as strings.
  users[kSessionNameListSize - 1] = '\0';
  groups[kSessionNameListSize - 1] = '\0';
  fill(users.get(), kRecipientUser);
  fill(groups.get(), kRecipientGroup);
  Close(window);
}

void Lists(HWND window) {
  const uint8_t op = SessionRequest->op;
  // Emptied first, so that a short answer leaves nothing of an earlier session behind.
  std::memset(g_responses, 0, sizeof g_responses);
  std::memset(g_templates, 0, sizeof g_templates);
  if (!Step(window, g_session.lib.getLists(g_responses, g_templates))) return;
  g_responses[sizeof g_responses - 1] = '\0';
  g_templates[sizeof g_templates - 1] = '\0';
  if (op == kSessionCompose) {
    // The composing dialog runs inside the next call, so the countdown is set to its largest value
    // beforehand.
    Wait(255);
    const int value = g_session.lib.buildMessage(static_cast<int>(DemoMode.load()));
    if (!Open(window) || !Step(window, value)) return;
    // From here a missing answer is not a failure: Tick keeps this value instead of putting -1. If
    // kPlexnoteCreated does arrive, the value of sendMessage replaces it.
    SessionResult = kSessionComposedUnconfirmed;
    Wait(5);
  } else if (op == kSessionFetchLists) {
    MassNotificationRequest& r = *SessionRequest;
    // The caller of op 6 passes two writable 64 KiB buffers (see the request).
    if (r.customResponse != nullptr) {
      // For this op customResponse is an output, although the request declares it const.
      platform::CopyToField(const_cast<char*>(r.customResponse), kMassNotificationListBuffer, g_responses);
    }
    if (r.templatesOut != nullptr) platform::CopyToField(r.templatesOut, kMassNotificationListBuffer, g_templates);
    Close(window);
  }
}

void LoggedIn(HWND window) {
  const Library& l = g_session.lib;
  switch (SessionRequest->op) {
    case kSessionSend: CreateMessage(window); break;
    case kSessionChoose:
    case kSessionCompose:
      // Starts the chain users, groups, and then either the selection dialog or the lists for
      // composing.
      if (Step(window, l.getTheListOfUsers())) Wait(5);
      break;
    // Being logged in is all that was asked, so the result is the value of the last step, taken
    // when the login began.
    case kSessionTestLogin: Close(window); break;
    case kSessionFetchLists:
      // Set before the call for ticks that come in while it runs, and again after it so that the
      // answer gets the full time.
      Wait(15);
      if (Step(window, l.retrieveLists())) Wait(15);
      break;
    default: break;
  }
}

void Tick(HWND window) {
  if (SessionTicksLeft == 0) {
    // Whatever the last call returned, a session that runs out of time counts as unanswered,
    // except for a composed message that was not confirmed.
    if (SessionResult != kSessionComposedUnconfirmed) SessionResult = -1;
    Close(window);
    return;
  }
  --SessionTicksLeft;
}

}  // namespace

char* SessionResponseList = g_responses;
char* SessionTemplateList = g_templates;

const char* MassNotificationLibraryName(uint8_t transport) {
  return transport != 0 ? "Plexlink_v7.dll" : "Plexlink.dll";
}

void FreeMassNotificationLibrary(uint8_t transport) {
  HMODULE& loaded = g_loaded[transport != 0 ? 1 : 0];
  if (loaded == nullptr) return;
  // Cleared because the handle is about to become invalid. The addresses in g_session.lib go stale
  // as well, so this must not run during a session; the next one loads the file and resolves them
  // again.
  if (MassNotificationLibrary == loaded) MassNotificationLibrary = nullptr;
  FreeLibrary(loaded);
  loaded = nullptr;
}

// Joins the names of one kind with a ";" after each, as in "bob;amy;". The array ends at the first
// empty name or after 255 recipients.
std::string SessionNameList(const MassNotificationRecipient* recipients, uint32_t kind) {
  std::string list;
  if (recipients == nullptr) return list;
  for (uint32_t i = 0; i < kListedRecipients && recipients[i].name[0] != '\0'; ++i) {
    if (recipients[i].id != kind) continue;
    const std::string name = platform::FieldText(recipients[i].name, sizeof recipients[i].name);
    // Counts the name, its ";" and one byte to spare. The first name that does not fit ends the
    // list, so later, shorter names are left out too.
    if (list.size() + name.size() + 2 > kMaxListLength) break;
    list += name;
    list += ';';
  }
  return list;
}

bool BeginMassNotificationSession(HWND window, MassNotificationRequest* request,
                                  std::function<void(int32_t)> end) {
  // False means that nothing was started and end will not be called. After true, end may already
  // have run, because several failures close the session before this function returns.
  if (window == nullptr || request == nullptr || MassNotificationSessionWindow != nullptr) return false;
  MassNotificationSessionWindow = window;
  SessionRequest = request;
  SessionResult = 0;
  SessionTicksLeft = 5;
  // Stored before the library is bound, since a failure there closes the session and needs it.
  g_session.end = std::move(end);
  g_session.bound = false;

  // The settings last saved: the server, the login and the transport.
  std::unique_ptr<BaseRecord> settings = CopySettingsInUse();
  if (settings) {
    BaseRecord* target = settings.get();
    // The copy of the settings in use is replaced only by a record of full size that read_base
    // keeps elsewhere; if target still points at the copy, there is nothing to move.
    if (read_base(&target) == kBaseRecordSize && target != settings.get()) *settings = *target;
  }
  const uint8_t transport = settings ? settings->ipServerKind : 0;
  // A missing library or function ends the session at once as unanswered,
  // so that every caller warns.
  if (!BindLibrary(transport)) {
    SessionResult = -1;
    Close(window);
    return true;
  }
  g_session.bound = true;
  const Library& l = g_session.lib;
  switch (request->op) {
    case kSessionSend:
    case kSessionChoose:
    case kSessionCompose:
    case kSessionTestLogin:
    case kSessionFetchLists: {
      if (!settings) {
        SessionResult = -1;
        Close(window);
        return true;
      }
      // Started before the login call, so that a server that stays silent is noticed.
      SetTimer(window, kSessionTimer, 1000, nullptr);
      const std::string server = ServerAddress(*settings);
      const std::string user =
          platform::FieldText(settings->massNotificationUser, sizeof settings->massNotificationUser);
      // The password is handed only to the library and wiped after the call.
      std::string password;
      ReadSettingsSecret(*settings, SettingsSecret::kMassNotificationPassword, password);
      const int value = l.resetSocketConnection(server.c_str(), user.c_str(), password.c_str(), window);
      OPENSSL_cleanse(password.data(), password.size());
      // The second call is made only if the first did not close the session. The chain then waits
      // for kPlexnoteLoggedIn, within the five seconds set above.
      if (Step(window, value)) Step(window, l.setSuppressIncomingMessages(1));
      break;
    }
    // Needs no login, settings or timer. The value is not recorded, so the callback gets 0.
    case kSessionSilence:
      l.setSuppressIncomingMessages(1);
      Close(window);
      break;
    default: Close(window); break;
  }
  return true;
}

LRESULT MassNotificationSessionMessage(HWND window, UINT msg, WPARAM wParam, LPARAM) {
  // The window is going away, so the callback is dropped without being called. WM_CLOSE goes
  // through Close instead and does deliver a result.
  if (msg == WM_DESTROY) {
    if (MassNotificationSessionWindow == window) {
      KillTimer(window, kSessionTimer);
      MassNotificationSessionWindow = nullptr;
      SessionRequest = nullptr;
      g_session.end = nullptr;
    }
    return 0;
  }
  // Answers that arrive after the session has closed, or for another window, end here.
  if (!Open(window) || SessionRequest == nullptr) return 0;
  const Library& l = g_session.lib;
  switch (msg) {
    case kPlexnoteLoggedIn: LoggedIn(window); break;
    case kPlexnoteUsers:
      if (Step(window, l.getTheListOfGroups())) Wait(5);
      break;
    case kPlexnoteGroups:
      if (SessionRequest->op == kSessionChoose) {
        Choose(window);
      } else if (SessionRequest->op == kSessionCompose) {
        if (Step(window, l.retrieveLists())) Wait(5);
      }
      break;
    // The last step of sending and composing: the value of sendMessage becomes the result, 0
    // included.
    case kPlexnoteCreated:
      SessionResult = l.sendMessage();
      Close(window);
      break;
    case kPlexnoteLists: Lists(window); break;
    case kPlexnoteErrorReply:
      SessionResult = 0;
      // Leaves the closing to the next timer tick, which finds the countdown at 0.
      SessionTicksLeft = 0;
      break;
    case WM_TIMER:
      // The host window may have timers of its own, so the id is checked.
      if (wParam == kSessionTimer) Tick(window);
      break;
    case WM_CLOSE: Close(window); break;
    default: break;
  }
  return 0;
}

void SetMassNotificationSessionFocuser(void (*focus)(HWND window)) { g_focus = focus; }

void WarnNoPlexnoteResponse(HWND owner) {
  LogError("Plexnote no response from server", __LINE__, kModule);
  platform::MessageBoxU16(owner, u"No response from server", u"Plexnote", MB_OK | MB_ICONWARNING);
}

int32_t FetchMassNotificationRecipients() {
  if (MassNotificationSessionWindow != nullptr) {
    // A second request shows the running session to the user instead of starting another; 1 tells
    // the caller so.
    if (g_focus != nullptr) g_focus(MassNotificationSessionWindow);
    return 1;
  }
  MassNotificationRequest request{};
  request.op = kSessionCompose;
  // Empty strings instead of null, so the runner finds valid text in each field.
  request.subject = "";
  request.text = "";
  request.customResponse = "";
  // Warns only below 0, when the server or library gave no answer. A 0, as after a refused step,
  // passes silently here, unlike in the queue's timer. The function returns 0 either way.
  if (RunMassNotificationSession(MainWindow, &request) < 0) WarnNoPlexnoteResponse(MainWindow);
  return 0;
}
