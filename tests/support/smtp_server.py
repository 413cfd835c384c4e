"""A real SMTP server (aiosmtpd) for the e-mail tests, started by
smtp_server_fixture.cpp. Arguments: a folder for the certificates, the plain
address and the address whose listener requires a login.

Listeners: plain on <plain>:25 and <auth-required>:25 (AUTH LOGIN allowed in
the clear, and over TLS from the connect, which the server does not
count as TLS), STARTTLS on <plain>:2525, TLS from the connect on <plain>:4650,
and on <plain>:4651 with a certificate for another host name. Certificates
come from a CA made here with openssl (ca.pem); other_ca.pem is a second CA
that signed none of them.

Reports go to standard output, one line each, fields in base64:
  listening
  auth <user> <password> <1|0>
  message <from> <recipients, one per line> <data> <n> then n times <content type> <file name> <payload>
  pong <n>            (answer to "ping <n>" on standard input)
"""
import asyncio
import email
import email.policy
import logging
import os
import ssl
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword
from script_common import EC, b64, make_ca, openssl, report

USER = b"mailer"
PASSWORD = b"Pa55-w0rd!"


def make_server_cert(folder, name, alt_name):
    openssl("req", *EC, "-keyout", f"{folder}/{name}.key", "-out", f"{folder}/{name}.csr", "-subj", "/CN=mail")
    with open(f"{folder}/{name}.ext", "w") as f:
        f.write(f"subjectAltName={alt_name}\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", f"{folder}/{name}.csr", "-CA", f"{folder}/ca.pem", "-CAkey", f"{folder}/ca.key",
            "-CAcreateserial", "-out", f"{folder}/{name}.pem", "-days", "2", "-extfile", f"{folder}/{name}.ext")
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(f"{folder}/{name}.pem", f"{folder}/{name}.key")
    return context


def authenticator(server, session, envelope, mechanism, auth_data):
    if not isinstance(auth_data, LoginPassword):
        return AuthResult(success=False, handled=False)
    ok = auth_data.login == USER and auth_data.password == PASSWORD
    report("auth", b64(auth_data.login), b64(auth_data.password), "1" if ok else "0")
    return AuthResult(success=ok, handled=False)


class Handler:
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.startswith("refused"):
            return "550 5.1.1 No such user here"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        message = email.message_from_bytes(envelope.content, policy=email.policy.compat32)
        parts = []
        for part in message.walk():
            if part.is_multipart():
                continue
            payload = part.get_payload(decode=True) or b""
            parts += [b64(part.get_content_type()), b64(part.get_filename() or ""), b64(payload)]
        report("message", b64(envelope.mail_from), b64("\n".join(envelope.rcpt_tos)), b64(envelope.content),
               str(len(parts) // 3), *parts)
        return "250 Message accepted"


class RefusingHandler:
    """A server that refuses every mail after the greeting, as a mail server out of service does."""

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        return "554 5.3.2 Service unavailable, no mail accepted"


def main():
    folder, plain, auth_required = sys.argv[1:4]
    logging.disable(logging.CRITICAL)
    make_ca(folder, "ca")
    make_ca(folder, "other_ca")
    good = make_server_cert(folder, "server", f"IP:{plain}")
    wrong = make_server_cert(folder, "wrong", "DNS:wrong-host.invalid")
    common = dict(authenticator=authenticator, ready_timeout=30, decode_data=False)
    controllers = [
        Controller(Handler(), hostname=plain, port=25, auth_require_tls=False, **common),
        Controller(Handler(), hostname=auth_required, port=25, auth_require_tls=False, auth_required=True, **common),
        Controller(Handler(), hostname=plain, port=2525, tls_context=good, **common),
        Controller(Handler(), hostname=plain, port=4650, ssl_context=good, auth_require_tls=False, **common),
        Controller(Handler(), hostname=plain, port=4651, ssl_context=wrong, auth_require_tls=False, **common),
        Controller(RefusingHandler(), hostname=plain, port=2554, auth_require_tls=False, **common),
    ]
    for c in controllers:
        c.start()
    report("listening")
    for line in sys.stdin:
        words = line.split()
        if len(words) == 2 and words[0] == "ping":
            report("pong", words[1])
    for c in controllers:
        c.stop()


if __name__ == "__main__":
    main()
