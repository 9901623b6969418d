/*
 * Turns a mail profile's settings into a backup task and a restore task, and reads the backup task
 * back for the window. Saving checks the settings, opens the ini file, marks it private, sets the
 * keys section by section and ends with UpdateFile; a failure on the way becomes a message and the
 * result false. Loading fills a copy of the settings and hands it over at the end. Some values
 * have another form in the file than in the window, so a change to one direction needs its match
 * in the other. Two small functions keep each profile's mail folder in the backup destination.
 */
#include "mail-profile-backup/TaskFiles.h"

#include "foundation/Crypt.h"
#include "foundation/FileErrors.h"
#include "foundation/IniFileUtils.h"
#include "foundation/NumberUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/SvUtils.h"
#include "platform/GetText.h"

#include <QFileInfo>

namespace sv {

namespace {

const QString Global = QStringLiteral("Global");
const QString Restore = QStringLiteral("Restore");
const QString Mail = QStringLiteral("Mail");

// Writes the keys of one section in order.
class TSectionWriter {
 public:
  // Holds the ini object by reference, so a writer must not outlive it. Key names are taken as
  // Latin-1, which suits the plain ASCII names used here.
  TSectionWriter(TUnicodeIniFile& ini, QString section) : FIni(ini), FSection(std::move(section)) {}
  void Bool(const char* ident, bool value) { FIni.WriteBool(FSection, QString::fromLatin1(ident), value); }
  void Int(const char* ident, int value) { FIni.WriteInteger(FSection, QString::fromLatin1(ident), value); }
  void Text(const char* ident, const QString& value) {
    FIni.WriteString(FSection, QString::fromLatin1(ident), value);
  }

 private:
  TUnicodeIniFile& FIni;
  QString FSection;
};

// The placeholder goes into the file as it stands: the folder "/home/u/logs" gives
// "/home/u/logs/%taskname%.log".
QString LogNameOf(const QString& LogDir) {
  return AddPathDelimiter(LogDir) + QStringLiteral("%taskname%.log");
}

// The reason follows on a line of its own; with an empty reason the headline stands alone, without
// a trailing line break.
QString ErrorSaving(const QString& FileName, const QString& Reason) {
  QString message = SafeFormat(_("Error saving task \"%s\"!"), {FileName});
  if (!Reason.isEmpty()) message += QStringLiteral("\r\n") + Reason;
  return message;
}

void WriteFraming(TUnicodeIniFile& Ini, const QString& Version) {
  Ini.WriteProgramInfo(QStringLiteral("Program"), TaskProgramName.toString());
  Ini.WriteProgramInfo(QStringLiteral("Version"), Version);
}

// SaveBackupTask and LoadTaskSettings both take the key from here. If one of them used another
// key, stored passwords could no longer be read back.
QByteArray PasswordKey() {
  return UnscrambleKey(StoredPasswordKey);
}

// Index 0 is the mail folder, any other index its calendar-data subfolder. The mail section masks
// calendar-data out (see MailDirFilter), so the calendar reaches the backup through the second
// section alone.
void WriteDirSection(TUnicodeIniFile& Ini, int Index, const TBackupTaskSettings& S) {
  TSectionWriter w(Ini, QStringLiteral("Dir") + ZeroFill(3, Index));
  const bool mail = Index == 0;
  QString source = S.MailDir;
  // Trailing slashes go before "/calendar-data" is appended: "/home/u/mail//" becomes
  // "/home/u/mail". The size test keeps a lone "/" from being cut to nothing.
  while (source.size() > 1 && source.endsWith(u'/'))
    source.chop(1);
  // The calendar section is written even when it is switched off, so the DirCount of 2 in
  // SaveBackupTask fits both cases.
  w.Bool("Enabled", mail || S.IncludeCalendar);
  w.Text("Source", mail ? source : source + QStringLiteral("/calendar-data"));
  w.Text("Volume", {});
  w.Bool("Regular", false);
  w.Int("FilterMode", mail ? 2 : 0);
  // The window separates file names by commas, the task by "|": "a.dat,b.dat" is stored as
  // "a.dat|b.dat". The replacement works on a copy, since replace changes the string it is called
  // on.
  if (mail) w.Text("Filter", QString(S.ExcludedFiles).replace(u',', u'|'));
  w.Bool("ExtRegular", false);
  w.Int("ExtFilterMode", 0);
  w.Text("ExtFilter", QStringLiteral("*"));
  w.Int("Attributes", 0);
  w.Int("SyncCount", 0);
  w.Int("BackupMode", 1);
  w.Text("Exclude", mail ? S.ExcludedTypes : QString());
  w.Text("DirFilter", mail ? DirFilterText(S.ExcludedDirs) : QStringLiteral("backup"));
  w.Bool("IncludeDirs", false);
  w.Int("SubCount", 0);
}

} // namespace

QString TaskFileName(const QString& TaskDir, const QString& Profile) {
  return AddPathDelimiter(TaskDir) + QStringLiteral("mk-") + ReplaceInvalidChars(Profile, u'_') +
         QStringLiteral(".buj");
}

// The two tasks of a profile differ in the extension alone: mk-work.buj goes with mk-work.rsj.
QString RestoreTaskFileName(const QString& BackupTaskFile) {
  return ChangeExt(BackupTaskFile, QStringLiteral("rsj"));
}

QString DirFilterText(const QString& ExcludedDirs) {
  QString text = MailDirFilter.toString();
  // The comma is added only with further masks. A trailing one would give SaveBackupTask an empty
  // mask when it splits this text.
  if (!ExcludedDirs.isEmpty()) text += u',' + ExcludedDirs;
  return text;
}

bool SaveBackupTask(const QString& FileName, const TBackupTaskSettings& Settings, const QString& Version,
                    QString& Message) {
  Message.clear();
  const TBackupTaskSettings& S = Settings;
  // A password is refused before anything is written: a cut one would lock the user out of the backup.
  QString problem = CheckMailData(S.MailData);
  // A password of exactly the pad length is still accepted. The limit has to stay the length
  // handed to EncryptPadded below.
  if (problem.isEmpty() && S.CryptPwd.size() > StoredPasswordPadLength)
    problem = _("The encryption password is too long: at most %1 characters can be stored.")
                  .arg(StoredPasswordPadLength);
  if (!problem.isEmpty()) {
    Message = ErrorSaving(FileName, problem);
    return false;
  }
  try {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(FileName, false);
    // The task holds the mail, log-archive and backup passwords.
    ini.SetPrivate(true);
    WriteFraming(ini, Version);
    TSectionWriter g(ini, Global);
    g.Bool("FtpBackup", false);
    // A forced run without a folder of its own falls back to the destination from the window.
    g.Text("Destination", S.Forced && !S.BuDir.isEmpty() ? S.BuDir : S.Destination);
    // The default note carries double quotes like a typed one, so it is stored as #...# after the
    // replacement below, and loading turns each "#" back into a quote.
    const QString note = S.Note.isEmpty() ? u'"' + _("Thunderbird mail backup") + u'"' : S.Note;
    g.Text("Note", QString(note).replace(u'"', u'#'));
    g.Text("DriveId", S.DriveId);
    g.Int("SendMail", int(S.SendMail));
    g.Bool("DeleteFile", false);
    g.Int("DeleteDirs", 0);
    g.Bool("Verify", false);
    g.Bool("UseVss", false);
    g.Bool("Compress", S.Compress);
    g.Bool("CompressAsZip", true);
    g.Text("NoCompTypes", MailNoCompTypes.toString());
    g.Int("Encrypt", S.Encrypt);
    g.Bool("FixPassword", S.FixPassword);
    g.Text("Password", EncryptPadded(PasswordKey(), S.CryptPwd, StoredPasswordPadLength, false));
    // The file counts the log kinds from 1, the window from 0: LogIndex 1 is stored as 2. The
    // LogMode of a forced run is already in the file's counting and is written unchanged.
    g.Int("LogFile", S.Forced && S.LogMode >= 0 ? S.LogMode : S.LogIndex + 1);
    g.Text("LogName", LogNameOf(S.LogDir));
    g.Int("Timespan", 2);
    g.Bool("IgnoreDst", true);
    for (const char* ident : {"AllowJunctions", "FollowJunctions", "ScanDirectories", "NoWriteCache",
                              "TimestampFile", "SkipUnavailDir"})
      g.Bool(ident, false);
    g.Int("DestMode", 0);
    g.Int("SyncMode", S.SyncMode ? 1 : 0);
    g.Bool("UseRecycler", S.UseRecycler);
    g.Bool("CopySummary", false);
    g.Bool("CopyPermissions", false);
    g.Bool("CreationTime", true);
    g.Bool("EmptyDirs", true);
    for (const char* ident : {"ClearDest", "ArchBit", "UseArch", "OnlyArch"})
      g.Bool(ident, false);
    // Has to equal the number of WriteDirSection calls below.
    g.Int("DirCount", 2);

    WriteMailData(ini, Mail, S.MailData);

    // The same filter text that goes into the mail section is stored here once more, one mask per
    // key. The six fixed masks and "tmp,old" give eight masks.
    const QStringList masks = DirFilterText(S.ExcludedDirs).split(u',');
    const QString dirFilter = QStringLiteral("DirFilter");
    for (int i = 0; i < masks.size(); ++i)
      ini.WriteString(dirFilter, QStringLiteral("Mask") + ZeroFill(3, i), masks[i]);
    // Mask keys left in the file by a longer earlier list are not deleted here, so Count is what
    // tells the current length.
    ini.WriteInteger(dirFilter, QStringLiteral("Count"), int(masks.size()));

    WriteDirSection(ini, 0, S);
    WriteDirSection(ini, 1, S);
    // Comes after the last key, so that mail data, masks and both folder sections are part of the
    // same write.
    ini.UpdateFile();
  } catch (const Exception& e) {
    Message = ErrorSaving(FileName, e.Message());
    return false;
  }
  return true;
}

bool LoadTaskSettings(const QString& FileName, TBackupTaskSettings& Settings) {
  if (!QFileInfo(FileName).isFile()) return false;
  // Starts from the caller's values: what the task does not supply, such as MailDir, stays. An
  // exception halfway leaves Settings untouched, because the copy is assigned only after the last
  // read.
  TBackupTaskSettings s = Settings;
  try {
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(FileName);
    s.Note = ini.ReadString(Global, QStringLiteral("Note"), {}).replace(u'#', u'"');
    s.DriveId = ini.ReadString(Global, QStringLiteral("DriveId"), DriveNameTemplate());
    s.BackupCount = ini.ReadInteger(Global, QStringLiteral("BackupCount"), 1);
    s.Compress = ini.ReadBool(Global, QStringLiteral("Compress"), true);
    ReadMailData(ini, Mail, s.MailData);
    const int sendMail = ini.ReadInteger(Global, QStringLiteral("SendMail"), 0);
    // A number outside the known modes counts as no mail instead of being cast to a value the enum
    // does not have.
    s.SendMail =
        sendMail >= 0 && sendMail <= int(TMailMode::mmError) ? TMailMode(sendMail) : TMailMode::mmNone;
    // Needs the mail data read above. Without a server or a recipient no mail can be sent, so the
    // mode is dropped.
    if (s.MailData.SMTP.isEmpty() || s.MailData.Recipients.isEmpty()) s.SendMail = TMailMode::mmNone;
    s.Encrypt = std::max(0, ini.ReadInteger(Global, QStringLiteral("Encrypt"), 0));
    // Depends on Encrypt: with encryption off, a FixPassword left in the file is ignored.
    // UseRecycler depends on SyncMode below in the same way.
    s.FixPassword = s.Encrypt > 0 && ini.ReadBool(Global, QStringLiteral("FixPassword"), false);
    s.CryptPwd = DecryptText(PasswordKey(), ini.ReadString(Global, QStringLiteral("Password"), {}), false);
    // Undoes the shift made on saving: 1 gives 0 and 2 gives 1. Values the window has no choice
    // for, such as 0 or 3 from a forced run, show as 0.
    const int logIndex = ini.ReadInteger(Global, QStringLiteral("LogFile"), 1) - 1;
    s.LogIndex = logIndex < 0 || logIndex > 1 ? 0 : logIndex;
    s.SyncMode = ini.ReadInteger(Global, QStringLiteral("SyncMode"), 0) != 0;
    s.UseRecycler = s.SyncMode && ini.ReadBool(Global, QStringLiteral("UseRecycler"), false);
  } catch (const Exception&) {
    return false;
  }
  Settings = s;
  return true;
}

bool SaveRestoreTask(const QString& FileName, const TRestoreTaskSettings& Settings, const QString& Version,
                     QString& Message) {
  Message.clear();
  const TRestoreTaskSettings& S = Settings;
  // A folder without a known backup format must never be restored "somehow".
  if (S.UnCompress != 0 && S.UnCompress != 1 && S.UnCompress != 3) {
    Message = ErrorSaving(FileName, _("The backup format is unknown."));
    return false;
  }
  try {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(FileName, false);
    // A restore task has a password key of its own (for an encrypted backup).
    ini.SetPrivate(true);
    WriteFraming(ini, Version);
    // The file is opened with its old content, so a [Global] section already in it would otherwise
    // stay beside [Restore].
    ini.EraseSection(Global);
    TSectionWriter r(ini, Restore);
    r.Text("Source", S.Source);
    r.Text("DestDir", S.DestDir);
    r.Bool("Origin", false);
    r.Int("Overwrite", 0);
    r.Int("RestoreMode", 0);
    r.Bool("ClearDest", S.ClearDest);
    r.Int("LogFile", S.LogIndex + 1);
    r.Text("LogName", LogNameOf(S.LogDir));
    r.Bool("CreationTime", true);
    r.Bool("CopyPermissions", false);
    r.Bool("AllowJunctions", false);
    r.Bool("CopySummary", false);
    r.Bool("EmptyDirs", false);
    r.Int("UnCompress", S.UnCompress);
    r.Bool("NoDecrypt", false);
    // Written empty on purpose of the format: a key left out would keep its old value in the file,
    // so an empty text replaces a password stored there before.
    r.Text("Password", {});
    r.Bool("SecurityCopies", false);
    r.Int("BakSecMode", 0);
    r.Bool("BakDirs", true);
    r.Bool("BakFiles", true);
    r.Text("BakPrefix", QStringLiteral("~"));
    r.Text("BakSuffix", QStringLiteral("bak"));
    r.Int("SyncSecMode", 0);
    r.Bool("SyncDirs", true);
    r.Bool("SyncFiles", true);
    r.Text("SyncPrefix", QStringLiteral("_"));
    r.Text("SyncSuffix", QStringLiteral("sync"));
    // Leaving the key out would not remove it from an existing file, hence the explicit deletion.
    ini.DeleteKey(Restore, QStringLiteral("DirPrefix"));
    r.Text("DriveId", S.DriveId);
    r.Int("Timespan", 2);
    r.Bool("IgnoreDst", true);
    r.Bool("FtpBackup", false);
    ini.UpdateFile();
  } catch (const Exception& e) {
    Message = ErrorSaving(FileName, e.Message());
    return false;
  }
  return true;
}

void WriteProfileInfo(const QString& DestFolder, const QString& Profile, const QString& MailDir) {
  TUnicodeIniFile ini =
      TUnicodeIniFile::CreateForWrite(JoinPath(DestFolder, ProfileInfoName.toString()), false);
  // The profile name is the section name as it stands, not changed as in TaskFileName;
  // ReadProfileInfo must be given the same spelling. Exceptions go on to the caller, unlike in the
  // task writers above.
  ini.WriteString(Profile, QStringLiteral("Path"), MailDir);
  ini.UpdateFile();
}

QString ReadProfileInfo(const QString& FileName, const QString& Profile) {
  try {
    // A missing key and a failed read both end as an empty text, so the caller cannot tell the two
    // apart.
    return TUnicodeIniFile::CreateForRead(FileName).ReadString(Profile, QStringLiteral("Path"), {});
  } catch (const Exception&) {
    return {};
  }
}

} // namespace sv
