#pragma once
// Mounted volumes: which mount holds a path, the block device behind it (from sysfs) and its label (from
// /dev/disk/by-label). Every table is read below roots that tests point at fixture trees.

#include <QList>
#include <QString>

#include <optional>

namespace sv {

// Where the system's tables are read from.
struct TSystemRoots {
  QString MountInfo = QStringLiteral("/proc/self/mountinfo");
  QString Sys = QStringLiteral("/sys");
  QString DiskByLabel = QStringLiteral("/dev/disk/by-label");
};

// One line of mountinfo, its escapes (\040 for a blank and so on) decoded.
struct TMountEntry {
  QString MountPoint;
  QString Root; // the folder of the file system that is mounted ("/" for the whole volume)
  QString FsType;
  QString Source;
  int Major = 0;
  int Minor = 0;
};

// Storage bus types, numbered like the bus types Windows reports.
enum : int {
  BusTypeUnknown = 0,
  BusTypeScsi = 1,
  BusTypeUsb = 7,
  BusTypeSata = 11,
  BusTypeSd = 12,
  BusTypeVirtual = 14,
  BusTypeFileBackedVirtual = 15,
  BusTypeNvme = 17,
};

// The block device of a mount, as sysfs describes it.
struct TBlockDevice {
  QString Name;           // the device itself, such as sdb1
  QString Disk;           // the whole disk, such as sdb (the same as Name when it is no partition)
  bool Removable = false; // the medium can be taken out (sysfs "removable")
  bool Optical = false;
  bool RamDisk = false;
  int BusType = BusTypeUnknown;
};

class TMountTable {
 public:
  explicit TMountTable(TSystemRoots roots = {});

  // False when the mount table could not be read.
  bool IsRead() const { return FRead; }
  const QList<TMountEntry>& Mounts() const { return FMounts; }

  // The mount that holds the path: the deepest mount point above it, the later one where two share a mount
  // point. A relative path counts from the current folder; an existing path is resolved through its links,
  // one not made yet through those of its nearest existing folder.
  std::optional<TMountEntry> MountOf(const QString& path) const;

  std::optional<TBlockDevice> BlockDevice(const TMountEntry& mount) const;

  // The label of the mount's block device, blanks trimmed; empty when the device has none or the mount has no
  // block device.
  QString Label(const TMountEntry& mount) const;

  static bool IsNetworkFileSystem(const QString& fsType);
  static bool IsPseudoFileSystem(const QString& fsType);

 private:
  TSystemRoots FRoots;
  QList<TMountEntry> FMounts;
  bool FRead = false;
};

} // namespace sv
