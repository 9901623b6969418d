#pragma once
// The backup (.buj) and restore (.rsj) task files that the main backup program carries out, written and read
// for one mail profile, and bu-profiles.ini in a backup destination, which tells where each profile's mail
// folder was. Task files are the suite's UTF-16LE ini files; a writer reads the file first and changes only
// the keys it writes, so that keys of the main backup program (LastBackup, BackupCount) and sections of
// other writers stay. Task files hold passwords: they are written readable by their owner only (0600).

#include "mail-profile-backup/BuMailDlg.h"

#include <QString>
#include <QStringView>

#include <array>

namespace sv {

// The kinds of task of the suite, with the extension of their task files and the prefix of the user data of
// their scheduled tasks.
enum class TSvAction { paBackup, paRestore, paCleanup, paSchedule, paVerify, paStarter, paMailkeep };
inline constexpr std::array<QStringView, 7> SvActionExt = {u".buj", u".rsj", u".cuj", u"",
                                                           u".vfj", u"",     u".buj"};
inline constexpr std::array<QStringView, 7> SvActionPrefix = {u"Backup", u"Restore", u"Cleanup",  u"Schedule",
                                                              u"Verify", u"Starter", u"Mk-Backup"};

// The folder masks every mail backup leaves out.
inline constexpr QStringView MailDirFilter = u"*cache*,log*,crash*,calendar-data,backup,datareporting";
// The file types stored without compression.
inline constexpr QStringView MailNoCompTypes = u"7z,ace,arc,arj,bz2,cab,docx,epub,gif,gz,gze,jpeg,jpg,lha,"
                                               u"lzh,mp3,mp4,mpg,odg,odp,ods,odt,otp,ots,ott,pdf,"
                                               u"png,pptx,rar,webm,webp,xlsm,xlsx,xpi,zip,zipx";
// The name of the main backup program in the [Unicode] section of task files.
inline constexpr QStringView TaskProgramName = u"Sorvane Backup";

// The backup task of a profile as the main window holds it.
struct TBackupTaskSettings {
  QString Destination; // the backup folder as entered (placeholders and volume form kept)
  QString Note;        // the task note; "#" in the file stands for a double quote
  QString DriveId;     // drive-name template
  TMailMode SendMail = TMailMode::mmNone;
  TMailData MailData;
  bool Compress = true;
  int Encrypt = 0; // 0 off, else the encryption mode
  bool FixPassword = false;
  QString CryptPwd; // the fixed encryption password
  int LogIndex = 0; // the log kind chosen in the window: 0 short, 1 long
  QString LogDir;   // folder of the log file with a trailing delimiter, or empty
  bool SyncMode = false;
  bool UseRecycler = false;
  QString MailDir; // the profile's mail folder
  bool IncludeCalendar = true;
  QString ExcludedFiles; // comma list of file names
  QString ExcludedTypes; // comma list of file types
  QString ExcludedDirs;  // comma list of further folder masks (/exclude:)
  int BackupCount = 1;   // read only: the counter of the cyclic placeholders
  // A forced run: BuDir (when not empty) is written as the destination, LogMode (when 0 or more) as the log
  // kind.
  bool Forced = false;
  QString BuDir;
  int LogMode = -1;
};

// The backup task of a profile: TaskDir + "mk-" + the profile name with the characters that are no valid in
// file names replaced by "_", + ".buj". The extension is added, never put in place of a part of the name,
// so profiles "work.old" and "work.new" get task files of their own.
QString TaskFileName(const QString& TaskDir, const QString& Profile);
// The restore task that belongs to a backup task.
QString RestoreTaskFileName(const QString& BackupTaskFile);

// The folder filter of the task: the fixed masks, then the further ones.
QString DirFilterText(const QString& ExcludedDirs);

// Writes the backup task. False, with Message "Error saving task "<file>"!" and the reason, when the file
// cannot be read or written or a password cannot be stored; the old file then stays as it was.
bool SaveBackupTask(const QString& FileName, const TBackupTaskSettings& Settings, const QString& Version,
                    QString& Message);
// Reads the values the window shows from a backup task into Settings (the others stay). False, leaving
// Settings as it was, when the file does not exist or cannot be read.
bool LoadTaskSettings(const QString& FileName, TBackupTaskSettings& Settings);

// What a restore task asks of the main backup program.
struct TRestoreTaskSettings {
  QString Source;  // the backup folder to restore from
  QString DestDir; // the folder to restore into
  bool ClearDest = false;
  int UnCompress = 0; // format of the backup: 0 plain copy, 1 gzip, 3 zip
  int LogIndex = 0;
  QString LogDir;
  QString DriveId;
};

// Writes the restore task ([Global] removed first). False with Message as for SaveBackupTask, also for a
// backup format that is none of 0, 1 and 3.
bool SaveRestoreTask(const QString& FileName, const TRestoreTaskSettings& Settings, const QString& Version,
                     QString& Message);

// bu-profiles.ini in a destination folder: [<profile>] Path=<mail folder>, other profiles' sections kept.
inline constexpr QStringView ProfileInfoName = u"bu-profiles.ini";
// Raises EWriteError (or EInOutError for a file that cannot be read) on failure.
void WriteProfileInfo(const QString& DestFolder, const QString& Profile, const QString& MailDir);
// The mail folder of the profile; empty when the file, the section or the key is missing or unreadable.
QString ReadProfileInfo(const QString& FileName, const QString& Profile);

} // namespace sv
