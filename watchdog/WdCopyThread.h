#pragma once
// The watchdog's copies: the device program's copy thread with a file source, created the one way the
// watchdog backs a file up, and the text of a copy error number as the watchdog's log shows it.

#include "foundation/WinCopyThread.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace sv {

// How the watchdog stores a backed-up file.
enum class TWdCopyMode { wcmPlain, wcmGZip, wcmZipStored, wcmZipDeflated };

// The options of a watchdog copy: overwrite, attributes and time stamp (392), plus compression for a .gz
// copy (393), a stored .zip copy (394) or a deflated one (395).
TCopyOptions WatchdogCopyOptions(TWdCopyMode AMode);

// A copy thread for one changed file, not started; no encryption, the watchdog's buffer size.
std::unique_ptr<TWinCopyThread> NewWatchdogCopyThread(const QString& ASourceName, const QString& ADestName,
                                                      TWdCopyMode AMode);

// The outcome of a copy: 0 or a copy error number (with its operation), and what the system said.
struct TWdCopyResult {
  std::uint32_t Code = 0;
  QString Message;
};

// Copies a file as the thread of NewWatchdogCopyThread does, but in the calling thread: a worker that backs
// up many files runs them one after the other without a thread each.
TWdCopyResult RunWatchdogCopy(const QString& ASourceName, const QString& ADestName, TWdCopyMode AMode);

// The text of a copy error number: "Error - ", "Warning - " or "Error(2) - " by its class, the text of its
// condition and " (-> <operation>)" when it has one, e.g. "Error - Could not create file (-> Copy)" for
// 0x1101. A number that is no copy error number (a system error code handed over as it is, such as 5 or 183
// from a failed rename) gives the system's text of that code instead. The file name and the further text
// are accepted for callers that have them and not used.
QString CopyErrorText(std::uint32_t ACode, const QString& AFileName = {}, const QString& AText = {});

} // namespace sv
