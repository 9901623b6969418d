#pragma once
// The settings of one device backup and their task file (.dbj): the device, the destination, the overwrite
// rule, compression, the file-name filter, the time slot and the folders chosen on the device, plus the edit
// status of the task open in the program.

#include "foundation/FileTimes.h"
#include "foundation/MemIniFile.h"
#include "foundation/TextFilter.h"

#include <QDate>
#include <QString>
#include <QStringList>

namespace sv {

enum TTimeMode {
  tmAll,
  tmNewer,
  tmOlder,
  tmSpan,
  tmToday,
  tmLastDays,
  tmPrevDays,
  tmUpdate,
  tmOff,
  tmError,
  tmPrompt
};
enum TTimeRef { trModify, trCreate, trBoth };
enum TEditStatus { esNew, esChanged, esSaved };

// Which file times a backup takes: dates are whole days, DayTime a fraction of a day.
struct TTimePeriod {
  TTimeMode Mode = tmAll;
  TTimeRef TmRef = trModify;
  int Days = 7;
  TDateTime DayTime = 0.25; // 06:00
  TDateTime Dat1 = 0;       // a year ago
  TDateTime Dat2 = 0;       // today

  // The initial values, with the dates taken from Today.
  static TTimePeriod Defaults(QDate Today = QDate::currentDate());
  // Whether a file whose time is X (local time) falls into the slot on the day Today (whole seconds).
  bool Accepts(TDateTime X, QDate Today) const;
};

// The entry of the no-compression list that stands for files without an extension.
inline const QString NoExtensionType = QStringLiteral("<ohne>");

// The types copied without compression by default, and the list as a settings value ("#" for none).
QStringList DefaultNoCompTypes();
QString NoCompTypesText(const QStringList& Types);
// An empty text keeps Default; "#" is the empty list. Entries lose blanks and control characters at their
// ends, empty ones and repeats (ignoring case) are dropped, the rest sorted: the list that is read is written
// by NoCompTypesText as a text that reads as the same list.
QStringList NoCompTypesFromText(const QString& Text, const QStringList& Default);

// Dates and times in settings files.
QString SettingsDateText(TDateTime Date);
QString SettingsTimeText(TDateTime Time);
bool SettingsDateFromText(const QString& Text, TDateTime& Date);
bool SettingsTimeFromText(const QString& Text, TDateTime& Time);
TDateTime DateToDateTime(QDate Date);
QDate DateTimeToDate(TDateTime Value);

struct TDeviceTask {
  QString DeviceName;
  QString Destination; // as typed, placeholders not expanded
  int Overwrite = 0;   // 0 only older existing files, 1 all existing files, 2 no existing files
  bool ArchBit = false;
  bool Compress = false;
  bool CompressAsZip = false;
  QStringList NoCompTypes = DefaultNoCompTypes();
  bool Regular = false;
  TFilterMode FilterMode = fmOff;
  QString Filter = QStringLiteral("*");
  TTimePeriod TimeSlot = TTimePeriod::Defaults();
  QStringList Dirs; // device paths with "\", in the order they were chosen

  // The settings shared with the program's settings file (all but device, destination and folders).
  void ReadSettings(const TMemIniFile& Ini);
  void WriteSettings(TMemIniFile& Ini) const;
  // Gives a filter the task's mode, kind and text (an illegal text leaves it matching everything, and a mask
  // list that matches everything switches the filter off).
  void ApplyFilter(TTextFilter& AFilter) const;

  // Reads a task file; false with the reason in Error when it cannot be read.
  bool Load(const QString& FileName, QString& Error);
  // Writes the task file anew; false with the reason in Error when it cannot be written (the old file then
  // stays as it was).
  bool Save(const QString& FileName, QString& Error) const;
};

// The task open in the program and whether it holds changes not yet saved. Without a task name nothing counts
// as a change (there is nothing to save to).
class TTaskState {
 public:
  const QString& TaskName() const { return FTaskName; }
  TEditStatus EditStatus() const { return FStatus; }
  void SetEditStatus(TEditStatus Status);
  // Both keep the task name and mark it saved on success; a failure leaves name and status as they were.
  bool Open(const QString& FileName, TDeviceTask& Task, QString& Error);
  bool Save(const QString& FileName, const TDeviceTask& Task, QString& Error);

 private:
  QString FTaskName;
  TEditStatus FStatus = esNew;
};

} // namespace sv
