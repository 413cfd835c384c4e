// libFRClientAPI.so: the older implementation of the IP client interface,
// over TCP only, directly or through a SOCKS4 proxy, with payload scrambling.
// Every event goes into the client's queue, which FRClient_GetEvent empties
// one event at a time; each queued event posts one WM_TIMER. Keeps no log.
#include <mutex>
#include <new>
#include <set>

#include "libs/ipclient/common/client_api.h"
#include "libs/ipclient/legacy/client_context.h"

using fr_client::ClientContext;

namespace {

// The live clients; unloading the library destroys those still here.
class Registry {
 public:
  ~Registry() {
    std::set<ClientContext*> left;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      left.swap(clients_);
    }
    for (ClientContext* client : left) delete client;
  }
  void Add(ClientContext* client) {
    std::lock_guard<std::mutex> hold(mutex_);
    clients_.insert(client);
  }
  void Remove(ClientContext* client) {
    std::lock_guard<std::mutex> hold(mutex_);
    clients_.erase(client);
  }

 private:
  std::mutex mutex_;
  std::set<ClientContext*> clients_;
};

Registry& Clients() {
  static Registry registry;
  return registry;
}

ClientContext* ClientOf(void** handle) { return handle != nullptr ? static_cast<ClientContext*>(*handle) : nullptr; }

}  // namespace

// The older form takes no datagram flag: the station calls it with two arguments.
FRCLIENT_EXPORT int FRClient_Init(void** handle, HWND window) {
  if (handle == nullptr) return 0;
  auto* client = new (std::nothrow) ClientContext(window);
  if (client == nullptr) return 0;
  Clients().Add(client);
  *handle = client;
  return 0;
}

FRCLIENT_EXPORT int FRClient_Connect(void** handle, const char* host, int port) {
  if (ClientContext* client = ClientOf(handle)) client->Connect(host, port);
  return 0;
}

FRCLIENT_EXPORT int FRClient_SendRegistration(void** handle, const char* deviceType, const void* identity,
                                             int identityLength) {
  ClientContext* client = ClientOf(handle);
  return client != nullptr ? client->SendRegistration(deviceType, identity, identityLength) : 0;
}

FRCLIENT_EXPORT int FRClient_SendData(void** handle, const void* data, int length) {
  if (ClientContext* client = ClientOf(handle)) client->SendData(data, length);
  return 0;
}

FRCLIENT_EXPORT int FRClient_GetEvent(void** handle, int* code, int* value1, int* value2) {
  if (ClientContext* client = ClientOf(handle)) client->GetEvent(code, value1, value2);
  return 0;
}

FRCLIENT_EXPORT int FRClient_GetDataSize(void** handle) {
  ClientContext* client = ClientOf(handle);
  return client != nullptr ? client->GetDataSize() : 0;
}

FRCLIENT_EXPORT int FRClient_GetData(void** handle, void* buffer, int size) {
  ClientContext* client = ClientOf(handle);
  return client != nullptr ? client->GetData(buffer, size) : 0;
}

FRCLIENT_EXPORT int FRClient_SetConnTimeout(void** handle, int seconds) {
  if (ClientContext* client = ClientOf(handle)) client->SetConnTimeout(seconds);
  return 0;
}

FRCLIENT_EXPORT int FRClient_SetKeepAliveTimeout(void** handle, int seconds) {
  if (ClientContext* client = ClientOf(handle)) client->SetKeepAliveTimeout(seconds);
  return 0;
}

FRCLIENT_EXPORT int FRClient_SetKeepAliveFreq(void** handle, int seconds) {
  if (ClientContext* client = ClientOf(handle)) client->SetKeepAliveFreq(seconds);
  return 0;
}

FRCLIENT_EXPORT int FRClient_SetTypeOfService(void** handle, int value) {
  if (ClientContext* client = ClientOf(handle)) client->SetTypeOfService(value);
  return 0;
}

FRCLIENT_EXPORT int FRClient_Close(void** handle) {
  if (ClientContext* client = ClientOf(handle)) client->Close();
  return 0;
}

FRCLIENT_EXPORT int FRClient_Destroy(void** handle) {
  ClientContext* client = ClientOf(handle);
  if (client == nullptr) return 0;
  client->Close();
  Clients().Remove(client);
  *handle = nullptr;
  delete client;
  return 0;
}
