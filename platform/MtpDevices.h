#pragma once
// MTP devices (phones, cameras, media players) through libmtp.
//
// libmtp is not thread-safe: the library's own start, the search of the bus and the opening of devices share
// one lock, and every open device has a lock of its own that its property reads and its streams take in turn.
// The metadata of every listed object is kept from its listing, so that reading a property needs no transfer.
// A stream reads a part of the object at a time where the device can, so that a copy does not hold the device
// for a whole file; otherwise the object is fetched into a temporary file at its first read.
//
// No device on the bus, and no bus that can be searched (no USB access in a container), make an empty list.
// A device that another program holds (a desktop's file manager) cannot be opened: ERROR_BUSY.

#include "platform/DeviceAccess.h"

#include <QHash>
#include <QStringList>

#include <memory>
#include <vector>

namespace sv {

class TMtpDeviceBackend : public IDeviceBackend {
 public:
  TMtpDeviceBackend();
  ~TMtpDeviceBackend() override;

  // The identifiers are "mtp:<bus>:<device number>".
  HRESULT GetDevices(QStringList& ids) override;
  HRESULT GetDeviceText(const QString& deviceId, TDeviceText which, QString& text) override;
  HRESULT Open(const QString& deviceId, std::shared_ptr<IDeviceSession>& session) override;

 private:
  struct TListedDevice;
  TListedDevice* Find(const QString& deviceId);

  std::vector<std::unique_ptr<TListedDevice>> FDevices; // from the last GetDevices
  // The texts read from each device so far. A device this program holds open cannot be opened a second time
  // to read them again when the list is refreshed.
  QHash<QString, QStringList> FReadTexts;
};

} // namespace sv
