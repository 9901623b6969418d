#!/usr/bin/env python3
"""Reads WinZip AES entries given as printable text, independently of the suite.

Each input line is "KEYHEX FORM TEXT" with FORM "a85" or "hex". The key mode follows the key's length (under
32 bytes AES-128, under 48 AES-192, else AES-256). Prints for each line the hexadecimal plaintext, or "BAD"
when the verifier or the authentication code does not match.
"""
import base64
import hashlib
import hmac
import sys

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes


def decrypt(key, entry):
    size = 16 if len(key) < 32 else 24 if len(key) < 48 else 32
    salt_len = size // 2
    salt, verifier = entry[:salt_len], entry[salt_len:salt_len + 2]
    data, code = entry[salt_len + 2:-10], entry[-10:]
    derived = hashlib.pbkdf2_hmac("sha1", key, salt, 1000, 2 * size + 2)
    if derived[-2:] != verifier:
        return None
    if hmac.new(derived[size:2 * size], data, hashlib.sha1).digest()[:10] != code:
        return None
    aes = Cipher(algorithms.AES(derived[:size]), modes.ECB()).encryptor()
    plain = bytearray()
    for block in range(0, len(data), 16):
        counter = (block // 16 + 1).to_bytes(16, "little")
        stream = aes.update(counter)
        plain += bytes(a ^ b for a, b in zip(data[block:block + 16], stream))
    return bytes(plain)


for line in sys.stdin:
    if not line.strip():
        continue
    key_hex, form, text = line.split()
    entry = base64.a85decode(text) if form == "a85" else bytes.fromhex(text)
    plain = decrypt(bytes.fromhex(key_hex), entry)
    print("BAD" if plain is None else plain.hex())
