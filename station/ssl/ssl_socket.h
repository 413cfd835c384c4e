// A TLS session over a connected socket, in the server role (the REST server)
// or the client role (the REST client, the link's HTTPS requests). The
// session reads and writes the socket itself; the caller keeps the socket
// and closes it after the session has gone.
#pragma once

#include <cstdint>
#include <memory>

class SSL_SOCKET {
 public:
  // role 1 server, 0 client; the third argument is not used.
  SSL_SOCKET(int socket, int32_t role, int32_t unused);
  // Ends the session (close notification) and frees what it holds.
  ~SSL_SOCKET();
  SSL_SOCKET(const SSL_SOCKET&) = delete;
  SSL_SOCKET& operator=(const SSL_SOCKET&) = delete;

  // 0 when the session is established (with skipHandshake, when the
  // credentials were acquired), -1 on any failure. The client checks the
  // server's certificate against host.
  int32_t ClientInit(uint8_t skipHandshake, const char* host);
  int32_t ServerInit(uint8_t skipHandshake);
  // length when every byte went out, -1 on failure.
  int32_t Send(const void* bytes, int32_t length);
  // 1..size bytes of plain text; 0 when the peer closed or ended the
  // session; -1 on failure.
  int32_t Receive(void* buffer, int32_t size);

 private:
  struct Session;
  std::unique_ptr<Session> session_;
  int socket_;
  int32_t role_;
};
