#!/usr/bin/env python3
"""An SMTP server on 127.0.0.1 for the mail tests, built on aiosmtpd.

  smtp_server.py --out DIR [options]

It listens on a free port, prints "PORT <n>" on a line of its own once it accepts connections, and stops by
itself after --lifetime seconds (or when its standard input is closed). Every mail received is written to
DIR/mail-<n>.eml (the bytes as received, dot-stuffing removed) with DIR/mail-<n>.json beside it (sender,
recipients, the user name that logged in, whether the session used TLS). Every AUTH command's mechanism
is appended to DIR/auth.log, one a line.

Options:
  --mode plain|starttls|implicit|close|silent
        plain     no TLS
        starttls  STARTTLS offered (needs --cert and --key)
        implicit  TLS from the first byte (needs --cert and --key)
        close     sends a greeting and closes the connection at the first command
        silent    accepts connections and never answers
  --cert FILE --key FILE   the server's certificate chain and key
  --tls13                  TLS 1.3 only
  --client-ca FILE         ask for a client certificate signed by FILE; its subject goes into the .json
  --mechs LIST             AUTH mechanisms offered, comma-separated (LOGIN,PLAIN,CRAM-MD5,CRAM-SHA1)
  --user NAME --password PW   the one account that may log in
  --require-auth           refuse MAIL before a successful AUTH
  --no-ehlo                answer EHLO with 502, so clients fall back to HELO
  --no-8bitmime            leave 8BITMIME out of the EHLO answer
  --reject TEXT            refuse every recipient that contains TEXT
  --early-250              answer DATA with "354" and an early "250" in one write, then refuse the message
                           with "554" after its final "."
  --after-starttls TEXT    send TEXT (with "\\r\\n" for line ends) in plain text in the same write as the
                           "220" to STARTTLS
  --lifetime SECONDS       stop after this many seconds (default 60)
"""
import argparse
import asyncio
import base64
import hashlib
import hmac
import json
import os
import secrets
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Handler:
    def __init__(self, args):
        self.args = args
        self.count = 0

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        if self.args.no_8bitmime:
            responses = [r for r in responses if "8BITMIME" not in r]
        return responses

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if self.args.reject and self.args.reject in address:
            return "550 5.1.1 <%s>: Recipient address rejected" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.args.early_250:
            return "554 5.6.0 Message refused"
        self.count += 1
        base = os.path.join(self.args.out, "mail-%d" % self.count)
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content)
        peer_cert = None
        if server.transport is not None:
            ssl_object = server.transport.get_extra_info("ssl_object")
            if ssl_object is not None:
                cert = ssl_object.getpeercert()
                if cert:
                    peer_cert = dict(x[0] for x in cert["subject"])
        info = {
            "mail_from": envelope.mail_from,
            "mail_options": envelope.mail_options,
            "rcpt_tos": envelope.rcpt_tos,
            "login": session.login_data.decode() if isinstance(session.login_data, bytes) else None,
            "tls": server.transport is not None and server.transport.get_extra_info("ssl_object") is not None,
            "client_cert": peer_cert,
            "helo": session.host_name,
        }
        with open(base + ".json", "w") as f:
            json.dump(info, f)
        return "250 OK queued as %d" % self.count

    # Challenge-response mechanisms (RFC 2195 and its SHA-1 variant): aiosmtpd names a handler method
    # auth_CRAM__MD5 as the mechanism CRAM-MD5.
    async def _cram(self, server, digest):
        challenge = ("<%s.%d@127.0.0.1>" % (secrets.token_hex(8), os.getpid())).encode()
        answer = await server.challenge_auth(challenge)
        if not isinstance(answer, bytes) or b" " not in answer:
            return AuthResult(success=False, handled=False)
        user, got = answer.rsplit(b" ", 1)
        want = hmac.new(self.args.password.encode(), challenge, digest).hexdigest().encode()
        ok = user.decode() == self.args.user and hmac.compare_digest(got, want)
        return AuthResult(success=ok, handled=False, auth_data=LoginPassword(user, b"") if ok else None)

    async def auth_CRAM__MD5(self, server, args):
        return await self._cram(server, hashlib.md5)

    async def auth_CRAM__SHA1(self, server, args):
        return await self._cram(server, hashlib.sha1)


class TestSMTP(SMTP):
    """aiosmtpd's server with the misbehaviours the options ask for."""

    def __init__(self, args, *a, **kw):
        super().__init__(*a, **kw)
        self.args = args

    async def smtp_EHLO(self, hostname):
        if self.args.no_ehlo:
            await self.push("502 5.5.1 EHLO not implemented")
        else:
            await super().smtp_EHLO(hostname)

    async def smtp_AUTH(self, arg):
        with open(os.path.join(self.args.out, "auth.log"), "a") as f:
            f.write((arg or "").split(" ")[0] + "\n")
        await super().smtp_AUTH(arg)

    async def push(self, status):
        text = status if isinstance(status, str) else status.decode()
        if self.args.early_250 and text.startswith("354"):
            status = text + "\r\n250 2.0.0 OK"
        elif self.args.after_starttls is not None and text == "220 Ready to start TLS":
            status = text + "\r\n" + self.args.after_starttls.replace("\\r\\n", "\r\n")
        await super().push(status)


def make_tls(args):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)
    if args.tls13:
        ctx.minimum_version = ssl.TLSVersion.TLSv1_3
    if args.client_ca:
        ctx.load_verify_locations(args.client_ca)
        ctx.verify_mode = ssl.CERT_OPTIONAL
    return ctx


async def main():
    p = argparse.ArgumentParser()
    p.add_argument("--out", required=True)
    p.add_argument("--mode", default="plain", choices=["plain", "starttls", "implicit", "close", "silent"])
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--tls13", action="store_true")
    p.add_argument("--client-ca")
    p.add_argument("--mechs", default="LOGIN,PLAIN,CRAM-MD5,CRAM-SHA1")
    p.add_argument("--user", default="user")
    p.add_argument("--password", default="secret")
    p.add_argument("--require-auth", action="store_true")
    p.add_argument("--no-ehlo", action="store_true")
    p.add_argument("--no-8bitmime", action="store_true")
    p.add_argument("--reject")
    p.add_argument("--early-250", action="store_true")
    p.add_argument("--after-starttls")
    p.add_argument("--lifetime", type=float, default=60)
    args = p.parse_args()
    loop = asyncio.get_running_loop()
    done = loop.create_future()

    def check_login(mechanism, login, password):
        return login == args.user.encode() and password == args.password.encode()

    handler = Handler(args)
    offered = set(m.strip() for m in args.mechs.split(",") if m.strip())
    excluded = [m for m in ("LOGIN", "PLAIN", "CRAM-MD5", "CRAM-SHA1") if m not in offered]
    tls = make_tls(args) if args.mode in ("starttls", "implicit") else None

    def factory():
        return TestSMTP(args, handler, hostname="mail.test", ident="test server",
                   tls_context=tls if args.mode == "starttls" else None,
                   auth_required=args.require_auth, auth_require_tls=False,
                   auth_exclude_mechanism=excluded, auth_callback=check_login, timeout=args.lifetime)

    async def closing(reader, writer):
        writer.write(b"220 mail.test ready\r\n")
        await writer.drain()
        await reader.readline()
        writer.close()

    async def silent(reader, writer):
        await done

    if args.mode == "close":
        server = await asyncio.start_server(closing, "127.0.0.1", 0)
    elif args.mode == "silent":
        server = await asyncio.start_server(silent, "127.0.0.1", 0)
    else:
        server = await loop.create_server(factory, "127.0.0.1", 0,
                                          ssl=tls if args.mode == "implicit" else None)
    port = server.sockets[0].getsockname()[1]
    print("PORT %d" % port, flush=True)

    def stdin_closed():
        if not sys.stdin.buffer.read1(4096) and not done.done():
            done.set_result(None)

    loop.add_reader(sys.stdin.fileno(), stdin_closed)
    loop.call_later(args.lifetime, lambda: done.done() or done.set_result(None))
    await done
    server.close()


if __name__ == "__main__":
    asyncio.run(main())
