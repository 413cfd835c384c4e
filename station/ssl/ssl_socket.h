// A TLS session over a connected socket, in the server role (the REST server)
// or the client role (the REST client, the link's HTTPS requests). The
// session reads and writes the socket itself; the caller keeps the socket
// and closes it after the session has gone.
//
// Both roles speak TLS 1.2 or later. The server presents the first
// certificate of the certificate folder whose subject contains
// ServerCertificateSubject(), or one "CN=Varnett" certificate it makes once
// and keeps there. The client checks the server's certificate against the
// system trust store (SSL_CERT_FILE / SSL_CERT_DIR are honoured), its
// validity period, the host name and revocation. Revocation: against the CRL
// file that varnett.ini [rest] "crl_file" names, in the handshake; without
// one, after the handshake, against the CRL of the certificate's own
// distribution points (http or https, fetched with a 5-second limit, at most
// 1 MB, DER or PEM). That CRL must be signed by the issuer of the verified
// chain, name it and be current; the first point that gives such a CRL
// decides, and the session fails when the certificate is listed or when no
// point gives one. A certificate that names no distribution point is not
// checked. Good CRLs are kept in the process by URL until their next update
// (an hour when they name none). ClientInit may wait for that fetch: its
// callers run it off the UI thread. ClientInit(1, ...) leaves the handshake
// to the first Send or Receive, without the distribution-point check; no
// caller uses it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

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

  // For a session on a non-blocking socket: the calls below never wait, and
  // answer kWantRead or kWantWrite when they must be made again once the
  // socket is readable or writable.
  static constexpr int32_t kWantRead = -2;
  static constexpr int32_t kWantWrite = -3;
  // Server role, after ServerInit(1): the handshake as far as it goes now;
  // 0 once the session is established, -1 on failure.
  int32_t ServerHandshakeStep();
  // Receive without waiting: 1..size bytes, 0 when the peer closed or ended
  // the session, kWantRead or kWantWrite, -1 on failure.
  int32_t ReceiveNow(void* buffer, int32_t size);

 private:
  struct Session;
  std::unique_ptr<Session> session_;
  int socket_;
  int32_t role_;
};

// varnett.ini [rest] "certificate_subject": the text a server session looks
// for in its certificate's subject (without regard to case); default "Varnett".
std::string ServerCertificateSubject();

// The folder of the server certificates: "certificates" in the station
// folder. Each "*.pem" file holds a certificate, with its private key in the
// same file or in "<name>.key".
std::string CertificateFolder();

// The server certificate made when the folder holds none that matches.
struct SelfSignedCertificate {
  std::string certificatePath;  // PEM certificate
  std::string keyPath;          // PEM private key, mode 0600
};
// Makes "CN=Varnett" (RSA 2048, sha256, valid from now for five years) in the
// certificate folder; false (logged to the REST log) on failure. Callers hold
// the certificate lock (ServerInit does).
bool CreateSelfSignedCertificate(SelfSignedCertificate& out);
