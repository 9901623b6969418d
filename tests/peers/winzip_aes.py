#!/usr/bin/env python3
"""Independent reader and writer of WinZip AES entries (salt, verifier, AES-CTR data, HMAC-SHA1 code).

usage: winzip_aes.py encrypt|decrypt MODE PASSWORD FILE...
  encrypt: writes FILE.aes for each FILE (fresh random salt)
  decrypt: writes FILE.plain for each FILE; exits 1 naming the file on a wrong password or a bad code
The password is taken as the UTF-8 bytes of the text given.
"""
import hashlib
import hmac
import os
import struct
import sys

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes


def keys(mode, password, salt):
    k = 8 * mode + 8
    derived = hashlib.pbkdf2_hmac("sha1", password, salt, 1000, 2 * k + 2)
    return derived[:k], derived[k:2 * k], derived[2 * k:]


def ctr(aes_key, data):
    # The counter is little-endian in bytes 0-7 and starts at 1; bytes 8-15 stay zero.
    blocks = (len(data) + 15) // 16
    counters = b"".join(struct.pack("<Q", i) + bytes(8) for i in range(1, blocks + 1))
    encryptor = Cipher(algorithms.AES(aes_key), modes.ECB()).encryptor()
    stream = encryptor.update(counters) + encryptor.finalize()
    n = len(data)
    if n == 0:
        return b""
    return (int.from_bytes(data, "little") ^ int.from_bytes(stream[:n], "little")).to_bytes(n, "little")


def encrypt(mode, password, plain):
    salt = os.urandom(4 * mode + 4)
    aes_key, mac_key, verifier = keys(mode, password, salt)
    cipher = ctr(aes_key, plain)
    return salt + verifier + cipher + hmac.new(mac_key, cipher, hashlib.sha1).digest()[:10]


def decrypt(mode, password, entry, name):
    salt_length = 4 * mode + 4
    salt, verifier = entry[:salt_length], entry[salt_length:salt_length + 2]
    cipher, code = entry[salt_length + 2:-10], entry[-10:]
    aes_key, mac_key, expected = keys(mode, password, salt)
    if verifier != expected:
        sys.exit(f"{name}: wrong password")
    if not hmac.compare_digest(hmac.new(mac_key, cipher, hashlib.sha1).digest()[:10], code):
        sys.exit(f"{name}: authentication code does not match")
    return ctr(aes_key, cipher)


def main():
    command, mode, password, files = sys.argv[1], int(sys.argv[2]), sys.argv[3].encode("utf-8"), sys.argv[4:]
    for name in files:
        with open(name, "rb") as f:
            data = f.read()
        if command == "encrypt":
            out, result = name + ".aes", encrypt(mode, password, data)
        else:
            out, result = name + ".plain", decrypt(mode, password, data, name)
        with open(out, "wb") as f:
            f.write(result)


if __name__ == "__main__":
    main()
