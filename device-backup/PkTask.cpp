/*
 * Turns the settings of a device backup into ini text and back, and decides from a file's time
 * whether the time slot takes it. Load and Save handle the whole task file and leave the shared
 * settings to ReadSettings and WriteSettings, which a settings file can use alone. Reading
 * replaces values that are out of range or unreadable by defaults instead of failing. Dates and
 * times travel as day numbers, with the time of day as the fraction. The edit status changes only
 * after the file operation it depends on has succeeded.
 */
#include "device-backup/PkTask.h"

#include "foundation/IniFileUtils.h"
#include "foundation/NumberUtils.h"
#include "platform/Exceptions.h"

#include <QFileInfo>
#include <QTime>

#include <cmath>

namespace sv {

namespace {

// Day 0 of every TDateTime here: 1900-01-01 is day 2, and 2.25 is 06:00 on that date.
const QDate kDateBase(1899, 12, 30);
const QString kConfig = QStringLiteral("Config");
const QString kFilter = QStringLiteral("FileFilter");
const QString kSlot = QStringLiteral("TimeSlot");
const QString kDirs = QStringLiteral("Directories");

// An ini file keeps no blank or control character at the ends of a value, so an entry keeps none either:
// what is read is written back and read again as the same list.
QString TrimType(const QString& Text) {
  qsizetype begin = 0;
  qsizetype end = Text.size();
  // The code test catches control characters, which QString::trimmed would leave; isSpace adds
  // Unicode blanks such as the no-break space.
  const auto blank = [](QChar c) { return c.unicode() <= u' ' || c.isSpace(); };
  while (begin < end && blank(Text[begin]))
    ++begin;
  while (end > begin && blank(Text[end - 1]))
    --end;
  return Text.mid(begin, end - begin);
}

} // namespace

TDateTime DateToDateTime(QDate Date) {
  return TDateTime(kDateBase.daysTo(Date));
}
QDate DateTimeToDate(TDateTime Value) {
  // Rounds down rather than towards zero, so a time before day 0 keeps its own date: -0.25 belongs
  // to 1899-12-29.
  return kDateBase.addDays(static_cast<qint64>(std::floor(Value)));
}

TTimePeriod TTimePeriod::Defaults(QDate Today) {
  TTimePeriod p;
  // addMonths stays within the month: from 29 February 2024 it gives 28 February 2023.
  p.Dat1 = DateToDateTime(Today.addMonths(-12));
  p.Dat2 = DateToDateTime(Today);
  return p;
}

bool TTimePeriod::Accepts(TDateTime X, QDate Today) const {
  // Whole seconds, so that times a file system rounded compare as the same time.
  const auto secs = [](TDateTime t) { return std::llround(t * 86400.0); };
  const long long x = secs(X);
  const TDateTime today = DateToDateTime(Today);
  const TDateTime day = std::floor(X);
  switch (Mode) {
  case tmAll:
    return true;
  case tmNewer:
    return x >= secs(Dat1);
  case tmOlder:
    return x < secs(Dat2);
  case tmSpan:
    // Dat2 is a whole day that still belongs to the span, so the limit is the following midnight.
    // In tmOlder, by contrast, Dat2 itself is already outside.
    return x >= secs(Dat1) && x < secs(Dat2 + 1);
  case tmToday:
    return x >= secs(today + DayTime);
  case tmLastDays:
    // Counts calendar days, whatever the time of day. With Days = 7 on the 10th, files from the
    // 3rd onwards pass; tmPrevDays takes exactly the rest, the 2nd and earlier.
    return day >= today - Days;
  case tmPrevDays:
    return day < today - Days;
  default:
    return false;
  }
}

QStringList DefaultNoCompTypes() {
  return QStringLiteral(
             "7z,ace,arc,arj,bz2,cab,docx,epub,gif,gz,gze,jpeg,jpg,lha,lzh,mp3,mp4,mpg,odg,odp,ods,odt,"
             "otp,ots,ott,pdf,png,pptx,rar,webm,webp,xlsm,xlsx,xpi,zip,zipx")
      .split(QLatin1Char(','));
}

QString NoCompTypesText(const QStringList& Types) {
  return Types.isEmpty() ? QStringLiteral("#") : Types.join(QLatin1Char(','));
}

QStringList NoCompTypesFromText(const QString& Text, const QStringList& Default) {
  const QString t = TrimType(Text);
  // Only a blank text means Default. A text of nothing but commas gets past this test and gives an
  // empty list.
  if (t.isEmpty()) return Default;
  QStringList list;
  for (const QString& item : t.split(QLatin1Char(','))) {
    const QString type = TrimType(item);
    // The first spelling of a type wins: " zip, ZIP,,7z" becomes "zip", "7z" here and "7z", "zip"
    // after sorting.
    if (!type.isEmpty() && !list.contains(type, Qt::CaseInsensitive)) list.append(type);
  }
  // "#" alone stands for the empty list, so it cannot be the one entry of a list.
  if (list == QStringList{QStringLiteral("#")}) return {};
  list.sort(Qt::CaseInsensitive);
  return list;
}

QString SettingsDateText(TDateTime Date) {
  return DateTimeToDate(Date).toString(Qt::ISODate);
}

QString SettingsTimeText(TDateTime Time) {
  // The last modulo catches a fraction that rounds up to a full day: 0.999999 gives 86400 seconds,
  // which becomes 00:00.
  const int secs = int(std::llround((Time - std::floor(Time)) * 86400.0)) % 86400;
  // Seconds only when there are any, so that a time read with seconds is written back as it was.
  return QTime(0, 0).addSecs(secs).toString(secs % 60 == 0 ? QStringLiteral("HH:mm")
                                                           : QStringLiteral("HH:mm:ss"));
}

bool SettingsDateFromText(const QString& Text, TDateTime& Date) {
  const QDate d = QDate::fromString(Text.trimmed(), Qt::ISODate);
  if (!d.isValid()) return false;
  Date = DateToDateTime(d);
  return true;
}

bool SettingsTimeFromText(const QString& Text, TDateTime& Time) {
  QTime t = QTime::fromString(Text.trimmed(), QStringLiteral("H:mm"));
  // The first format rejects a text with seconds, so both are tried. Time is left untouched when
  // neither fits.
  if (!t.isValid()) t = QTime::fromString(Text.trimmed(), QStringLiteral("H:mm:ss"));
  if (!t.isValid()) return false;
  Time = t.msecsSinceStartOfDay() / 86400000.0;
  return true;
}

void TDeviceTask::ReadSettings(const TMemIniFile& Ini) {
  Overwrite = Ini.ReadInteger(kConfig, "Overwrite", 0);
  if (Overwrite < 0 || Overwrite > 2) Overwrite = 0;
  ArchBit = Ini.ReadBool(kConfig, "ArchBit", false);
  Compress = Ini.ReadBool(kConfig, "Compress", false);
  // Zip counts only together with compression, so the pair "off, but as zip" cannot arise from
  // reading; WriteSettings applies the same rule.
  CompressAsZip = Compress && Ini.ReadBool(kConfig, "CompressAsZip", false);
  NoCompTypes = NoCompTypesFromText(Ini.ReadString(kConfig, "NoCompTypes", ""), DefaultNoCompTypes());
  Regular = Ini.ReadBool(kFilter, "Regular", false);
  const int mode = Ini.ReadInteger(kFilter, "FilterMode", 0);
  FilterMode = (mode >= 0 && mode <= 2) ? TFilterMode(mode) : fmOff;
  // The text that matches everything depends on the filter's kind, so Regular must be read before
  // it.
  const QString matchAll = Regular ? QStringLiteral(".") : QStringLiteral("*");
  Filter = Ini.ReadString(kFilter, "Filter", matchAll);
  if (Filter == QLatin1String("*.*")) Filter = matchAll;
  TTimePeriod& p = TimeSlot;
  // A missing Days or TimeMode keeps the value the object already holds, whereas missing dates and
  // the day time come from fresh defaults. Load relies on this.
  p.Days = Ini.ReadInteger(kSlot, "Days", p.Days);
  const int tm = Ini.ReadInteger(kSlot, "TimeMode", p.Mode);
  // Modes up to tmPrevDays (6) can be stored; the later ones would make Accepts refuse every file,
  // so they become tmAll.
  p.Mode = (tm >= 0 && tm <= 6) ? TTimeMode(tm) : tmAll;
  const TTimePeriod def = TTimePeriod::Defaults();
  bool ok = SettingsTimeFromText(Ini.ReadString(kSlot, "DayTime", SettingsTimeText(def.DayTime)), p.DayTime);
  // "&& ok" stands last so that this date is read even when an earlier text failed.
  ok = SettingsDateFromText(Ini.ReadString(kSlot, "DateFrom", SettingsDateText(def.Dat1)), p.Dat1) && ok;
  ok = SettingsDateFromText(Ini.ReadString(kSlot, "DateTo", SettingsDateText(def.Dat2)), p.Dat2) && ok;
  // One unreadable time or date switches the whole slot off, even if the chosen mode does not use
  // that value.
  if (!ok) p.Mode = tmAll;
}

void TDeviceTask::WriteSettings(TMemIniFile& Ini) const {
  Ini.WriteInteger(kConfig, "Overwrite", Overwrite);
  Ini.WriteBool(kConfig, "ArchBit", ArchBit);
  Ini.WriteBool(kConfig, "Compress", Compress);
  Ini.WriteBool(kConfig, "CompressAsZip", Compress && CompressAsZip);
  Ini.WriteString(kConfig, "NoCompTypes", NoCompTypesText(NoCompTypes));
  Ini.WriteBool(kFilter, "Regular", Regular);
  Ini.WriteInteger(kFilter, "FilterMode", FilterMode);
  Ini.WriteString(kFilter, "Filter", Filter);
  Ini.WriteInteger(kSlot, "TimeMode", TimeSlot.Mode);
  Ini.WriteInteger(kSlot, "Days", TimeSlot.Days);
  Ini.WriteString(kSlot, "DayTime", SettingsTimeText(TimeSlot.DayTime));
  Ini.WriteString(kSlot, "DateFrom", SettingsDateText(TimeSlot.Dat1));
  Ini.WriteString(kSlot, "DateTo", SettingsDateText(TimeSlot.Dat2));
}

void TDeviceTask::ApplyFilter(TTextFilter& AFilter) const {
  AFilter.SetRegular(Regular);
  AFilter.SetMode(FilterMode);
  try {
    AFilter.SetFilter(Filter);
  } catch (const Exception&) {
    // The filter now lets everything pass.
  }
  // Compares the text the filter holds after SetFilter, not the task's own.
  if (!AFilter.Regular() && AFilter.Filter() == QLatin1String("*")) AFilter.SetMode(fmOff);
}

bool TDeviceTask::Load(const QString& FileName, QString& Error) {
  if (!QFileInfo(FileName).isFile()) {
    Error = QStringLiteral("Task file \"%1\" not found").arg(FileName);
    return false;
  }
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(FileName);
  // Everything is read into a fresh task that replaces this one only at the end, so a missing file
  // leaves the current settings alone and no old folder survives.
  TDeviceTask task;
  // Handed over as the defaults ReadSettings uses when the file lacks these two keys.
  task.TimeSlot.Days = TimeSlot.Days;
  task.TimeSlot.Mode = TimeSlot.Mode;
  task.ReadSettings(ini);
  task.DeviceName = ini.ReadString(kConfig, "DeviceName", "");
  task.Destination = ini.ReadString(kConfig, "Destination", "");
  const int count = ini.ReadInteger(kConfig, "DirCount", 0);
  for (const int i : NumberedKeys(ini, kDirs, QStringLiteral("Dir"), 2, count)) {
    const QString dir = ini.ReadString(kDirs, "Dir" + ZeroFill(2, i), "");
    // Empty entries are dropped, so the next Save numbers the remaining folders from 0 without
    // gaps.
    if (!dir.isEmpty()) task.Dirs.append(dir);
  }
  *this = std::move(task);
  return true;
}

bool TDeviceTask::Save(const QString& FileName, QString& Error) const {
  try {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(FileName, true);
    ini.WriteProgramInfo("Program", QStringLiteral("Portakeep"));
    ini.WriteString(kConfig, "DeviceName", DeviceName);
    ini.WriteString(kConfig, "Destination", Destination);
    WriteSettings(ini);
    ini.WriteInteger(kConfig, "DirCount", int(Dirs.size()));
    for (int i = 0; i < Dirs.size(); ++i)
      ini.WriteString(kDirs, "Dir" + ZeroFill(2, i), Dirs[i]);
    ini.UpdateFile();
    return true;
  } catch (const Exception& e) {
    Error = e.Message();
    return false;
  }
}

void TTaskState::SetEditStatus(TEditStatus Status) {
  // Without a task name the status stays esNew, whatever the caller asks for.
  if (!FTaskName.isEmpty()) FStatus = Status;
}

bool TTaskState::Open(const QString& FileName, TDeviceTask& Task, QString& Error) {
  if (!Task.Load(FileName, Error)) return false;
  FTaskName = FileName;
  FStatus = esSaved;
  return true;
}

bool TTaskState::Save(const QString& FileName, const TDeviceTask& Task, QString& Error) {
  if (!Task.Save(FileName, Error)) return false;
  // Saving under another name makes that file the open task.
  FTaskName = FileName;
  FStatus = esSaved;
  return true;
}

} // namespace sv
