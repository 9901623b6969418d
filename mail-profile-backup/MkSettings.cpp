/*
 * Reads and writes the window position, backup choices and exclusion lists as keys of one ini
 * section; a key added to one of the two methods needs its counterpart in the other.
 */
#include "mail-profile-backup/MkSettings.h"

#include "foundation/FileErrors.h"
#include "foundation/IniFileUtils.h"

#include <algorithm>

namespace sv {

namespace {

const QString Config = QStringLiteral("Config");

} // namespace

void TMkSettings::Load(const QString& IniName) {
  // Starting from a fresh object means a missing key yields its default, not the value this object
  // held before the call.
  TMkSettings s;
  try {
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(IniName);
    s.Top = ini.ReadInteger(Config, QStringLiteral("Top"), s.Top);
    s.Left = ini.ReadInteger(Config, QStringLiteral("Left"), s.Left);
    s.BackupDirectory = ini.ReadString(Config, QStringLiteral("BackupDirectory"), {});
    s.MailProfile = ini.ReadString(Config, QStringLiteral("MailProfile"), {});
    s.BackupCalendar = ini.ReadBool(Config, QStringLiteral("BackupCalendar"), s.BackupCalendar);
    // Limits a hand-edited number to 1 to 99: 0 becomes 1, 250 becomes 99. Save writes the field
    // as it stands, so the range is enforced only here.
    s.WaitTime = std::clamp(ini.ReadInteger(Config, QStringLiteral("WaitTime"), s.WaitTime), 1, 99);
    s.StatusWindow = ini.ReadInteger(Config, QStringLiteral("StatusWindow"), s.StatusWindow);
    s.ExcludedFiles = ini.ReadString(Config, QStringLiteral("ExcludedFiles"), s.ExcludedFiles);
    s.ExcludedTypes = ini.ReadString(Config, QStringLiteral("ExcludedTypes"), s.ExcludedTypes);
  } catch (const Exception&) {
    // Drops whatever was read before the failure, so the caller gets a full set of defaults, never
    // a mixture, and no error.
    s = TMkSettings();
  }
  *this = s;
}

// Unlike Load, nothing is caught here: an exception from the ini file reaches the caller.
void TMkSettings::Save(const QString& IniName, const QString& Program, const QString& Version) const {
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(IniName, false);
  ini.WriteProgramInfo(QStringLiteral("Program"), Program);
  ini.WriteProgramInfo(QStringLiteral("Version"), Version);
  ini.WriteInteger(Config, QStringLiteral("Top"), Top);
  ini.WriteInteger(Config, QStringLiteral("Left"), Left);
  ini.WriteString(Config, QStringLiteral("BackupDirectory"), BackupDirectory);
  ini.WriteString(Config, QStringLiteral("MailProfile"), MailProfile);
  ini.WriteBool(Config, QStringLiteral("BackupCalendar"), BackupCalendar);
  ini.WriteInteger(Config, QStringLiteral("WaitTime"), WaitTime);
  ini.WriteInteger(Config, QStringLiteral("StatusWindow"), StatusWindow);
  ini.WriteString(Config, QStringLiteral("ExcludedFiles"), ExcludedFiles);
  ini.WriteString(Config, QStringLiteral("ExcludedTypes"), ExcludedTypes);
  ini.UpdateFile();
}

} // namespace sv
