/*
 * Runs the server session and the incoming-message loop on top of one hidden window. Connect
 * leaves the name lookup and connect to a helper thread, then starts a reader whose blocks go
 * through LibraryWindowProc to OnReceive and HandleReply, which fills the caches, notifies the
 * host and for some replies sends the next request. A second path polls a drop file, posts a
 * message to the same window for a box and waits for the answer before it takes another. Reader
 * posts carry the session's serial, so those of a replaced session are dropped. The threads must
 * end before the window is destroyed.
 */
#include "libs/massnotify/core/session.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <list>
#include <mutex>
#include <vector>

#include "libs/ipclient/common/socket.h"
#include "libs/massnotify/core/field_coding.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "platform/ui_services.h"

namespace massnotify {
namespace {

constexpr UINT kMsgReceived = WM_USER + 1;  // wParam: session serial; lParam: owned std::string
constexpr UINT kMsgClosed = WM_USER + 2;    // wParam: session serial
constexpr UINT kMsgIncoming = WM_USER + 3;  // wParam: session counter; lParam: owned std::string
constexpr uint32_t kSliceMs = 20;
// 5000 / 20 = 250 slices, the number of short waits a connect or a whole send may use.
constexpr uint32_t kSlices = kSocketWaitMs / kSliceMs;
constexpr uint32_t kPollMs = 1000;
constexpr char kDropFile[] = "incoming.txt";

// A connect on the helper thread; the host thread takes its result or, past
// the bound, abandons it (the helper then closes what it made).
struct ConnectAttempt {
  platform::Event done{true};
  std::mutex mutex;
  bool abandoned = false;
  // Guarded by mutex, like abandoned and local; -1 means no connection was made or the host has
  // already taken it.
  int fd = -1;
  sockaddr_in local{};
};

// Helper threads that may outlive the wait that started them: joined once
// finished, and all at unload.
struct Helper {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> finished;
};
struct Helpers {
  std::mutex mutex;
  std::list<Helper> list;
};
Helpers& AllHelpers() {
  static Helpers helpers;
  return helpers;
}

// Moves the entries out under the lock and joins them after releasing it, so a slow join does not
// block the list. With all set it also waits for helpers still at work, which may be inside a name
// lookup.
void JoinFinishedHelpers(bool all) {
  std::list<Helper> done;
  Helpers& helpers = AllHelpers();
  {
    std::lock_guard<std::mutex> lock(helpers.mutex);
    for (auto it = helpers.list.begin(); it != helpers.list.end();) {
      if (all || it->finished->load()) {
        done.push_back(std::move(*it));
        it = helpers.list.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (Helper& h : done) h.thread.join();
}

void RunConnect(const std::shared_ptr<ConnectAttempt>& attempt, std::string server, uint16_t port) {
  int fd = -1;
  in_addr address{};
  if (ipclient::ResolveIpv4(server, &address)) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  }
  sockaddr_in local{};
  if (fd >= 0) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr = address;
    bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0;
    // A non-blocking connect normally reports EINPROGRESS. Waiting in slices lets the helper see
    // abandoned within about 20 ms instead of holding the socket for the full bound.
    if (!connected && errno == EINPROGRESS) {
      for (uint32_t i = 0; i < kSlices && !connected; ++i) {
        {
          std::lock_guard<std::mutex> lock(attempt->mutex);
          if (attempt->abandoned) break;
        }
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(kSliceMs)) > 0) {
          // poll also reports a socket whose connect failed, so SO_ERROR decides whether the
          // connection really stands.
          int error = 0;
          socklen_t length = sizeof error;
          connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
          break;
        }
      }
    }
    socklen_t length = sizeof local;
    if (!connected || ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  // The result is handed over under the same lock the host uses to abandon the attempt. So either
  // the host finds the descriptor or the helper closes it, and it has one owner in both cases.
  std::lock_guard<std::mutex> lock(attempt->mutex);
  if (attempt->abandoned) {
    if (fd >= 0) ::close(fd);
  } else {
    attempt->fd = fd;
    attempt->local = local;
  }
  attempt->done.Set();
}

// The incoming-message thread's wake-up: a stop, or the host's answer.
struct IncomingSignals {
  std::mutex mutex;
  std::condition_variable changed;
  bool stop = false;
  bool answered = false;
};
IncomingSignals& Signals() {
  static IncomingSignals signals;
  return signals;
}

void SignalAnswered() {
  std::lock_guard<std::mutex> lock(Signals().mutex);
  Signals().answered = true;
  Signals().changed.notify_all();
}

bool IncomingRunning() {
  return Module().IncomingRunFlag.load() != 0 && Module().SuppressIncoming.load() == 0;
}

// Waits up to ms (real time) or until stopped; with forAnswer, until the
// host answered. False once the thread is to end.
bool IncomingWait(uint32_t ms, bool forAnswer) {
  std::unique_lock<std::mutex> lock(Signals().mutex);
  Signals().changed.wait_for(lock, std::chrono::milliseconds(ms),
                                   [&] { return Signals().stop || (forAnswer && Signals().answered); });
  // Running out of time still returns true, so a caller that waits for an answer must check
  // answered itself. SuppressIncoming wakes nobody; it is noticed when the current wait ends.
  return !Signals().stop && IncomingRunning();
}

std::optional<std::string> ReadDropFile() {
  // O_CREAT makes an empty file when there is none, which the loop treats as no message yet. The
  // path is relative to the current directory.
  const int fd = ::open(kDropFile, O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > kMaxDocumentChars) break;  // no box shows more
  }
  ::close(fd);
  return text;
}

void IncomingLoop(HWND window) {
  // Taken once at thread start, so the thread has to be started after its session is made;
  // ShowIncoming acknowledges only while the counter still has this value.
  const uint32_t remembered = Module().SessionCounter.load();
  while (IncomingRunning()) {
    const std::optional<std::string> text = ReadDropFile();
    std::optional<DropFileSplit> split;
    if (text && !text->empty()) split = SplitDropFile(*text);
    if (!split) {
      if (!IncomingWait(kPollMs, false)) break;
      continue;
    }
    // The file is removed and then rewritten with what follows the first message, so the next pass
    // finds the next message at the front.
    std::remove(kDropFile);
    if (!split->rest.empty()) {
      std::FILE* f = std::fopen(kDropFile, "wb");
      if (f != nullptr) {
        std::fwrite(split->rest.data(), 1, split->rest.size(), f);
        std::fclose(f);
      }
    }
    {
      std::lock_guard<std::mutex> lock(Signals().mutex);
      // Must be cleared before the post: the host could answer at once, and clearing afterwards
      // would wipe that answer and leave the loop waiting.
      Signals().answered = false;
    }
    if (!platform::PostOwned(window, kMsgIncoming, remembered, std::make_unique<std::string>(split->message))) break;
    // One box at a time: the next message waits for this one's answer.
    bool running = true;
    for (;;) {
      running = IncomingWait(kPollMs, true);
      std::lock_guard<std::mutex> lock(Signals().mutex);
      if (!running || Signals().answered) break;
    }
    // A further pause of one second after the answer, cut short only by a stop.
    if (!running || !IncomingWait(kPollMs, false)) break;
  }
}

void ShowIncoming(uint32_t counter, const std::string& message) {
  const int answer = RelabelledMessageBox(nullptr, message, "INCOMING MESSAGE", MB_YESNO);
  ModuleState& m = Module();
  // Read after the box returns, since the session may have been replaced while the box was open;
  // the counter check then keeps the answer from going out on the new one.
  const std::shared_ptr<CXMLInterfaceSocket> session = m.Session;
  if (answer == IDYES && session && m.SessionCounter.load() == counter) {
    session->SendAcknowledge(IncomingMessageKey(message));
  }
  // Needed for every answer, also "No" or a stale session, because the incoming loop takes no
  // further message until it is signalled.
  SignalAnswered();
}

LRESULT LibraryWindowProc(HWND, UINT msg, WPARAM wParam, LPARAM lParam) {
  ModuleState& m = Module();
  switch (msg) {
    case kMsgReceived: {
      // Ownership is taken before the serial is checked, so the block is freed even when its
      // session is gone. The local shared_ptr keeps the session alive if a handler's timers
      // replace Module().Session.
      const std::unique_ptr<std::string> bytes = platform::TakeOwned<std::string>(lParam);
      const std::shared_ptr<CXMLInterfaceSocket> session = m.Session;
      if (session && session->Serial() == wParam) session->OnReceive(*bytes);
      return 0;
    }
    case kMsgClosed: {
      const std::shared_ptr<CXMLInterfaceSocket> session = m.Session;
      if (session && session->Serial() == wParam) session->OnClosed();
      return 0;
    }
    case kMsgIncoming: {
      const std::unique_ptr<std::string> message = platform::TakeOwned<std::string>(lParam);
      ShowIncoming(static_cast<uint32_t>(wParam), *message);
      return 0;
    }
    default:
      return 0;
  }
}

HWND libraryWindow = nullptr;

}  // namespace

ModuleState& Module() {
  static ModuleState state;
  return state;
}

// Function-local statics are destroyed in reverse order of construction. Touching all three here,
// before the caller's object is complete, keeps them alive for that object's destructor.
void InitModule() {
  Module();
  AllHelpers();
  Signals();
}

// For example 5 gives 6, and 0xFFFFFFFD gives 1 because its successor 0xFFFFFFFE is already past
// the limit.
uint32_t NextSessionCounter(uint32_t counter) {
  const uint32_t next = counter + 1;
  return next >= 0xFFFFFFFEu ? 1u : next;
}

HWND LibraryWindow() {
  if (libraryWindow == nullptr || !IsWindow(libraryWindow)) {
    libraryWindow = platform::CreateWindowHandle(LibraryWindowProc);
  }
  return libraryWindow;
}

CXMLInterfaceSocket::CXMLInterfaceSocket() {
  ModuleState& m = Module();
  // The stored counter and serial_ are equal from here until the next session is made, which is
  // what marks this one as current.
  serial_ = NextSessionCounter(m.SessionCounter.load());
  m.SessionCounter.store(serial_);
  suppressIncoming = m.SuppressIncoming.load();
}

CXMLInterfaceSocket::~CXMLInterfaceSocket() { Close(); }

bool CXMLInterfaceSocket::Connect(const std::string& server, uint16_t port) {
  // Ends an earlier connection and its reader first; assigning to a std::thread that is still
  // joinable would terminate the program.
  Close();
  JoinFinishedHelpers(false);
  auto attempt = std::make_shared<ConnectAttempt>();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard<std::mutex> lock(AllHelpers().mutex);
    AllHelpers().list.push_back(Helper{std::thread([attempt, finished, server, port] {
                               RunConnect(attempt, server, port);
                               finished->store(true);
                             }),
                             finished});
  }
  bool done = false;
  for (uint32_t i = 0; i < kSlices && !done; ++i) {
    done = attempt->done.Wait(kSliceMs);
    // Runs between the slices, so due timers wait about 20 ms at most for a slow server or name
    // lookup.
    if (!done) platform::PumpTimersOnly();
  }
  int fd = -1;
  {
    std::lock_guard<std::mutex> lock(attempt->mutex);
    attempt->abandoned = true;  // from here on the helper closes what it makes
    fd = attempt->fd;
    attempt->fd = -1;
  }
  if (fd < 0) return false;
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &attempt->local.sin_addr, text, sizeof text);
  localAddress = text;
  localPort = ntohs(attempt->local.sin_port);
  handle_ = std::make_shared<ipclient::SocketHandle>(fd);
  const HWND window = LibraryWindow();
  // The reader captures the handle, serial and window by value and never touches this object, so
  // it needs no lock on session fields. The shared handle stays valid until the thread returns.
  reader_ = std::thread([handle = handle_, serial = serial_, window] {
    std::vector<char> buffer(kReceiveChunk);
    for (;;) {
      pollfd p{handle->fd(), POLLIN, 0};
      if (::poll(&p, 1, -1) < 0 && errno == EINTR) continue;
      // MSG_DONTWAIT keeps a wake-up without data from blocking here; EAGAIN then leads back to
      // poll.
      const ssize_t n = ::recv(handle->fd(), buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (n > 0) {
        platform::PostOwned(window, kMsgReceived, serial,
                            std::make_unique<std::string>(buffer.data(), static_cast<size_t>(n)));
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      // Reached at end of stream or on a read error. When this side closed the handle nothing is
      // posted, which is why Close gives no notification.
      if (!handle->IsClosed()) PostMessage(window, kMsgClosed, serial, 0);
      return;
    }
  });
  return true;
}

bool CXMLInterfaceSocket::Connected() const { return handle_ != nullptr && !handle_->IsClosed(); }

void CXMLInterfaceSocket::Close() {
  // The handle is closed before the join because the reader polls without a timeout and would
  // otherwise have no reason to end.
  if (handle_) handle_->Close();
  if (reader_.joinable()) reader_.join();
  handle_.reset();
}

bool CXMLInterfaceSocket::SendText(const std::string& text) {
  if (!Connected()) return false;
  // A timer run below may close this session and reset handle_; the local copy keeps the handle
  // usable for the IsClosed check.
  const std::shared_ptr<ipclient::SocketHandle> handle = handle_;
  size_t sent = 0;
  uint32_t slices = 0;
  while (sent < text.size()) {
    const ssize_t n = ipclient::SendNoSignal(handle->fd(), text.data() + sent, text.size() - sent);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    // Slices are counted over the whole text and not reset by progress, so a peer that drains
    // slowly can still use up the 250 waits. By then part of the request may already be sent.
    if (++slices > kSlices || handle->IsClosed()) return false;
    pollfd p{handle->fd(), POLLOUT, 0};
    ::poll(&p, 1, static_cast<int>(kSliceMs));
    platform::PumpTimersOnly();
  }
  return true;
}

bool CXMLInterfaceSocket::Send(Request request, const RequestValues& values) {
  switch (request) {
    // Registration and adding a user come before any login, so they need no session id. An
    // acknowledge needs just the id, and the other requests need Ready().
    case Request::kRegister:
    case Request::kAddUser:
      break;
    case Request::kAcknowledge:
      if (sessionId.empty()) return false;
      break;
    default:
      if (!Ready()) return false;
  }
  LoginValues login;
  login.sessionId = sessionId;
  login.localAddress = localAddress;
  return SendText(BuildRequest(request, login, values));
}

bool CXMLInterfaceSocket::SendLogin(const std::string& loginName, const std::string& password) {
  // With the id cleared, Ready() is false until a register reply brings a new one, even if
  // loggedIn is still set from before.
  sessionId.clear();
  userKey.clear();
  LoginValues login;
  login.localAddress = localAddress;
  login.login = loginName;
  login.password = password;
  return SendText(BuildRequest(Request::kRegister, login, {}));
}

bool CXMLInterfaceSocket::SendPendingMessage() {
  // Cleared before any check, so the message is tried once and later list replies go back to
  // notifying the host.
  pendingFlag = 0;
  if (!Ready()) return false;
  tag = pendingMessage.tag;
  const std::string recipients = RecipientList(pendingMessage.users, pendingMessage.groups, users, groups);
  if (pendingMessage.templates.empty()) {
    return Send(Request::kCreateMessage, CreateMessageValues(pendingMessage, recipients));
  }
  return Send(Request::kSendTemplateOverrides, SendTemplateOverrideValues(pendingMessage, recipients));
}

bool CXMLInterfaceSocket::SendCreateMessage(const MessageArguments& message) {
  pendingFlag = 0;
  if (!Ready()) return false;
  tag = message.tag;
  return Send(Request::kCreateMessage,
              CreateMessageValues(message, RecipientList(message.users, message.groups, users, groups)));
}

bool CXMLInterfaceSocket::SendTemplateByName(const std::string& name) {
  RequestValues v;
  v[Slot::kTemplate] = name;
  return Send(Request::kSendTemplateByName, v);
}

bool CXMLInterfaceSocket::SendAcknowledge(const std::string& messageKeyText) {
  RequestValues v;
  v[Slot::kMessageKey] = messageKeyText;
  v[Slot::kUserKey] = userKey;
  return Send(Request::kAcknowledge, v);
}

void CXMLInterfaceSocket::Notify(UINT code, int wParam, int lParam) const {
  // The window has precedence and gets a posted message, handled later. The callback runs at once,
  // inside the reply being handled. With neither set the notification is dropped.
  if (notifyWindow != nullptr) {
    PostMessage(notifyWindow, code, static_cast<WPARAM>(static_cast<intptr_t>(wParam)), lParam);
  } else if (notifyCallback != nullptr) {
    notifyCallback(static_cast<int>(code), wParam, lParam);
  }
}

// One block may complete several documents or none, so the loop takes whatever Next yields. The
// caller must hold a reference to the session, since a send in HandleReply can run timers that
// replace it.
void CXMLInterfaceSocket::OnReceive(std::string_view bytes) {
  errorFlag = 0;
  receiveText.Append(bytes);
  while (std::optional<std::string> document = receiveText.Next()) {
    HandleReply(*document);
    // A timer run during a send may have replaced this session.
    if (Module().Session.get() != this) return;
  }
  receiveText.Cap();
}

void CXMLInterfaceSocket::OnClosed() {
  loggedIn = 0;
  // Makes Connected() false and later sends fail; the finished reader thread is joined in Close.
  if (handle_) handle_->Close();
  Notify(WM_XML_CLOSED);
}

void CXMLInterfaceSocket::ReadError(const Reply& reply) {
  const std::optional<std::string> e = reply.Field("E");
  if (!e) return;
  // Stored even when it is 0, but only a positive number sets errorFlag and notifies. A reply
  // without an E field leaves the old value in place.
  lastError = LeadingNumber(*e);
  if (lastError > 0) {
    errorFlag = 1;
    Notify(WM_XML_ERROR, -2, -2);
  }
}

void CXMLInterfaceSocket::HandleReply(std::string_view document) {
  Reply reply;
  if (!ReadReply(document, reply)) return;
  const std::string& rid = reply.rid;
  if (rid == "RID_REGISTER") {
    if (const std::optional<std::string> sid = reply.Field("SID")) {
      sessionId = *sid;
      // An empty SID counts as a refused login: nothing is announced and loggedIn is left alone.
      // ReadError runs either way.
      if (!sessionId.empty()) {
        if (const std::optional<std::string> upk = reply.Field("UPK")) userKey = *upk;
        Notify(WM_XML_REGISTERED);
        loggedIn = 1;
      }
    }
    ReadError(reply);
  } else if (rid == "RID_CREATEUSER_PLEX_NOTE" || rid == "RID_SEND_TEMPLATE:") {
    if (const std::optional<std::string> mpk = reply.Field("MPK")) {
      messageKey = *mpk;
      Notify(WM_XML_MESSAGE_KEY);
    }
    ReadError(reply);
  } else if (rid == "RID_ADD_NEW_USER") {
    Notify(WM_XML_USER_ADDED);
  } else if (rid == "RID_GET_USER_LIST") {
    RebuildUsers(users, reply);
    // A set pendingFlag turns the list replies into a chain: users, then groups, then
    // SendPendingMessage. That order fills both caches before the recipients are looked up in
    // them.
    if (pendingFlag != 0) {
      Send(Request::kGetGroups);
    } else {
      Notify(WM_XML_USER_LIST);
    }
  } else if (rid == "RID_GET_GROUP_LIST") {
    RebuildGroups(groups, reply);
    if (pendingFlag != 0) {
      SendPendingMessage();
    } else {
      Notify(WM_XML_GROUP_LIST);
    }
  } else if (rid == "RID_GET_TEMPLATES") {
    RebuildTemplates(templates, reply);
    // Template replies notify nobody by themselves; the host hears once the custom responses
    // requested here arrive.
    Send(Request::kGetCustomResponses);
  } else if (rid == "RID_GET_CUSTOM_RESPONSE_LIST") {
    customResponses.Clear();
    if (const std::optional<std::string> crn = reply.Field("CRN")) {
      for (const std::string& name : NameList(*crn)) customResponses.Append(name);
      Notify(WM_XML_CUSTOM_RESPONSES);
    }
  }
}

void StartIncomingThread() {
  ModuleState& m = Module();
  if (m.SuppressIncoming.load() != 0) return;
  // Joins a thread from an earlier start before the signals are reset. Resetting first could clear
  // the stop that the old thread still has to see.
  StopIncomingThread();
  {
    std::lock_guard<std::mutex> lock(Signals().mutex);
    Signals().stop = false;
    Signals().answered = false;
  }
  m.IncomingRunFlag.store(1);
  const HWND window = LibraryWindow();
  m.IncomingThread = std::thread([window] { IncomingLoop(window); });
}

void StopIncomingThread() {
  ModuleState& m = Module();
  m.IncomingRunFlag.store(0);
  {
    std::lock_guard<std::mutex> lock(Signals().mutex);
    // Set under the mutex so that a thread about to wait cannot miss it. The join means this must
    // not be called from the incoming thread itself.
    Signals().stop = true;
    Signals().changed.notify_all();
  }
  if (m.IncomingThread.joinable()) m.IncomingThread.join();
}

void ShutDownModule() {
  // Both the incoming thread and the session's reader post to the hidden window, so they are
  // joined before it is destroyed. A second call finds nothing left to end.
  StopIncomingThread();
  ModuleState& m = Module();
  if (m.Session) m.Session->Close();
  m.Session.reset();
  JoinFinishedHelpers(true);
  if (libraryWindow != nullptr) platform::DestroyWindowHandle(libraryWindow);
  libraryWindow = nullptr;
}

std::optional<DropFileSplit> SplitDropFile(std::string_view text) {
  const size_t at = text.find(kListSeparator);
  if (at == std::string_view::npos) return std::nullopt;
  DropFileSplit split;
  split.message = std::string(text.substr(0, at));
  // With the separator at index 4, the rest starts at 8. A single leftover character, such as a
  // lone line feed, is dropped so that it does not become a new drop file.
  if (at + 4 < text.size()) split.rest = std::string(text.substr(at + 4));
  if (split.rest.size() <= 1) split.rest.clear();
  return split;
}

std::string IncomingMessageKey(std::string_view message) {
  const size_t comma = message.find(',');
  // "12,Fire" gives "12"; a message without a comma gives an empty key.
  return comma == std::string_view::npos ? std::string() : std::string(message.substr(0, comma));
}

std::string DebugLogFileName() {
  SYSTEMTIME st{};
  GetLocalTime(&st);
  char name[64];
  // 15 March 2024 gives "031524Plexlink.DBG", so each local day has its own file.
  std::snprintf(name, sizeof name, "%02i%02i%02iPlexlink.DBG", st.wMonth, st.wDay, st.wYear - 2000);
  return name;
}

void WriteDebugLog(const char* text, int number) {
  SYSTEMTIME st{};
  GetLocalTime(&st);
  std::FILE* f = std::fopen(DebugLogFileName().c_str(), "ab");
  if (f == nullptr) return;
  // A null text is written as an empty one. The file is opened and closed for each line, so
  // earlier lines are already handed to the system if the program ends abruptly.
  std::fprintf(f, "[%02i:%02i:%02i] [%i]\t%s\n", st.wHour, st.wMinute, st.wSecond, number, text ? text : "");
  std::fclose(f);
}

const char* RelabelledButtonText(int button) {
  switch (button) {
    case IDNO: return "Cancel";
    case IDYES:
    case IDABORT: return "ACK";
    case IDRETRY: return "ACK ALL";
    case IDIGNORE: return "Cancel";
    case IDOK: return "OK Sir!";
    default: return nullptr;
  }
}

int RelabelledMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) {
  // The 8-bit texts are read as code page 1255 and converted to UTF-16 for the platform box.
  return platform::MessageBoxU16(owner, Cp1255ToU16(text), Cp1255ToU16(caption), type);
}


}  // namespace massnotify
