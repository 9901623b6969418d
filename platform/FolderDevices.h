#pragma once
// Devices whose objects are the files and folders of a folder tree: the removable volumes mounted under
// /media or /run/media (a camera's card, a player attached as mass storage), and folder-backed devices for
// tests and demonstrations.
//
// A folder of folder-backed devices holds one sub-folder per device; the device's identifier is that
// sub-folder's name. Each device folder holds:
//   device.ini   [Device] FriendlyName, Manufacturer, Description, Firmware, Model, Protocol, Serial,
//                PowerLevel, PowerSource, DeviceType (each optional; the three numbers are left out when
//                absent)
//   faults.ini   optional, device errors to inject (below)
//   <storage>/   every sub-folder is a storage; the tree below it holds the folders and files
// Object identifiers are "DEVICE", "s1", "s2", ... for storages and "o1", "o2", ... for the rest, handed out
// in name order as the objects are first listed.
//
// faults.ini names objects by their path below the device folder ("Phone/DCIM/a.jpg"; "DEVICE" for the device
// object); codes are HRESULTs, written in hexadecimal ("0x8007001F") or decimal:
//   [Device]      Absent=1 (not listed), Open=, Close=, Transfer=, FriendlyName=, Manufacturer=, Description=
//                 <code>; OptimalSize=<bytes> (the read size the device asks for, may be 0)
//   [EnumObjects] <path>=<code>                 listing the object's children fails
//   [Next]        <path>=<n>,<code>             the listing fails after n children came
//   [Property]    <path>|<property>=<code>[,<times>]   reading the property fails (always, or so many times)
//   [WrongType]   <path>|<property>=<times>     the property comes as a value of another type (-1: always)
//   [Value]       <path>|<property>=<text>      the property is this text (names with odd characters, empty)
//   [Size]        <path>=<bytes>                the size the device reports, whatever the data holds
//   [Stream]      <path>=<code>                 handing out the object's data fails
//   [Read]        <path>=<offset>,<code>        reading the data fails once <offset> bytes have come
// Property names are those of TDeviceProperty ("ObjectName", "DateModified", ...). The folder of devices
// itself may hold a faults.ini with [Devices] GetDevices=<code>.

#include "platform/DeviceAccess.h"
#include "platform/Volumes.h"

#include <QString>
#include <QStringList>

namespace sv {

class TFolderDeviceBackend : public IDeviceBackend {
 public:
  explicit TFolderDeviceBackend(QString folder);

  HRESULT GetDevices(QStringList& ids) override;
  HRESULT GetDeviceText(const QString& deviceId, TDeviceText which, QString& text) override;
  HRESULT Open(const QString& deviceId, std::shared_ptr<IDeviceSession>& session) override;

 private:
  QString FFolder;
};

// The volumes mounted below the media folders, each a device with one storage: the mounted folder.
class TVolumeDeviceBackend : public IDeviceBackend {
 public:
  explicit TVolumeDeviceBackend(TSystemRoots roots = {},
                                QStringList mediaFolders = {QStringLiteral("/media"),
                                                            QStringLiteral("/run/media")});

  // The identifiers are the mount points.
  HRESULT GetDevices(QStringList& ids) override;
  HRESULT GetDeviceText(const QString& deviceId, TDeviceText which, QString& text) override;
  HRESULT Open(const QString& deviceId, std::shared_ptr<IDeviceSession>& session) override;

 private:
  struct TVolume {
    TMountEntry Mount;
    QString Name;
  };
  const TVolume* Find(const QString& deviceId) const;

  TSystemRoots FRoots;
  QStringList FMediaFolders;
  QList<TVolume> FVolumes; // from the last GetDevices
};

} // namespace sv
