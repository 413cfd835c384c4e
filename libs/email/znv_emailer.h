// The e-mail library (libZNV_Emailer.so): one mail per call, on the caller's
// thread. Three exports for outside programs send over SMTP (port 25, with or
// without an AUTH LOGIN login, always in the clear) or through Simple MAPI and
// return 1 or 0, writing each failure as a line of smtp.log in the server
// station's logs folder. The fourth, for the station's e-mail notices, takes
// the port and the security and returns 0 or an error text.
#pragma once

#include <cstdint>

#define ZNV_EMAILER_EXPORT extern "C" __attribute__((visibility("default")))

using ZnvSendMapiMailFn = int32_t (*)(const char* profile, const char* recipient, const char* subject,
                                      const char* body);
using ZnvSendSmtpEmailAuthFn = int32_t (*)(const char* server, const char* from, const char* recipients,
                                           const char* subject, const char* body, const char* attachment,
                                           const char* user, const char* password);
using ZnvSendSmtpEmailNoAuthFn = int32_t (*)(const char* server, const char* from, const char* recipients,
                                             const char* subject, const char* body, const char* attachment);
// security: 0 plain, 1 STARTTLS, 2 TLS from the connect. 0 when the server
// took the mail; otherwise non-zero, with a NUL-terminated error text of at
// most 255 characters in error (256 bytes).
using SendSmtpEmailAuthFn = int32_t (*)(const char* server, const char* from, const char* to, const char* subject,
                                        const char* body, const char* attachment, const char* user,
                                        const char* password, int32_t port, int32_t authentication,
                                        int32_t security, char* error);

ZNV_EMAILER_EXPORT int32_t ZNV_SendMAPIMail(const char* profile, const char* recipient, const char* subject,
                                            const char* body);
ZNV_EMAILER_EXPORT int32_t ZNV_SendSMTPEmailAuth(const char* server, const char* from, const char* recipients,
                                                 const char* subject, const char* body, const char* attachment,
                                                 const char* user, const char* password);
ZNV_EMAILER_EXPORT int32_t ZNV_SendSMTPEmailNoAuth(const char* server, const char* from, const char* recipients,
                                                   const char* subject, const char* body, const char* attachment);
ZNV_EMAILER_EXPORT int32_t SendSMTPEmailAuth(const char* server, const char* from, const char* to,
                                             const char* subject, const char* body, const char* attachment,
                                             const char* user, const char* password, int32_t port,
                                             int32_t authentication, int32_t security, char* error);

// The largest smtp.log that a new line is appended to; a larger one is cut first.
inline constexpr int64_t kSmtpLogLimit = 1'000'000;
