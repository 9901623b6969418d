#!/usr/bin/env python3
"""Independent reader of a mail file for the tests: parses it with the standard email package and prints
what it found as JSON.

  mail_parse.py FILE

Output: {"defects": [...], "headers": {name: decoded value}, "all7bit": bool, "max_line": n,
         "parts": [{"type", "charset", "cte", "filename", "attachment", "payload_b64", "text"}, ...]}
Header values are decoded (RFC 2047); "defects" lists every defect of the message, its parts and headers,
and any failure to read the Date header.
"""
import base64
import email
import email.policy
import email.utils
import json
import sys


def main():
    with open(sys.argv[1], "rb") as f:
        raw = f.read()
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    defects = []
    headers = {}
    for name in set(msg.keys()):
        value = msg[name]
        headers[name] = str(value)
        defects += ["%s: %r" % (name, d) for d in getattr(value, "defects", [])]
    if "Date" in msg:
        try:
            email.utils.parsedate_to_datetime(str(msg["Date"]))
        except Exception as e:  # noqa: BLE001 - any failure is a finding
            defects.append("Date: %s" % e)
    parts = []
    for part in msg.walk():
        defects += ["%s: %r" % (part.get_content_type(), d) for d in part.defects]
        entry = {
            "type": part.get_content_type(),
            "charset": part.get_content_charset(),
            "cte": part.get("Content-Transfer-Encoding"),
            "filename": part.get_filename(),
            "attachment": part.is_attachment(),
        }
        if not part.is_multipart():
            entry["payload_b64"] = base64.b64encode(part.get_payload(decode=True)).decode()
            if part.get_content_maintype() == "text" and not part.is_attachment():
                # the parser keeps the CRLF line ends of the wire; compare texts by their lines
                entry["text"] = part.get_content().replace("\r\n", "\n")
        parts.append(entry)
    lines = raw.split(b"\r\n")
    print(json.dumps({
        "defects": defects,
        "headers": headers,
        "all7bit": all(b < 128 for b in raw),
        "max_line": max(len(line) for line in lines),
        "bare_lf": b"\n" in raw.replace(b"\r\n", b""),
        "parts": parts,
    }))


if __name__ == "__main__":
    main()
