#pragma once
// A read-only stream of an object's data on a portable device, as the device layer hands it out. It is
// shared: the device wrapper opens it on the window thread and a copy thread reads it while the window thread
// goes on asking the same device for properties. Every call is safe from any thread; once the device it came
// from is closed, reads fail with a code and touch nothing of the device. Data that are a file on this
// machine (a mounted volume, a folder-backed device) can also be copied into another file by the kernel.

#include "platform/WinError.h"

#include <cstdint>

namespace sv {

class IByteStream {
 public:
  IByteStream() = default;
  IByteStream(const IByteStream&) = delete;
  IByteStream& operator=(const IByteStream&) = delete;
  virtual ~IByteStream() = default;

  // Reads up to `count` bytes into `buffer`; `readCount` gets how many came, 0 at the end of the data.
  // S_OK, or the failure (then `readCount` is 0).
  virtual HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t& readCount) = 0;
  // Copies up to `count` bytes, from where reading stands, to the position of the open file `fd` inside the
  // kernel; reading goes on after them. `copiedCount` gets how many were copied, fewer only at the end of the
  // data. E_NOTIMPL (the default) for data that are no file here: the caller reads them. A failure may be of
  // either file (a full disk is ERROR_DISK_FULL as an HRESULT); reading again tells whether the data fail.
  virtual HRESULT CopyToFile(int /*fd*/, std::uint64_t /*count*/, std::uint64_t& copiedCount) {
    copiedCount = 0;
    return E_NOTIMPL;
  }
  // The size the device reports for the object. The data may turn out longer or shorter than that.
  virtual std::uint64_t ReportedSize() const = 0;
  // A read-only stream has nothing to write back: S_OK while its device is open, else the failure.
  virtual HRESULT Commit() = 0;
};

} // namespace sv
