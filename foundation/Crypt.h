#pragma once
// Passwords stored in ini and task files. A password is padded with random characters to a fixed length,
// prefixed with its true length, encrypted as one WinZip AES entry under a key the program builds at run
// time, and written out as printable ASCII85 (or upper-case hexadecimal) text. The two printable forms are
// not self-describing: the reader is told which one it gets. Nothing here raises: a wrong key or a damaged
// stored text reads back as an empty string, which callers take as "no password".

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace sv {

// The key of every password the programs store, scrambled: 48 hexadecimal digits (24 bytes). Each byte is
// XORed with a one-byte value of Crypt.cpp, and the key's length and bytes are spread over the nibbles of
// byte pairs (see UnscrambleKey), so the key never stands whole in the program. It unscrambles to an 11-byte
// key, so the entries use AES-128. Changing it makes every stored password unreadable.
inline constexpr char16_t StoredPasswordKey[] = u"CC4732A5FD69EB83E0DB46C291BE489D1FFA4539372ECB88";

// The pad length the programs store passwords with: every password of up to 63 characters gives 64 bytes of
// plaintext, so the stored form does not tell the password's length.
inline constexpr int StoredPasswordPadLength = 64;

// One group of the ASCII85 encoding (Adobe's alphabet "!".."u", without delimiters) of the `Count` bytes
// (1 to 4) held in `Value` in stream order: the first byte in bits 0-7, the second in bits 8-15 and so on.
// Four zero bytes give "z"; a group of k < 4 bytes gives its first k + 1 characters.
QString Ascii85EncodeGroup(quint32 Value, int Count);

// The bytes of one group of up to 5 characters, in stream order as above; a short group is padded with "u"
// (its first m − 1 bytes are the ones it encodes), "z" gives four zero bytes.
quint32 Ascii85DecodeGroup(QStringView Text);

// The key hidden in a constant like StoredPasswordKey: pairs of hexadecimal digits give bytes, each XORed
// with the program's one-byte value; output byte i is made of the nibbles of bytes 2i and 2i + 1 (for odd i
// their high nibbles, the first one high; for even i their low nibbles, the second one high). Output byte 0
// is the key's length, the key follows. Empty for an empty constant.
QByteArray UnscrambleKey(QStringView Constant);

// The stored form of `Text` with the length prefix `Length` (none when Length ≤ 0): one byte Length + 33 up
// to 222, else two bytes (Length >> 8) and 0x1F, Length and 0xFF. With an empty key the bytes are only
// encoded. Empty for an empty text, when the encryption fails, and for a Length above 8191, which the prefix
// cannot hold.
QString EncryptString(const QByteArray& Key, const QByteArray& Text, int Length, bool Hex);

// The text back from a stored form: the bytes after the length prefix, as many as it tells. Empty when the
// stored form is not valid ASCII85 (hexadecimal pairs that are no number give 0 bytes), when decryption fails
// (wrong key, damaged data) or when the prefix promises more bytes than there are.
QByteArray DecryptString(const QByteArray& Key, QStringView Stored, bool Hex);

// Stores a text: its UTF-8 bytes, cut to at most PadLength characters, followed by random characters "!".."`"
// up to PadLength − 1 bytes, encrypted with the length of the cut text as prefix. Empty for an empty text. A
// PadLength below 1 neither cuts nor pads.
QString EncryptPadded(const QByteArray& Key, const QString& Text, int PadLength, bool Hex);

// The text that EncryptPadded stored (its UTF-8 bytes decoded); empty for an empty or unreadable stored form.
QString DecryptText(const QByteArray& Key, QStringView Stored, bool Hex);

} // namespace sv
