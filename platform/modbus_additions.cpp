/*
 * Waits for connections and requests in short poll steps that also look at a process-wide
 * terminate flag and the caller's stop value. An accept hands the new socket to the context, then
 * writes the peer's address into the buffer registered for that context. The log stream and the
 * buffer registry are shared between threads, each behind its own mutex.
 */
#include "platform/modbus_additions.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace platform {
namespace {

constexpr int kPollStepMs = 50;

std::atomic<int> g_terminate{0};

std::mutex g_logMutex;
FILE* g_logFile = nullptr;  // null: standard error

// Guards the registry and also the writes into the registered buffers: once modbus_set_addr has
// removed an entry, no accept still writes to that buffer.
std::mutex g_addrMutex;
std::map<const modbus_t*, std::pair<char*, size_t>>& AddressBuffers() {
  static std::map<const modbus_t*, std::pair<char*, size_t>> buffers;
  return buffers;
}

bool Stopping(const std::atomic<uint32_t>* stop) {
  return g_terminate.load() != 0 || (stop != nullptr && stop->load() != 0);
}

// Waits until fd is readable: 1 readable, 0 stopping, -1 failed.
int WaitReadable(int fd, const std::atomic<uint32_t>* stop) {
  // poll ignores a negative descriptor, so without this test the loop would run until a stop.
  if (fd < 0) return -1;
  for (;;) {
    if (Stopping(stop)) return 0;
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, kPollStepMs);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) continue;
    if ((p.revents & POLLNVAL) != 0) return -1;
    // A hang-up or socket error also counts as readable; the accept or receive that follows then
    // reports it.
    return 1;
  }
}

}  // namespace

void modbus_set_terminate(int terminate) { g_terminate.store(terminate != 0 ? 1 : 0); }
int modbus_get_terminate() { return g_terminate.load(); }

bool modbus_set_logfile(const std::string& folder) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += "modbus.log";
  FILE* file = std::fopen(path.c_str(), "a");
  if (file == nullptr) return false;
  std::lock_guard<std::mutex> lock(g_logMutex);
  // The new file is already open, so a failed open leaves the old log in use; the lock keeps
  // modbus_logger off the stream being closed.
  if (g_logFile != nullptr) std::fclose(g_logFile);
  g_logFile = file;
  return true;
}

void modbus_logger(const char* format, ...) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  FILE* out = g_logFile != nullptr ? g_logFile : stderr;
  va_list args;
  va_start(args, format);
  std::vfprintf(out, format, args);
  va_end(args);
  std::fflush(out);
}

void modbus_set_addr(modbus_t* ctx, char* buffer, size_t size) {
  std::lock_guard<std::mutex> lock(g_addrMutex);
  if (buffer == nullptr || size == 0) {
    AddressBuffers().erase(ctx);
  } else {
    AddressBuffers()[ctx] = {buffer, size};
  }
}

int modbus_accept_peer(modbus_t* ctx, int* listenSocket, const std::atomic<uint32_t>* stop) {
  if (ctx == nullptr || listenSocket == nullptr) return -1;
  for (;;) {
    const int fd = *listenSocket;
    const int ready = WaitReadable(fd, stop);
    if (ready <= 0) return -1;
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int s = ::accept4(fd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (s < 0) {
      // A connection dropped between poll and accept4 only restarts the wait.
      if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) continue;
      return -1;
    }
    modbus_set_socket(ctx, s);
    char text[INET_ADDRSTRLEN] = {};
    // text stays empty for a peer that is not IPv4.
    if (peer.sin_family == AF_INET) ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    std::lock_guard<std::mutex> lock(g_addrMutex);
    const auto it = AddressBuffers().find(ctx);
    if (it != AddressBuffers().end()) {
      std::snprintf(it->second.first, it->second.second, "%s", text);
    }
    return s;
  }
}

int modbus_receive_request(modbus_t* ctx, uint8_t* request, const std::atomic<uint32_t>* stop) {
  if (ctx == nullptr) return -1;
  if (WaitReadable(modbus_get_socket(ctx), stop) <= 0) return -1;
  return ::modbus_receive(ctx, request);
}

}  // namespace platform
