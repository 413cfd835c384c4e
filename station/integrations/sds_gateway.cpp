/*
 * Exchanges SDS texts with an HTTP gateway in both directions. An outgoing frame is turned into a
 * GET line on the caller's thread and queued; one sender thread opens a connection for each,
 * writes the request and closes without reading a reply. Incoming connections are taken by an
 * accept thread and served on a thread each, which puts a delivered text into the first TETRA
 * channel's receive ring or answers with a page. The threads work on copies of the settings,
 * refreshed at every listener start and send. StopSdsListener ends and joins all of them.
 */
#include "station/integrations/sds_gateway.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/api/http_date.h"
#include "station/core/base_record.h"
#include "station/core/channel_settings.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/integrations/gateway_text.h"
#include "station/integrations/traffic_log.h"
#include "station/link/receive_rings.h"
#include "station/ssl/blocking_socket.h"

// Held while http.log is appended to, as the sender, the connection threads and the callers of
// SendSdsOverHttp all write there.
platform::CriticalSection HttpLogLock;

namespace {

// The limit for one socket call, not for a whole request.
constexpr int32_t kSocketTimeoutSeconds = 10;
constexpr int32_t kMaxHeaderLines = 100;
constexpr size_t kFilePiece = 5000;
// Ends with the empty line that closes the request head, so it has to be written last.
constexpr const char* kRequestHeaders =
    "User-Agent: Mozilla/1.22 (Windows; U; 32bit)\r\nAccept: */*\r\nAccept: image/gif\r\nAccept: "
    "image/x-xbitmap\r\nAccept: image/jpeg\r\n\r\n";

// What the threads need of the settings, copied on the UI thread.
struct SdsSettings {
  std::string gateway;  // host name or dotted address
  uint16_t port = 0;
  // Stays -1 when no channel has a TETRA mode; incoming texts are then dropped.
  int32_t tetraChannel = -1;  // the first channel with a TETRA mode
  std::string dataFolder;
};
std::mutex g_settingsMutex;
SdsSettings g_settings;

// Hands out a copy, so a thread keeps one consistent set for a whole request even when the
// settings are replaced meanwhile.
SdsSettings Settings() {
  std::lock_guard<std::mutex> hold(g_settingsMutex);
  return g_settings;
}

// Builds the new set without the lock and holds it only for the swap. With no active settings the
// gateway stays empty, and FromGateway then refuses every peer.
void RefreshSettings() {
  SdsSettings s;
  if (ActiveSettings != nullptr) {
    s.gateway = platform::FieldText(ActiveSettings->sdsGateway, sizeof ActiveSettings->sdsGateway);
    s.port = static_cast<uint16_t>(ActiveSettings->sdsPort & 0xFFFF);
    for (int32_t c = 0; c < 4; ++c) {
      const uint8_t mode = ActiveSettings->channels[c].mode;
      if (mode == kChannelTetra1 || mode == kChannelTetra2) {
        s.tetraChannel = c;
        break;
      }
    }
  }
  s.dataFolder = DataFolder;
  std::lock_guard<std::mutex> hold(g_settingsMutex);
  g_settings = std::move(s);
}

void LogText(std::string_view text, uint32_t kind) {
  LogHttpTraffic(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()), kind);
}

void LogException(const CBlockingSocketException& e) {
  char message[160];
  e.GetErrorMessage(message, sizeof message);
  LogText(message, 2);
}

// ---- the sender ----

struct OutgoingSds {
  // Gateway and port are kept with each frame, so a later settings change does not redirect one
  // that is already queued.
  std::string gateway;
  uint16_t port;
  std::string line;
};

// Sends the queued frames one at a time in the order they were pushed. The thread is started by
// the first Push, and again by a Push that follows a Stop.
class Sender {
 public:
  void Push(OutgoingSds sds) {
    std::lock_guard<std::mutex> hold(mutex_);
    // The thread is not joinable before the first Push and after Stop has joined it; stop_ must be
    // cleared in the second case, or the new thread would end at once.
    if (!thread_.joinable()) {
      stop_ = false;
      thread_ = std::thread([this] { Run(); });
    }
    queue_.push_back(std::move(sds));
    ++pending_;
    changed_.notify_all();
  }
  void Stop() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      stop_ = true;
      // Only the waiting frames are taken off; Run still counts down the one being sent. With one
      // running and three waiting, 4 becomes 1 here and 0 when the send returns.
      pending_ -= static_cast<uint32_t>(queue_.size());
      queue_.clear();
      changed_.notify_all();
    }
    // Joined without the lock, because Run needs the mutex to count down its last frame and the
    // two would otherwise wait for each other.
    if (thread_.joinable()) thread_.join();
  }
  uint32_t Pending() {
    std::lock_guard<std::mutex> hold(mutex_);
    return pending_;
  }

 private:
  void Run() {
    while (true) {
      OutgoingSds sds;
      {
        std::unique_lock<std::mutex> hold(mutex_);
        // The condition is tested before waiting, so a frame pushed before the thread got here is
        // not missed.
        changed_.wait(hold, [this] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        sds = std::move(queue_.front());
        queue_.pop_front();
      }
      // Runs without the lock, so Push never waits for the network. The frame counts as pending
      // until this returns.
      Send(sds);
      std::lock_guard<std::mutex> hold(mutex_);
      --pending_;
    }
  }
  // A failure at any step is logged and the frame is given up; there is no second try. Each part
  // is logged only after it was written.
  static void Send(const OutgoingSds& sds) {
    CBlockingSocket socket;
    try {
      CSocketAddress address;
      CBlockingSocket::GetHostByName(&address, sds.gateway.c_str(), sds.port);
      socket.Create(SOCK_STREAM);
      socket.Connect(address, kSocketTimeoutSeconds);
      socket.Write(sds.line.data(), static_cast<int32_t>(sds.line.size()), kSocketTimeoutSeconds);
      LogText(sds.line, 1);
      socket.Write(kRequestHeaders, static_cast<int32_t>(std::strlen(kRequestHeaders)), kSocketTimeoutSeconds);
      LogText(kRequestHeaders, 1);
      socket.Close();
    } catch (const CBlockingSocketException& e) {
      LogException(e);
      // Close may throw as well, and an exception leaving the thread would end the program.
      try {
        socket.Close();
      } catch (const CBlockingSocketException&) {
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<OutgoingSds> queue_;
  uint32_t pending_ = 0;
  bool stop_ = false;
  std::thread thread_;
};
Sender g_sender;

// ---- the listener ----

// One accepted connection and its thread; the stopper shuts its socket down
// to end a read that waits.
struct Connection {
  CHttpSocket socket;
  // Guards "closed" and the closing of the socket, so the stopper cannot shut down a descriptor
  // number that was closed and given to something else.
  std::mutex mutex;
  bool closed = false;
  // Set as the thread's last act, so joining a connection marked done hardly waits.
  std::atomic<bool> done{false};
  std::thread thread;
};

CBlockingSocket g_listenSocket;  // SdsListenSocket
std::thread g_acceptThread;
std::mutex g_connectionsMutex;
// Holds pointers because each thread keeps the address of its Connection while the list changes
// around it.
std::list<std::unique_ptr<Connection>> g_connections;
std::atomic<bool> g_listening{false};

void WriteAll(CBlockingSocket& socket, std::string_view bytes) {
  socket.Write(bytes.data(), static_cast<int32_t>(bytes.size()), kSocketTimeoutSeconds);
}

std::string OkHead(size_t length) {
  char date[32];
  FormatHttpDate(date);
  char head[256];
  std::snprintf(head, sizeof head,
                "HTTP/1.0 200 OK\r\nServer: Varnett SOCK01\r\nDate: %s\r\nContent-Type: text/html\r\nAccept-Ranges: "
                "bytes\r\nContent-Length: %zu\r\n\r\n",
                date, length);
  return head;
}

// Compares addresses only, since the gateway's own port differs from one connection to the next.
// The name is looked up at every request; an empty or unresolvable one matches nobody.
bool FromGateway(const CSocketAddress& peer, const std::string& gateway) {
  if (gateway.empty()) return false;
  try {
    CSocketAddress address;
    CBlockingSocket::GetHostByName(&address, gateway.c_str(), 0);
    return address.IPAddr() == peer.IPAddr();
  } catch (const CBlockingSocketException& e) {
    LogException(e);
    return false;
  }
}

void Deliver(std::string_view text, int32_t channel) {
  // Tested before the cast below, which would turn -1 into 4,294,967,295.
  if (channel < 0) {
    LogText("SDS text dropped: no TETRA channel", 2);
    return;
  }
  if (!AppendToReceiveRing(static_cast<uint32_t>(channel), reinterpret_cast<const uint8_t*>(text.data()),
                           static_cast<uint32_t>(text.size()))) {
    LogText("SDS text refused: the TETRA channel's receive ring is full", 2);
  }
}

// Handles one request per connection. A socket error at any step is logged and ends the exchange,
// and the socket is closed on every path.
void Serve(Connection& c, const CSocketAddress& peer) {
  const SdsSettings settings = Settings();
  try {
    char line[2048];
    const int32_t n = c.socket.ReadHeaderLine(line, sizeof line, kSocketTimeoutSeconds);
    LogHttpTraffic(reinterpret_cast<const uint8_t*>(line), static_cast<uint32_t>(n), 0);
    // The log got the line with its line end; the parser gets it without.
    line[std::strcspn(line, "\r\n")] = '\0';
    char header[1024];
    // No header is used, but they are read up to the empty line, or 100 lines at most, because
    // closing a socket with unread input can reset the connection and cut off the reply.
    for (int32_t i = 0; i < kMaxHeaderLines; ++i) {
      c.socket.ReadHeaderLine(header, sizeof header, kSocketTimeoutSeconds);
      if (std::strcmp(header, "\r\n") == 0 || std::strcmp(header, "\n") == 0) break;
    }
    const bool gateway = FromGateway(peer, settings.gateway);
    const SdsRequest request = ParseSdsRequest(line, gateway);
    switch (request.action) {
      case SdsAction::kDrop:
      case SdsAction::kNoReply:
        break;
      case SdsAction::kNotFound:
        if (request.refusedPeer) {
          char note[96];
          std::snprintf(note, sizeof note, "request from %s refused", peer.DottedDecimal());
          LogText(note, 2);
        }
        WriteAll(c.socket, kSdsNotFoundReply);
        break;
      case SdsAction::kDeliver:
        Deliver(request.text, settings.tetraChannel);
        WriteAll(c.socket, OkHead(0));
        break;
      case SdsAction::kServeDefault: {
        std::string file;
        // With an empty folder the path would become "/default.htm" in the root directory, so that
        // is answered as not found.
        if (settings.dataFolder.empty() || !platform::ReadWholeFile(settings.dataFolder + "/default.htm", file)) {
          WriteAll(c.socket, kSdsNotFoundReply);
          break;
        }
        WriteAll(c.socket, OkHead(file.size()));
        // Each piece gets its own timeout: a file of 12,000 bytes goes as 5,000, 5,000 and 2,000.
        for (size_t at = 0; at < file.size(); at += kFilePiece) {
          WriteAll(c.socket, std::string_view(file).substr(at, kFilePiece));
        }
        break;
      }
    }
  } catch (const CBlockingSocketException& e) {
    LogException(e);
  }
  // Closing and marking happen under one lock, so the stopper sees either an open socket or
  // "closed".
  std::lock_guard<std::mutex> hold(c.mutex);
  try {
    c.socket.Close();
  } catch (const CBlockingSocketException&) {
  }
  c.closed = true;
}

// Moves connections out of the list under the lock and joins them after releasing it. Without
// "all" only those already done are taken; with it, every one is, and its socket is shut down
// first.
void JoinFinished(bool all) {
  std::list<std::unique_ptr<Connection>> finished;
  {
    std::lock_guard<std::mutex> hold(g_connectionsMutex);
    for (auto it = g_connections.begin(); it != g_connections.end();) {
      if (all || (*it)->done.load()) {
        if (all) {
          std::lock_guard<std::mutex> socketHold((*it)->mutex);
          // Shuts down but does not close: a waiting read returns, and the connection's own thread
          // still does the closing.
          if (!(*it)->closed) ::shutdown(static_cast<int>((*it)->socket), SHUT_RDWR);
        }
        // The iterator steps on before the node is moved; afterwards it would walk through the
        // other list.
        finished.splice(finished.end(), g_connections, it++);
      } else {
        ++it;
      }
    }
  }
  for (auto& c : finished) {
    if (c->thread.joinable()) c->thread.join();
  }
}

void AcceptLoop() {
  while (true) {
    auto c = std::make_unique<Connection>();
    CSocketAddress peer;
    try {
      if (g_listenSocket.Accept(c->socket, &peer) == 0) return;  // the listener was closed
    } catch (const CBlockingSocketException& e) {
      LogException(e);
      return;
    }
    // Finished threads are collected at each new connection, so the list does not grow with every
    // request served.
    JoinFinished(false);
    Connection* raw = c.get();
    std::lock_guard<std::mutex> hold(g_connectionsMutex);
    // The peer's address is copied into the thread, as the loop's variable is gone after this
    // round. The raw pointer stays valid because only ownership moves into the list.
    raw->thread = std::thread([raw, peer] {
      Serve(*raw, peer);
      raw->done.store(true);
    });
    g_connections.push_back(std::move(c));
  }
}

}  // namespace

// Refreshes the settings even when already listening, so a changed gateway takes effect at once. A
// changed port needs a stop and a new start, since only a fresh start binds.
void StartSdsListener(HWND mainWindow) {
  RefreshSettings();
  if (g_listening.load()) return;
  const SdsSettings settings = Settings();
  try {
    g_listenSocket.Create(SOCK_STREAM);
    const int on = 1;
    // Lets the port be bound again while connections of an earlier run are still winding down in
    // the TCP stack.
    g_listenSocket.SetSockOpt(SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    g_listenSocket.Bind(CSocketAddress(0, settings.port));
    g_listenSocket.Listen(5);
  } catch (const CBlockingSocketException& e) {
    char message[160];
    e.GetErrorMessage(message, sizeof message);
    try {
      // Gives up the half-prepared socket, so that a later start can create it anew.
      g_listenSocket.Close();
    } catch (const CBlockingSocketException&) {
    }
    platform::MessageBoxU16(mainWindow, platform::Cp1252ToU16(message), u"Server Error", MB_OK | MB_ICONWARNING);
    return;
  }
  g_listening.store(true);
  g_acceptThread = std::thread(AcceptLoop);
}

void StopSdsListener() {
  // Comes before the test below because the sender runs whether or not the listener does.
  g_sender.Stop();
  if (!g_listening.exchange(false)) return;
  try {
    // Makes the waiting Accept return, which ends the accept thread. It is joined before the
    // connections are, so none can be added after the last sweep.
    g_listenSocket.Close();
  } catch (const CBlockingSocketException&) {
  }
  if (g_acceptThread.joinable()) g_acceptThread.join();
  JoinFinished(true);
}

bool SdsListenerRunning() { return g_listening.load(); }

namespace {
// A program that ends without StopSdsListener still joins the threads
// before their state goes.
struct StopAtExit {
  // Being defined last among this file's globals, the object is destroyed first, while the sender,
  // the list and the mutexes still exist. A std::thread destroyed unjoined would end the program.
  ~StopAtExit() { StopSdsListener(); }
} g_stopAtExit;
}  // namespace

void SendSdsOverHttp(const uint8_t* bytes, uint32_t length) {
  if (bytes == nullptr || ActiveSettings == nullptr) return;
  if (length > kMaxSdsFrameBytes) {
    char note[96];
    std::snprintf(note, sizeof note, "frame of %u bytes not sent: an SDS carries at most %u", length,
                  kMaxSdsFrameBytes);
    LogText(note, 2);
    return;
  }
  // Also gives the connection threads the current settings; the frame itself takes its values
  // straight from ActiveSettings.
  RefreshSettings();
  const std::string hex = UpperHex(bytes, length);
  char tag[7];
  SdsTimeTag(tag);
  std::string password;
  ReadSettingsSecret(*ActiveSettings, SettingsSecret::kSdsPassword, password);
  const std::string to = platform::FieldText(ActiveSettings->rtuGroupSsi, sizeof ActiveSettings->rtuGroupSsi);
  const std::string user = platform::IniString("tetra", "sds_user", "Varnett", MainIniPath());
  OutgoingSds sds;
  sds.gateway = platform::FieldText(ActiveSettings->sdsGateway, sizeof ActiveSettings->sdsGateway);
  sds.port = static_cast<uint16_t>(ActiveSettings->sdsPort & 0xFFFF);
  // The settings' values are URL-encoded, so a space or ampersand in them cannot split the request
  // line or the query. The time tag and the frame are hexadecimal digits and need no encoding.
  sds.line = "GET /intercept/sendsds?to=" + UrlEncode(to) + "&user=" + UrlEncode(user) + "&pass=" +
             UrlEncode(password) + "&text=" + kSdsHeader + tag + hex + " HTTP/1.0\r\n";
  g_sender.Push(std::move(sds));
}

uint32_t SdsFramesPending() { return g_sender.Pending(); }

// Packs the UTC time as month from bit 16, day from bit 11, hour from bit 6 and minute in the low
// six bits. The 15th of March, 12:34, is 0x30000 + 0x7800 + 0x300 + 0x22, which gives "037B22".
// Seven characters hold the six digits and the terminator.
void SdsTimeTag(char out[7]) {
  SYSTEMTIME now;
  GetSystemTime(&now);
  const uint32_t value = ((now.wMonth & 0xFFu) << 16) | ((now.wDay & 0x1Fu) << 11) | ((now.wHour & 0x1Fu) << 6) |
                         (now.wMinute & 0x3Fu);
  std::snprintf(out, 7, "%06X", value & 0xFFFFFFu);
}

// Cuts the line in place at its first two spaces; method and url then point into it, so they live
// as long as the line does. With fewer than two spaces it returns 0 and leaves the line unchanged.
// Either output pointer may be null.
uint32_t SplitRequestLine(char* line, char** method, char** url) {
  if (line == nullptr) return 0;
  char* first = std::strchr(line, ' ');
  if (first == nullptr) return 0;
  char* second = std::strchr(first + 1, ' ');
  if (second == nullptr) return 0;
  *first = '\0';
  *second = '\0';
  if (method != nullptr) *method = line;
  if (url != nullptr) *url = first + 1;
  return 1;
}

// Decides what to do with a request line and has no effect beyond cutting it. A line that cannot
// be split leaves the result at its defaults.
SdsRequest ParseSdsRequest(char* line, bool fromGateway) {
  SdsRequest out;
  char* method = nullptr;
  char* url = nullptr;
  if (SplitRequestLine(line, &method, &url) == 0) return out;
  if (strcasecmp(method, "GET") != 0) {
    out.action = SdsAction::kNotFound;
    return out;
  }
  const std::string_view whole(url);
  const size_t question = whole.find('?');
  const std::string_view path = whole.substr(0, question);
  if (path == "/sdsService") {
    if (!fromGateway) {
      out.action = SdsAction::kNotFound;
      out.refusedPeer = true;
      return out;
    }
    // Stands for every incomplete query below; only a query that passes all the tests becomes a
    // delivery.
    out.action = SdsAction::kNoReply;
    if (question == std::string_view::npos) return out;
    const std::string_view query = whole.substr(question + 1);
    // Goes by position, not by parameter name: the text is the second parameter's value and runs
    // to the end of the query, further ampersands included. "a=1&b=Hi&c" gives "Hi&c". An empty
    // name or value in either pair means nothing is delivered.
    const size_t firstEquals = query.find('=');
    if (firstEquals == std::string_view::npos || firstEquals == 0) return out;
    const size_t amp = query.find('&', firstEquals + 1);
    if (amp == std::string_view::npos || amp == firstEquals + 1) return out;
    const size_t secondEquals = query.find('=', amp + 1);
    if (secondEquals == std::string_view::npos || secondEquals == amp + 1 || secondEquals + 1 >= query.size()) {
      return out;
    }
    out.action = SdsAction::kDeliver;
    out.text = query.substr(secondEquals + 1);
    return out;
  }
  // Besides "/default.htm", paths of up to two characters get the default page: an empty one, "/"
  // or "/a".
  if (path.size() < 3 || path == "/default.htm") {
    out.action = SdsAction::kServeDefault;
    return out;
  }
  out.action = SdsAction::kNotFound;  // /intercept/sendsds and every other file
  return out;
}

// Appends one entry, with the local time and the kind, to http.log. A kind above 2 is logged as
// ERROR, and null bytes give an entry with the prefix alone.
void LogHttpTraffic(const uint8_t* bytes, uint32_t count, uint32_t kind) {
  static constexpr const char* kKinds[] = {"RX", "TX", "ERROR"};
  SYSTEMTIME now;
  GetLocalTime(&now);
  char prefix[48];
  std::snprintf(prefix, sizeof prefix, "\r\n[%s %02u/%02u/%02u  %02u:%02u:%02u] ", kKinds[kind < 3 ? kind : 2],
                now.wMonth % 100u, now.wDay % 100u, now.wYear % 100u, now.wHour % 100u, now.wMinute % 100u,
                now.wSecond % 100u);
  // The value behind "pass=" is masked before the text goes near the file, as the sender logs its
  // whole request line.
  const std::string text =
      bytes != nullptr ? MaskTrafficValue(std::string_view(reinterpret_cast<const char*>(bytes), count), "pass=", kQueryValueEnd)
                       : std::string();
  platform::CriticalSectionLock hold(HttpLogLock);
  AppendTrafficLog("http.log", prefix + text);
}
