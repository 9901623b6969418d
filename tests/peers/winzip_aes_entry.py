#!/usr/bin/env python3
"""Reads WinZip AES entries given as printable text, independently of the suite.

Each input line is "KEYHEX FORM TEXT" with FORM "a85" or "hex". The key mode follows the key's length (under
32 bytes AES-128, under 48 AES-192, else AES-256). Prints for each line the hexadecimal plaintext, or "BAD"
when the verifier or the authentication code does not match.
"""
import base64
import hashlib
import hmac
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from winzip_aes import ctr, keys  # noqa: E402


def decrypt(key, entry):
    mode = 1 if len(key) < 32 else 2 if len(key) < 48 else 3
    salt_len = 4 * mode + 4
    salt, verifier = entry[:salt_len], entry[salt_len:salt_len + 2]
    data, code = entry[salt_len + 2:-10], entry[-10:]
    aes_key, mac_key, expected = keys(mode, key, salt)
    if expected != verifier:
        return None
    if hmac.new(mac_key, data, hashlib.sha1).digest()[:10] != code:
        return None
    return ctr(aes_key, data)


for line in sys.stdin:
    if not line.strip():
        continue
    key_hex, form, text = line.split()
    entry = base64.a85decode(text) if form == "a85" else bytes.fromhex(text)
    plain = decrypt(bytes.fromhex(key_hex), entry)
    print("BAD" if plain is None else plain.hex())
