#pragma once
// Drives and volumes. A drive is the mount that holds a path; its kind comes from the file system type and
// from the block device behind it (sysfs), its label from /dev/disk/by-label. A disk on the USB bus counts as
// removable, also when it reports itself as fixed.

#include "platform/Volumes.h"

#include <QString>

#include <array>
#include <cstdint>

namespace sv {

// Results of GetDriveKind, indexes of DriveTypeNames.
enum : int {
  DRIVE_UNKNOWN = 0,
  DRIVE_NO_ROOT_DIR = 1,
  DRIVE_REMOVABLE = 2,
  DRIVE_FIXED = 3,
  DRIVE_REMOTE = 4,
  DRIVE_CDROM = 5,
  DRIVE_RAMDISK = 6,
};

// Results of GetPathType.
enum : int {
  ptNotAvailable = 0, // the drive is not available
  ptLocal = 1,        // a fixed drive or a RAM disk
  ptNoDrive = 2,      // the path names no drive (empty or relative)
  ptRemovable = 3,    // removable or optical
  ptNetwork = 4,
};

// Display texts (English message ids) for drive kinds, bus types and volume features.
extern const std::array<const char*, 7> DriveTypeNames;
extern const std::array<const char*, 22> BusTypeNames;
extern const std::array<const char*, 27> FileSystemFlagNames;

// The parts of a storage device descriptor the suite uses.
struct TStorageDeviceDescriptor {
  std::uint8_t DeviceType = 0; // 5 for an optical drive, else 0 (direct access)
  bool RemovableMedia = false;
  std::uint32_t BusType = 0; // an index of BusTypeNames
};

int GetDriveKind(const QString& Path, const TSystemRoots& Roots = {});
int GetPathType(const QString& Path, const TSystemRoots& Roots = {});
bool IsLocalPath(const QString& Path, const TSystemRoots& Roots = {});

// The label of the volume that holds Path, blanks trimmed (empty for a volume without label). False with the
// text "not available" when no mount holds the path.
bool GetVolumeLabel(const QString& Path, QString& Label, const TSystemRoots& Roots = {});

// The mount point, with a trailing delimiter, of the first volume from StartIndex on (in mount order) whose
// label equals Label ignoring case; empty when none does. An empty Label finds nothing.
void FindDriveByLabel(const QString& Label, int StartIndex, QString& Drive, const TSystemRoots& Roots = {});

bool QueryStorageDescriptor(const QString& Path, TStorageDeviceDescriptor& Descriptor,
                            const TSystemRoots& Roots = {});
bool IsUsbDrive(const QString& Path, const TSystemRoots& Roots = {});

} // namespace sv
