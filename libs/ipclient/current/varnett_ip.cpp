// libVarnettIP.so: the current implementation of the IP client interface,
// over TCP or UDP. Each client is one SocketClient with one thread; the client
// reports through its current state, announced with WM_TIMER, which
// FRClient_GetEvent reads without consuming. Every call is logged in the
// traffic log.
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "libs/ipclient/common/client_api.h"
#include "libs/ipclient/common/traffic_log.h"
#include "libs/ipclient/common/wire_format.h"
#include "libs/ipclient/current/socket_client.h"
#include "platform/messages.h"

using ipclient::CutText;
using ipclient::FailureLine;
using ipclient::LogAt;
using ipclient::LogKind;
using varnett_ip::SocketClient;

namespace {

// Fixed texts are built into 49-character buffers.
constexpr size_t kTextBuffer = 49;

SocketClient* ClientOf(void** handle) { return handle != nullptr ? static_cast<SocketClient*>(*handle) : nullptr; }

void Info(int level, const char* text, const SocketClient* client) {
  LogAt(level, LogKind::kInfo, CutText(text, kTextBuffer), client != nullptr ? client->host : std::string());
}

// The client in the caller's variable; with none, its empty-handle line is logged.
SocketClient* ClientOr(void** handle, const char* nullLine) {
  SocketClient* client = ClientOf(handle);
  if (client == nullptr) Info(1, nullLine, nullptr);
  return client;
}

void Failure(const char* prefix, const std::exception& e, const SocketClient* client) {
  LogAt(1, LogKind::kError, FailureLine(prefix, e.what()), client != nullptr ? client->host : std::string());
}

}  // namespace

FRCLIENT_EXPORT int FRClient_Init(void** handle, HWND window, int datagram) {
  if (handle == nullptr) return 0;
  *handle = nullptr;
  ipclient::StartClientLog(1);
  ipclient::SetClientLogLevel(3);
  Info(2, "FRClient_Init starting", nullptr);
  SocketClient* client = nullptr;
  try {
    client = new SocketClient(datagram);
    *handle = client;
    client->hostWindow = window;
    if (!client->AllocateFrameBuffer()) {
      char text[kTextBuffer];
      std::snprintf(text, sizeof text, "FRClient_Init malloc fails (%d)\n", ENOMEM);
      LogAt(1, LogKind::kError, text, client->host);
      client->SetState(ipclient::kEventError);
    }
  } catch (const std::exception& e) {
    Failure("FRClient_Init fails", e, nullptr);
    // With no client the empty handle reports 9 on the caller's next FRClient_GetEvent.
    PostMessage(window, WM_TIMER, 0, 0);
  }
  return 0;
}

FRCLIENT_EXPORT int FRClient_Connect(void** handle, const char* host, int port) {
  SocketClient* client = ClientOr(handle, "FRClient_Connect fails null socket");
  if (client == nullptr) return 0;
  Info(2, "FRClient_Connect starting", client);
  if (client->HasThread()) {
    // A client connects once: the first connection ends before this one fails.
    client->Close();
    client->JoinThread();
  }
  client->host = host != nullptr ? host : "";
  client->port = static_cast<uint16_t>(port);
  try {
    int on = 1;
    client->IoControl(FIONBIO, &on);
    // Event 1 comes once the connection is established: at once for UDP (and
    // a TCP connect that completed at once), else from the client thread.
    if (client->ConnectTo(client->host, client->port)) client->SetState(ipclient::kEventConnected);
    client->StartThread();
    char text[kTextBuffer];
    std::snprintf(text, sizeof text, "Connected %s:%d", client->host.c_str(), static_cast<int>(client->port));
    Info(2, text, client);
  } catch (const std::exception& e) {
    Failure("FRClient_Connect fails", e, client);
    client->SetState(ipclient::kEventError);
  }
  Info(2, "FRClient_Connect ending", client);
  return 0;
}

FRCLIENT_EXPORT int FRClient_SendRegistration(void** handle, const char* deviceType, const void* identity,
                                             int identityLength) {
  SocketClient* client = ClientOr(handle, "FRClient_SendRegistration fails null socket");
  if (client == nullptr) return 0;
  LogAt(2, LogKind::kInfo, CutText("FRClient_SendRegistration starting", 255), client->host);
  // Always "SE2" and four identity bytes; a shorter identity is padded with zeros.
  uint8_t id[4] = {0, 0, 0, 0};
  if (identity != nullptr && identityLength > 0) {
    std::memcpy(id, identity, static_cast<size_t>(std::min(identityLength, 4)));
  }
  const auto bytes = ipclient::CurrentRegistration(id);
  client->QueueSend(bytes.data(), bytes.size());
  return 0;
}

FRCLIENT_EXPORT int FRClient_SendData(void** handle, const void* data, int length) {
  SocketClient* client = ClientOr(handle, "FRClient_Send fails null socket");
  if (client == nullptr) return 0;
  // A frame that cannot fit into the send buffer is dropped without a copy.
  if (length < 0 || (data == nullptr && length > 0) ||
      static_cast<size_t>(length) + ipclient::kFrameHeaderSize >= SocketClient::kSendBufferSize) {
    return 0;
  }
  std::vector<uint8_t> frame;
  try {
    frame.reserve(static_cast<size_t>(length) + ipclient::kFrameHeaderSize);
  } catch (const std::bad_alloc&) {
    LogAt(1, LogKind::kError, "FRClient_SendData malloc fails", client->host);
    return 0;
  }
  ipclient::AppendFrame(frame, static_cast<const uint8_t*>(data), static_cast<size_t>(length));
  client->QueueSend(frame.data(), frame.size());
  return 0;
}

FRCLIENT_EXPORT int FRClient_GetEvent(void** handle, int* code, int* value1, int* value2) {
  SocketClient* client = ClientOf(handle);
  int c = ipclient::kEventError;
  if (client == nullptr) {
    Info(1, "FRClient_GetEvent fails null socket", nullptr);
  } else {
    Info(2, "FRClient_GetEvent starting", client);
    c = client->state.load();
  }
  if (code != nullptr) *code = c;
  if (value1 != nullptr) *value1 = 0;
  if (value2 != nullptr) *value2 = 0;
  return 0;
}

FRCLIENT_EXPORT int FRClient_GetDataSize(void** handle) {
  SocketClient* client = ClientOr(handle, "FRClient_GetDataSize fails null socket");
  if (client == nullptr) return 0;
  Info(2, "FRClient_GetDataSize starting", client);
  return client->OldestLength();
}

FRCLIENT_EXPORT int FRClient_GetData(void** handle, void* buffer, int size) {
  SocketClient* client = ClientOr(handle, "FRClient_GetData fails null socket");
  if (client == nullptr) return 0;
  Info(2, "FRClient_GetData starting", client);
  // No buffer to copy into: the message stays for a proper call.
  if (buffer == nullptr || size < 0) return 0;
  varnett_ip::Message message;
  if (!client->TakeOldest(&message)) return 0;
  // A message longer than the buffer is cut; its tail is lost.
  const size_t copied = std::min(message.data.size(), static_cast<size_t>(size));
  if (copied != 0) std::memcpy(buffer, message.data.data(), copied);
  return static_cast<int>(copied);
}

FRCLIENT_EXPORT int FRClient_SetConnTimeout(void** handle, int value) {
  SocketClient* client = ClientOr(handle, "FRClient_SetCommTimeout fails null socket");
  if (client == nullptr) return 0;
  client->connectTimeout = value;
  // The value in milliseconds as the receive and the send time-out.
  timeval limit{};
  limit.tv_sec = value / 1000;
  limit.tv_usec = static_cast<suseconds_t>(value % 1000) * 1000;
  try {
    client->SetOption(SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    client->SetOption(SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  } catch (const std::exception& e) {
    Failure("FRClient_SetConnTimeout fails", e, client);
  }
  return 0;
}

FRCLIENT_EXPORT int FRClient_SetKeepAliveTimeout(void** handle, int value) {
  SocketClient* client = ClientOr(handle, "FRClient_SetKeepAliveTimeout fails null socket");
  if (client == nullptr) return 0;
  client->keepAliveTimeout = value;
  return 0;
}

FRCLIENT_EXPORT int FRClient_SetKeepAliveFreq(void** handle, int value) {
  SocketClient* client = ClientOr(handle, "FRClient_SetKeepAliveFreq fails null socket");
  if (client == nullptr) return 0;
  client->keepAliveInterval = value;
  return 0;
}

FRCLIENT_EXPORT int FRClient_SetTypeOfService(void** handle, int value) {
  SocketClient* client = ClientOr(handle, "FRClient_SetTypeOfService fails null socket");
  if (client == nullptr) return 0;
  const int tos = static_cast<int>(static_cast<uint8_t>(value));
  try {
    client->SetOption(IPPROTO_IP, IP_TOS, &tos, sizeof tos);
  } catch (const std::exception& e) {
    Failure("FRClient_SetTypeOfService fails", e, client);
  }
  return 0;
}

FRCLIENT_EXPORT int FRClient_Close(void** handle) {
  SocketClient* client = ClientOr(handle, "FRClient_Close fails null socket");
  if (client == nullptr) return 0;
  // The client thread finds the socket closed and ends by itself.
  client->Close();
  return 0;
}

FRCLIENT_EXPORT int FRClient_Destroy(void** handle) {
  SocketClient* client = ClientOf(handle);
  Info(2, "FRClient_Destory starting", client);
  if (client == nullptr) return 0;
  client->Close();
  client->JoinThread();
  client->FreeFrameBuffer();
  client->DiscardMessages();
  ipclient::StartClientLog(0);
  *handle = nullptr;
  delete client;
  return 0;
}
