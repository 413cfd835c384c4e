#include "station/ssl/ssl_socket.h"

// Stand-in: the OpenSSL sessions replace this file; until then no session
// is ever established.
struct SSL_SOCKET::Session {};

SSL_SOCKET::SSL_SOCKET(int socket, int32_t role, int32_t) : socket_(socket), role_(role) {}
SSL_SOCKET::~SSL_SOCKET() = default;
int32_t SSL_SOCKET::ClientInit(uint8_t, const char*) { return -1; }
int32_t SSL_SOCKET::ServerInit(uint8_t) { return -1; }
int32_t SSL_SOCKET::Send(const void*, int32_t) { return -1; }
int32_t SSL_SOCKET::Receive(void*, int32_t) { return -1; }
