#pragma once
// What a backup run leaves in a destination folder for the runs after it, in a small file of that folder
// (".portakeep-record"):
// - the names it gave that are not plainly the device's (a distinguishing "a_b (2).txt" for "a:b.txt", or a
//   name the destination spells otherwise), each with the device name it was given to, so that a later run
//   never gives that copy's name to another device file, also while the file is away from the device;
// - for copies whose time the destination did not keep, the device file's time and size and the time the
//   copy has instead, so that a later run still finds the files the device changed since.
// The file is written whole under a temporary name and renamed over the old one. One that cannot be read is
// no record: the run then proves nothing by it.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

namespace sv {

// The name of the record in every destination folder that has one; never a device file's name there.
QString DestRecordName();

struct TRecordedName {
  QString Name;       // in the destination folder
  QString DeviceName; // of the device object it was given to
  QString Suffix;     // that object's compression suffix at the time (".gz", ".zip"), or none
  bool operator==(const TRecordedName&) const = default;
};

// Times are whole seconds of the suite's date-time scale (UTC).
struct TRecordedTime {
  qint64 DeviceTime = 0; // the device file's last write when it was copied
  quint64 Size = 0;      // the device file's size then
  qint64 CopyTime = 0;   // the time the copy got instead; another time there means the copy changed since
  bool operator==(const TRecordedTime&) const = default;
};

struct TDestRecord {
  QList<TRecordedName> Names;
  QHash<QString, TRecordedTime> Times; // copy name -> its device file's time

  bool IsEmpty() const { return Names.isEmpty() && Times.isEmpty(); }
  // The file's content; the same record always gives the same bytes.
  QByteArray Save() const;
  // The record of a file's content; false, with the reason, where it is not one.
  static bool Parse(const QByteArray& Data, TDestRecord& Record, QString& Problem);
};

// Reads the record of a destination folder. A missing one is an empty record; one that cannot be read is an
// empty record with the reason in Problem. Bytes gets the file as it was read, to tell later whether it
// needs writing.
TDestRecord LoadDestRecord(const QString& Folder, QByteArray& Bytes, QString& Problem);
// Writes the record into the folder (an empty record removes the file); 0 or a Windows error code.
int WriteDestRecord(const QString& Folder, const TDestRecord& Record);

} // namespace sv
