// What the station adds to libmodbus: a process-wide terminate flag that ends
// a server's wait for a request, a log sink in the log folder, and a buffer
// that receives the peer's dotted address at every accepted TCP connection.
// The waits below take the place of the library's blocking receive and accept,
// so that a stop is seen within one poll step.
#pragma once

#include <modbus.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Sets (1) or clears (0) the terminate flag; while it is set every wait below
// ends with -1.
void modbus_set_terminate(int terminate);
int modbus_get_terminate();

// The library's log becomes modbus.log in folder (appended). False when it
// cannot be opened; the log then stays where it was (standard error at first).
bool modbus_set_logfile(const std::string& folder);
// One printf-style line into the library's log.
void modbus_logger(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Registers buffer (size bytes) to receive the dotted address of each peer
// that modbus_accept_peer accepts on ctx; null removes it.
void modbus_set_addr(modbus_t* ctx, char* buffer, size_t size);

// Accepts one connection on *listenSocket for ctx (which then talks on it) and
// writes the peer's address into the registered buffer. -1 when the socket is
// closed or fails, when stop becomes non-zero, or when the terminate flag is set.
int modbus_accept_peer(modbus_t* ctx, int* listenSocket, const std::atomic<uint32_t>* stop);

// Receives one request on ctx as modbus_receive does, but waits for its first
// byte in short steps: -1 also when the terminate flag is set or stop (when
// given) becomes non-zero.
int modbus_receive_request(modbus_t* ctx, uint8_t* request, const std::atomic<uint32_t>* stop);

}  // namespace platform
