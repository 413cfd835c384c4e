// The one session of the mass-notification library with its server, and the
// module state around it.
//
// Threads. Everything here runs on the host's UI thread except two helpers
// that touch no session field: the connection's reader, which posts each
// block it reads (owned) and the server's close to a hidden window of the
// library, so that the receive, the caches and every notification run on the
// host thread; and the connect helper, which resolves the name and connects
// while the host thread waits at most kSocketWaitMs, running due timers
// (PumpTimersOnly) so that the link's ticks go on. Sends are non-blocking
// with the same bound.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "libs/massnotify/core/record_list.h"
#include "libs/massnotify/core/wire_protocol.h"
#include "platform/win_types.h"

namespace ipclient {
class SocketHandle;
}

namespace massnotify {

// Notifications posted to the host (or passed to its callback).
inline constexpr UINT WM_XML_REGISTERED = 1965;
inline constexpr UINT WM_XML_USER_LIST = 1966;
inline constexpr UINT WM_XML_GROUP_LIST = 1967;
inline constexpr UINT WM_XML_MESSAGE_KEY = 1968;
inline constexpr UINT WM_XML_CUSTOM_RESPONSES = 1969;
inline constexpr UINT WM_XML_CLOSED = 1971;
inline constexpr UINT WM_XML_ERROR = 1974;
inline constexpr UINT WM_XML_USER_ADDED = 1975;

// The bound of the connect (name resolution included) and of each send.
inline constexpr uint32_t kSocketWaitMs = 5000;

using NotifyCallback = void (*)(int, int, int);

struct PendingMessage : MessageArguments {};

class CXMLInterfaceSocket {
 public:
  CXMLInterfaceSocket();  // advances SessionCounter
  ~CXMLInterfaceSocket();
  CXMLInterfaceSocket(const CXMLInterfaceSocket&) = delete;
  CXMLInterfaceSocket& operator=(const CXMLInterfaceSocket&) = delete;

  int tag = 0;
  int loggedIn = 0;
  int errorFlag = 0;
  std::string sessionId;
  std::string localAddress;
  unsigned localPort = 0;
  int suppressIncoming = 0;
  int lastError = 0;
  std::string lastErrorText;
  ReceiveText receiveText;
  std::string userKey;
  std::string messageKey;
  PendingMessage pendingMessage;
  HWND notifyWindow = nullptr;
  NotifyCallback notifyCallback = nullptr;
  RecordList<std::string> customResponses;
  RecordList<TemplateEntry> templates;
  RecordList<MessageResponseEntry> messageResponses;
  RecordList<UserEntry> users;
  RecordList<GroupEntry> groups;
  int pendingFlag = 0;

  // The value SessionCounter took when this session was made.
  uint32_t Serial() const { return serial_; }

  // Resolves and connects (bounded); true when connected, with localAddress
  // and localPort read. Starts the reader.
  bool Connect(const std::string& server, uint16_t port = kServerPort);
  bool Connected() const;
  // Closes the connection and ends the reader (no notification).
  void Close();

  // Whether the session may send the requests that need a login.
  bool Ready() const { return loggedIn != 0 && !sessionId.empty(); }
  // Writes one request; false when it could not be sent whole in time.
  bool Send(Request request, const RequestValues& values = {});
  bool SendLogin(const std::string& login, const std::string& password);

  // Message creation from pendingMessage (the group-list reply's step).
  bool SendPendingMessage();
  // The create request from the current caches.
  bool SendCreateMessage(const MessageArguments& message);
  bool SendTemplateByName(const std::string& name);
  bool SendAcknowledge(const std::string& messageKeyText);

  // The receive notification: bytes the reader read.
  void OnReceive(std::string_view bytes);
  // The server closed the connection.
  void OnClosed();
  // One reply document.
  void HandleReply(std::string_view document);

  void Notify(UINT code, int wParam = 0, int lParam = 0) const;

 private:
  bool SendText(const std::string& text);
  void ReadError(const Reply& reply);

  uint32_t serial_ = 0;
  std::shared_ptr<ipclient::SocketHandle> handle_;
  std::thread reader_;
};

// Module state (one set per loaded library).
struct ModuleState {
  std::shared_ptr<CXMLInterfaceSocket> Session;
  std::atomic<int> SuppressIncoming{0};
  std::thread IncomingThread;
  std::atomic<int> IncomingRunFlag{1};
  std::atomic<uint32_t> SessionCounter{0};
};
ModuleState& Module();
// Makes the module state before an object whose destructor calls
// ShutDownModule, so that the state outlives that call.
void InitModule();

// The next session counter value: +1, and 1 in place of 0xFFFFFFFE or more.
uint32_t NextSessionCounter(uint32_t counter);

// The hidden window of the library (made on first use, on the host thread).
HWND LibraryWindow();
// Unload: ends the incoming-message thread, closes and deletes the session,
// joins every helper and destroys the hidden window.
void ShutDownModule();

// The incoming-message thread of the current session: started unless
// SuppressIncoming is set; StopIncomingThread ends and joins it.
void StartIncomingThread();
void StopIncomingThread();

// One message taken off the front of a drop file: the text before the first
// 0xB1, and what follows the four-character separator (empty when at most one
// character is left). nullopt when the text holds no 0xB1: the file is left
// for its writer to finish.
struct DropFileSplit {
  std::string message;
  std::string rest;
};
std::optional<DropFileSplit> SplitDropFile(std::string_view text);
// The message key of an incoming message: the text before its first ",".
std::string IncomingMessageKey(std::string_view message);

// "%02i%02i%02iPlexlink.DBG" (local month, day, year - 2000) in the current
// directory, one line "[hh:mm:ss] [number]\ttext\n" per call.
void WriteDebugLog(const char* text, int number);
std::string DebugLogFileName();

// The incoming-message box: Yes and No shown as "ACK" and "Cancel" (the
// labels the platform box can show are its own; RelabelledButtonText gives
// the label of each button).
int RelabelledMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type);
const char* RelabelledButtonText(int button);


}  // namespace massnotify
