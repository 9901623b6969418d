#pragma once
// Names on disk are bytes. The suite shows and compares them as text decoded from UTF-8, and must be able to
// turn every such text back into the very bytes it came from, also for names that are not valid UTF-8 (Qt's
// own file name decoding replaces those bytes by U+FFFD and loses them). Each byte that is not part of a
// valid UTF-8 sequence is decoded to the lone surrogate U+DC80..U+DCFF and encoded back to that byte; valid
// UTF-8 never yields a lone surrogate, so the round trip is exact.

#include <QByteArray>
#include <QString>

namespace sv {

QString DecodeFileName(const QByteArray& name);
QByteArray EncodeFileName(const QString& name);

// Whether a decoded name holds bytes that are no valid UTF-8.
bool HoldsInvalidUtf8(const QString& name);
// The name as text that is valid everywhere (display, patterns): each byte that is no valid UTF-8 is U+FFFD.
QString DisplayFileName(const QString& name);

} // namespace sv
