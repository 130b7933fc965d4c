#!/usr/bin/python3
"""A real SMTP server for the tests, on the loopback only.

STARTTLS (or TLS from the first byte) with the certificate it is given, a
login it checks, and every message it accepts stored in a folder: the raw
message, a JSON summary read by Python's email package, and each attachment's
bytes. Prints "READY <port>" once it listens, and stops when its standard
input closes, so it never outlives the test that started it.
"""

import argparse
import asyncio
import email
import email.header
import email.policy
import email.utils
import json
import os
import socket
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import MISSING, AuthResult, LoginPassword


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def display_names(raw_message):
    """The To names decoded as RFC 2047 says: the blanks between two encoded
    words are dropped (the default policy's address parser keeps them)."""
    plain = email.message_from_bytes(raw_message, policy=email.policy.compat32)
    names = []
    for value in plain.get_all("To", []):
        # A header with raw UTF-8 (SMTPUTF8) comes as a Header object.
        unfolded = str(value).replace("\r\n", "").replace("\n", "")
        name = unfolded[: unfolded.rfind("<")].strip()
        decoded = str(email.header.make_header(email.header.decode_header(name)))
        if len(decoded) >= 2 and decoded.startswith('"') and decoded.endswith('"'):
            decoded = email.utils.unquote(decoded)
        names.append(decoded)
    return names


def parsed_date(value):
    try:
        return email.utils.parsedate_to_datetime(value).isoformat()
    except (TypeError, ValueError):
        return ""


def write_atomically(path, data):
    temporary = path + ".part"
    with open(temporary, "wb") as f:
        f.write(data)
    os.replace(temporary, path)


class Store:
    def __init__(self, folder, fail_once, refuse=(), fault=None, quota_after=-1):
        self.folder = folder
        self.quota_after = quota_after
        self.fail_once = set(a.lower() for a in fail_once)
        self.refuse = set(a.lower() for a in refuse)
        self.fault = fault
        self.count = 0
        self.lock = threading.Lock()

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        if self.fault == "no-login":
            responses = [r for r in responses if not r[4:].upper().startswith("AUTH")]
        return responses

    async def handle_AUTH(self, server, session, envelope, args):
        if self.fault == "stall-auth":
            await asyncio.sleep(3600)
        return MISSING

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if self.fault == "no-login":
            return "530 5.7.0 Authentication required"
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        with self.lock:
            if 0 <= self.quota_after <= self.count:
                return "550 5.4.5 Daily user sending limit exceeded."
            if address.lower() in self.fail_once:
                self.fail_once.discard(address.lower())
                return "451 4.3.0 Mailbox busy, try again later"
        if address.lower() in self.refuse:
            return "550 5.1.1 <%s>: Recipient address rejected: User unknown" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.fault == "stall-data":
            # Takes the message, never answers it: a server that hangs.
            await asyncio.sleep(3600)
        raw = envelope.original_content or envelope.content
        with self.lock:
            self.count += 1
            number = self.count
        base = os.path.join(self.folder, "%04d" % number)
        if envelope.smtp_utf8:
            # Headers in raw UTF-8, as SMTPUTF8 allows: read as text.
            message = email.message_from_string(raw.decode("utf-8"), policy=email.policy.default)
        else:
            message = email.message_from_bytes(raw, policy=email.policy.default)
        attachments = []
        for i, part in enumerate(message.iter_attachments()):
            data = part.get_content()
            name = part.get_filename()
            att = "%s.att%d" % (base, i)
            write_atomically(att, data)
            attachments.append({"filename": name, "path": att, "type": part.get_content_type()})
        body = message.get_body(preferencelist=("plain",))
        summary = {
            "mail_from": envelope.mail_from,
            "mail_options": envelope.mail_options,
            # Which connection brought it.
            "peer_port": session.peer[1],
            "rcpt_tos": envelope.rcpt_tos,
            "header_names": [k for k in message.keys()],
            "from": str(message["From"]),
            "to": str(message["To"]),
            "to_addresses": [a.addr_spec for a in message["To"].addresses] if message["To"] else [],
            "to_names": display_names(raw),
            "subject": str(message["Subject"]),
            "date": parsed_date(str(message["Date"])),
            "date_raw": str(message["Date"]),
            "message_id": str(message["Message-ID"]),
            "body": body.get_content() if body is not None else "",
            "attachments": attachments,
            "defects": [type(d).__name__ for d in message.defects],
        }
        write_atomically(base + ".eml", raw)
        write_atomically(base + ".json", json.dumps(summary).encode("utf-8"))
        return "250 2.0.0 Ok: queued as %04d" % number


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--implicit-tls", action="store_true")
    parser.add_argument("--fail-once", action="append", default=[])
    # A 550 to RCPT for these addresses, every time.
    parser.add_argument("--refuse", action="append", default=[])
    parser.add_argument("--fault", choices=["stall-data", "stall-auth", "no-login"])
    # Offers SMTPUTF8 (addresses with letters beyond ASCII before the @).
    parser.add_argument("--smtputf8", action="store_true")
    # Google's daily quota: every RCPT after this many messages gets 550 5.4.5.
    parser.add_argument("--quota-after", type=int, default=-1)
    args = parser.parse_args()
    # Read from the environment, not the command line, as a client would want.
    password = os.environ["SMTP_TEST_PASSWORD"]

    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.cert, args.key)

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login.decode() == args.user
              and auth_data.password.decode() == password)
        return AuthResult(success=ok, handled=False)

    port = free_port()
    options = dict(
        hostname="127.0.0.1",
        port=port,
        authenticator=authenticator,
        auth_required=args.fault != "no-login",
        auth_require_tls=True,
        enable_SMTPUTF8=args.smtputf8,
    )
    if args.implicit_tls:
        # TLS from the first byte: aiosmtpd only counts STARTTLS as TLS.
        options["ssl_context"] = context
        options["auth_require_tls"] = False
    else:
        options["tls_context"] = context
        options["require_starttls"] = True
    controller = Controller(
        Store(args.folder, args.fail_once, args.refuse, args.fault, args.quota_after), **options)
    controller.start()
    print("READY %d" % port, flush=True)
    sys.stdin.read()
    controller.stop()


if __name__ == "__main__":
    main()
