/*
 * Answers questions about the drive behind a path. Each lookup builds a fresh mount table from the
 * given roots, so nothing is cached between calls. The mount that holds the path is found first;
 * its file system type and block device then decide the kind, which GetPathType folds into coarser
 * path types. Label and storage queries take the same route from path to mount, while the search
 * by label walks the mount list instead.
 */
#include "foundation/WinDevUtils.h"

#include "platform/GetText.h"

#include <QDir>

namespace sv {

const std::array<const char*, 7> DriveTypeNames = {"Unknown", "Not mounted", "Removable", "Fixed",
                                                   "Remote",  "CD/DVD",      "Ramdisk"};

// The position is the bus number, so 7 gives "USB". The last two slots, 20 and 21, also read
// "Unknown"; an index of 22 or more is out of range.
const std::array<const char*, 22> BusTypeNames = {
    "Unknown", "SCSI",  "Atapi",      "ATA",  "IEEE1394", "SSA",    "Fiber channel", "USB",
    "RAID",    "iSCSI", "SCSI (SAS)", "SATA", "SD",       "MMC",    "Virtual",       "File-backed virtual",
    "Spaces",  "Nvme",  "SCM",        "Ufs",  "Unknown",  "Unknown"};

const std::array<const char*, 27> FileSystemFlagNames = {
    "Supports case-sensitive file names",
    "Preserves the case of file names",
    "Supports Unicode in file names",
    "Preserves and enforces ACLs",
    "Supports file-based compression",
    "Supports disk quotas",
    "Supports sparse files",
    "Supports reparse points",
    "Supports remote storage",
    "Returns additional cleanup information",
    "Supports POSIX-style operations",
    "Is a compressed volume",
    "Supports object identifiers",
    "Supports the Encrypted File System (EFS)",
    "Supports named streams",
    "Is read-only",
    "Can be written to one time only",
    "Supports transactions",
    "Supports hard links",
    "Supports extended attributes",
    "Supports open by file ID",
    "Supports USN journals",
    "Supports integrity streams",
    "Supports block cloning",
    "Uses sparse valid data length (VDL)",
    "Is a direct access (DAX) volume",
    "Supports ghosting",
};

namespace {

// The file system type is tested before the device, so an iso9660 or udf volume counts as optical
// even when it lies on a USB stick.
int MountKind(const TMountTable& table, const TMountEntry& mount) {
  const QString& fs = mount.FsType;
  if (TMountTable::IsNetworkFileSystem(fs)) return DRIVE_REMOTE;
  if (fs == u"tmpfs" || fs == u"ramfs") return DRIVE_RAMDISK;
  if (fs == u"iso9660" || fs == u"udf") return DRIVE_CDROM;
  if (const auto device = table.BlockDevice(mount)) {
    if (device->Optical) return DRIVE_CDROM;
    if (device->RamDisk) return DRIVE_RAMDISK;
    if (device->Removable || device->BusType == BusTypeUsb) return DRIVE_REMOVABLE;
    return DRIVE_FIXED;
  }
  // Without a block device, a pseudo file system stays unknown, which GetPathType turns into
  // ptNotAvailable; other types count as fixed.
  return TMountTable::IsPseudoFileSystem(fs) ? DRIVE_UNKNOWN : DRIVE_FIXED;
}

} // namespace

int GetDriveKind(const QString& Path, const TSystemRoots& Roots) {
  const TMountTable table(Roots);
  const auto mount = table.MountOf(Path);
  return mount ? MountKind(table, *mount) : DRIVE_NO_ROOT_DIR;
}

int GetPathType(const QString& Path, const TSystemRoots& Roots) {
  if (Path.isEmpty() || QDir::isRelativePath(Path)) return ptNoDrive;
  switch (GetDriveKind(Path, Roots)) {
  case DRIVE_REMOVABLE:
  case DRIVE_CDROM:
    return ptRemovable;
  case DRIVE_REMOTE:
    return ptNetwork;
  case DRIVE_FIXED:
  case DRIVE_RAMDISK:
    return ptLocal;
  default:
    return ptNotAvailable;
  }
}

// Removable and optical drives count as local too; network, unavailable and relative paths do not.
bool IsLocalPath(const QString& Path, const TSystemRoots& Roots) {
  const int type = GetPathType(Path, Roots);
  return type == ptLocal || type == ptRemovable;
}

bool GetVolumeLabel(const QString& Path, QString& Label, const TSystemRoots& Roots) {
  const TMountTable table(Roots);
  const auto mount = table.MountOf(Path);
  // On failure Label holds a display text, so only the return value tells it from a real label.
  if (!mount) {
    Label = _("not available");
    return false;
  }
  Label = table.Label(*mount);
  return true;
}

void FindDriveByLabel(const QString& Label, int StartIndex, QString& Drive, const TSystemRoots& Roots) {
  // Cleared first so that each early exit leaves an empty result. Label must not be the same
  // string as Drive, or it would be wiped before it is read.
  Drive.clear();
  const QString wanted = Label.trimmed();
  if (wanted.isEmpty()) return;
  const TMountTable table(Roots);
  int index = 0;
  for (const TMountEntry& mount : table.Mounts()) {
    // Volumes only: mounts of a whole block device, not bind mounts of a folder inside one.
    if (mount.Root != u'/' || !table.BlockDevice(mount)) continue;
    // The index counts volumes that passed the test above, whether their label matches or not.
    // With StartIndex 2 the first two are skipped and the third is the first one compared; zero or
    // a negative value skips none.
    if (index++ < StartIndex) continue;
    // A volume without a label never matches: the wanted label is not empty.
    if (table.Label(mount).compare(wanted, Qt::CaseInsensitive) == 0) {
      // The root mount "/" already ends with the delimiter and must not become "//".
      Drive = mount.MountPoint.endsWith(u'/') ? mount.MountPoint : mount.MountPoint + u'/';
      return;
    }
  }
}

bool QueryStorageDescriptor(const QString& Path, TStorageDeviceDescriptor& Descriptor,
                            const TSystemRoots& Roots) {
  // Reset before the lookup, so a failed query leaves the defaults and not the data of an earlier
  // call.
  Descriptor = {};
  const TMountTable table(Roots);
  const auto mount = table.MountOf(Path);
  const auto device = mount ? table.BlockDevice(*mount) : std::nullopt;
  if (!device) return false;
  Descriptor.DeviceType = device->Optical ? 5 : 0;
  Descriptor.RemovableMedia = device->Removable;
  Descriptor.BusType = std::uint32_t(device->BusType);
  return true;
}

// A failed query gives false as well, so false does not prove that the drive is on another bus.
bool IsUsbDrive(const QString& Path, const TSystemRoots& Roots) {
  TStorageDeviceDescriptor descriptor;
  return QueryStorageDescriptor(Path, descriptor, Roots) && descriptor.BusType == BusTypeUsb;
}

} // namespace sv
