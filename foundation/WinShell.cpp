/*
 * Finds the user's folders, writes and reads shortcuts, and copies, moves or deletes files. Both
 * folder lookups scan one table and share FolderPath. File operations have two fronts:
 * ShellFileOperation returns an HRESULT and insists that the target's folder exists, while
 * ShellFileOpLegacy returns plain error codes and can turn a target folder into a full name. Both
 * end in PerformFileOp, where the flags take effect; the copy, move and delete wrappers mainly
 * choose those flags.
 */
#include "foundation/WinShell.h"

#include "platform/ChildProcess.h"
#include "platform/DesktopEntry.h"
#include "platform/FileOperations.h"
#include "platform/Trash.h"
#include "platform/WinError.h"

#include <QDir>
#include <QFileInfo>

#include <array>

namespace sv {

namespace {

// The places a table row can point to. Several rows may share one value, as the plain and X86
// program folders do.
enum class TFolder {
  RoamingAppData,
  LocalAppData,
  ProgramData,
  Profile,
  Startup,
  ProgramFiles,
  ProgramFilesCommon,
  User, // one of the XDG user directories
};

struct TFolderEntry {
  // -1 marks a folder that has only an id. GetShellFolder masks its number to 0..255, so such a
  // row can never match there.
  int Csidl;
  QUuid Id;
  TFolder Folder;
  // Read only when Folder is TFolder::User; in the other rows the default has no effect.
  TXdgUserDir UserDir = TXdgUserDir::udDesktop;
};

// One row per folder: its number, its id and where it lives here.
const std::array<TFolderEntry, 18> FolderTable = {{
    {CSIDL_APPDATA, FOLDERID_RoamingAppData, TFolder::RoamingAppData},
    {CSIDL_LOCAL_APPDATA, FOLDERID_LocalAppData, TFolder::LocalAppData},
    {CSIDL_COMMON_APPDATA, FOLDERID_ProgramData, TFolder::ProgramData},
    {CSIDL_PROFILE, FOLDERID_Profile, TFolder::Profile},
    {CSIDL_STARTUP, FOLDERID_Startup, TFolder::Startup},
    {CSIDL_DESKTOP, FOLDERID_Desktop, TFolder::User, TXdgUserDir::udDesktop},
    {CSIDL_DESKTOPDIRECTORY, FOLDERID_Desktop, TFolder::User, TXdgUserDir::udDesktop},
    {CSIDL_PERSONAL, FOLDERID_Documents, TFolder::User, TXdgUserDir::udDocuments},
    {CSIDL_MYMUSIC, FOLDERID_Music, TFolder::User, TXdgUserDir::udMusic},
    {CSIDL_MYPICTURES, FOLDERID_Pictures, TFolder::User, TXdgUserDir::udPictures},
    {CSIDL_MYVIDEO, FOLDERID_Videos, TFolder::User, TXdgUserDir::udVideos},
    {CSIDL_TEMPLATES, FOLDERID_Templates, TFolder::User, TXdgUserDir::udTemplates},
    {-1, FOLDERID_Downloads, TFolder::User, TXdgUserDir::udDownload},
    {-1, FOLDERID_Public, TFolder::User, TXdgUserDir::udPublicShare},
    {CSIDL_PROGRAM_FILES, FOLDERID_ProgramFiles, TFolder::ProgramFiles},
    {CSIDL_PROGRAM_FILESX86, FOLDERID_ProgramFilesX86, TFolder::ProgramFiles},
    {CSIDL_PROGRAM_FILES_COMMON, FOLDERID_ProgramFilesCommon, TFolder::ProgramFilesCommon},
    {CSIDL_PROGRAM_FILES_COMMONX86, FOLDERID_ProgramFilesCommonX86, TFolder::ProgramFilesCommon},
}};

QString FolderPath(const TFolderEntry& entry, const TXdgDirs& dirs) {
  switch (entry.Folder) {
  case TFolder::RoamingAppData:
    return dirs.ConfigHome();
  case TFolder::LocalAppData:
    return dirs.DataHome();
  case TFolder::ProgramData:
    // The first directory of the list counts; value(0) gives an empty path when the list is empty,
    // where plain indexing would be out of range.
    return dirs.ConfigDirs().value(0);
  case TFolder::Profile:
    return dirs.Home();
  case TFolder::Startup:
    return dirs.Autostart();
  case TFolder::ProgramFiles:
    return QStringLiteral("/opt");
  case TFolder::ProgramFilesCommon:
    return QStringLiteral("/usr/share");
  case TFolder::User:
    return dirs.UserDir(entry.UserDir);
  }
  // The switch has no default, so a compiler can warn when a new TFolder value lacks a case; this
  // line serves values outside the enum.
  return {};
}

} // namespace

QString GetShellFolder(int Csidl, const TXdgDirs& Dirs) {
  // Example: 0x801A & 0xFF is 0x1A, which is 26, so CSIDL_APPDATA is found with or without the
  // high flag.
  const int number = Csidl & 0xFF; // the Windows folder has no row: it has no place here
  for (const TFolderEntry& entry : FolderTable)
    if (entry.Csidl == number) return FolderPath(entry, Dirs);
  return {};
}

QString GetKnownFolder(const QUuid& Id, const TXdgDirs& Dirs) {
  if (Id.isNull()) return {};
  // The desktop id stands in two rows; the first one wins, and both lead to the same directory.
  for (const TFolderEntry& entry : FolderTable)
    if (entry.Id == Id) return FolderPath(entry, Dirs);
  return {};
}

QString GetAppDataFolder(const TXdgDirs& Dirs) {
  return GetKnownFolder(FOLDERID_RoamingAppData, Dirs);
}
QString GetPersonalFolder(const TXdgDirs& Dirs) {
  return GetKnownFolder(FOLDERID_Documents, Dirs);
}
QString GetProfileFolder(const TXdgDirs& Dirs) {
  return GetKnownFolder(FOLDERID_Profile, Dirs);
}
QString GetDesktopFolder(const TXdgDirs& Dirs) {
  return GetKnownFolder(FOLDERID_Desktop, Dirs);
}
QString GetStartupFolder(const TXdgDirs& Dirs) {
  return GetKnownFolder(FOLDERID_Startup, Dirs);
}

void GetProgramFilesPath(int Kind, QString& Path) {
  // Bit 7 and above are dropped, so 0x82 counts as kind 2. A filled Path is then kept for kinds 0,
  // 1 and above 5, while kinds 2 to 5 overwrite it.
  const int kind = Kind & 0x7F;
  if ((kind == 0 || kind == 1 || kind > 5) && !Path.isEmpty()) return;
  const bool common = kind == 1 || kind == 3 || kind == 5;
  Path = GetKnownFolder(common ? FOLDERID_ProgramFilesCommon : FOLDERID_ProgramFiles);
}

void ShellNotifyAll() {}

HRESULT CreateShellLink(const QString& LinkFile, const QString& Target, const QString& IconFile,
                        const QString& Arguments, const QString& WorkDir, const QString& Description,
                        int IconIndex, bool RunAsAdmin) {
  Q_UNUSED(IconIndex);
  TDesktopEntry entry;
  // Only the last suffix is dropped: "My.App.desktop" gives the name "My.App".
  entry.Name = QFileInfo(LinkFile).completeBaseName();
  entry.Program = Target;
  entry.Arguments = SplitArguments(Arguments);
  entry.WorkDir = WorkDir;
  entry.Comment = Description;
  entry.Icon = IconFile;
  entry.RunAsAdmin = RunAsAdmin;
  return HResultFromWin32(WriteDesktopEntry(LinkFile, entry));
}

HRESULT MakeShellLink(const QString& LinkFile, const QString& Target, const QString& Arguments,
                      const QString& WorkDir, const QString& Description, bool RunAsAdmin) {
  return CreateShellLink(LinkFile, Target, Target, Arguments, WorkDir, Description, 0, RunAsAdmin);
}

HRESULT ReadShellLink(const QString& LinkFile, QString& Target, QString& Arguments, QString& WorkDir,
                      QString& Description, bool& RunAsAdmin) {
  // The outputs are emptied before the file is read, so LinkFile must not be one of these strings.
  Target.clear();
  Arguments.clear();
  WorkDir.clear();
  Description.clear();
  RunAsAdmin = false;
  TDesktopEntry entry;
  const int code = ReadDesktopEntry(LinkFile, entry);
  // This code is returned as the plain positive 2, so a check for negative results does not notice
  // a missing file; success is 0 alone.
  if (code == ERROR_FILE_NOT_FOUND) return ERROR_FILE_NOT_FOUND;
  if (code != ERROR_SUCCESS) return HResultFromWin32(code);
  Target = entry.Program;
  Arguments = JoinArguments(entry.Arguments);
  WorkDir = entry.WorkDir;
  Description = entry.Comment;
  RunAsAdmin = entry.RunAsAdmin;
  return 0;
}

bool GetShellLinkInfo(const QString& LinkFile, QString& Target, QString& Arguments, QString& WorkDir,
                      QString& Description) {
  // Only a link that was read counts: a missing file (result 2) is no success.
  bool runAsAdmin = false;
  return ReadShellLink(LinkFile, Target, Arguments, WorkDir, Description, runAsAdmin) == 0;
}

namespace {

// The shared part of all file operations, with the flags' meaning described in the header.
int PerformFileOp(const QString& source, const QString& target, int op, int flags, bool createFolders) {
  if (source.isEmpty()) return ERROR_INVALID_PARAMETER;
  TFileOpOptions options;
  options.ReplaceExisting = flags & FOF_NOCONFIRMATION;
  options.CreateFolders = createFolders;
  switch (op) {
  case FO_COPY:
    return CopyItem(source, target, options);
  case FO_MOVE:
  case FO_RENAME:
    return MoveItem(source, target, options);
  case FO_DELETE:
    // The trash is tested first: a delete that can be undone needs no FOF_NOCONFIRMATION, and with
    // both flags set the item still goes to the trash. If that move fails, its code is returned
    // and no permanent delete follows.
    if (flags & FOF_ALLOWUNDO) return MoveToTrash(source);
    if (!(flags & FOF_NOCONFIRMATION)) return ERROR_CANCELLED;
    return DeleteItem(source);
  default:
    return ERROR_INVALID_PARAMETER;
  }
}

} // namespace

HRESULT ShellFileOperation(quintptr Owner, const QString& Source, const QString& Dest, int Op, int Flags) {
  Q_UNUSED(Owner);
  // FO_RENAME stops here, although PerformFileOp would treat it as a move.
  if (Op != FO_DELETE && Op != FO_COPY && Op != FO_MOVE) return HResultFromWin32(ERROR_INVALID_PARAMETER);
  // For Dest "/a/b/c.txt" the folder "/a/b" is tested. A delete skips this, since ShellDeleteItem
  // passes an empty Dest.
  if (Op != FO_DELETE && !QFileInfo(QFileInfo(Dest).absolutePath()).isDir())
    return HResultFromWin32(ERROR_PATH_NOT_FOUND); // the target's folder must exist to be named
  return HResultFromWin32(PerformFileOp(Source, Dest, Op, Flags, false));
}

namespace {
constexpr int ItemFlags = FOF_NO_CONNECTED_ELEMENTS | FOF_FILESONLY;
// Of these flags only FOF_NOCONFIRMATION changes the outcome: a quiet copy or move may replace an
// existing target. FOF_NOCONFIRMMKDIR has no effect on this route, because ShellFileOperation
// passes createFolders as false.
constexpr int QuietItemFlags =
    FOFX_EARLYFAILURE | FOF_NOERRORUI | FOF_NOCONFIRMMKDIR | FOF_NOCONFIRMATION | FOF_SILENT;
// FOF_MULTIDESTFILES makes To the full target name, so ShellCopyLegacy and ShellMoveLegacy do not
// place the source inside an existing folder To.
constexpr int LegacyFlags = FOF_NO_CONNECTED_ELEMENTS | FOF_FILESONLY | FOF_MULTIDESTFILES;
// On this route FOF_NOCONFIRMMKDIR counts too, so a quiet copy or move may also create missing
// folders above the target.
constexpr int QuietLegacyFlags = FOF_NOERRORUI | FOF_NOCONFIRMMKDIR | FOF_NOCONFIRMATION | FOF_SILENT;
} // namespace

HRESULT ShellCopyItem(quintptr Owner, const QString& Source, const QString& Dest, bool Quiet) {
  return ShellFileOperation(Owner, Source, Dest, FO_COPY, ItemFlags | (Quiet ? QuietItemFlags : 0));
}

HRESULT ShellMoveItem(quintptr Owner, const QString& Source, const QString& Dest, bool Quiet) {
  return ShellFileOperation(Owner, Source, Dest, FO_MOVE, ItemFlags | (Quiet ? QuietItemFlags : 0));
}

// With neither Recycle nor Quiet nothing is deleted and the result is the HRESULT of
// ERROR_CANCELLED. Recycle alone is enough for the trash; a permanent delete needs Quiet.
HRESULT ShellDeleteItem(quintptr Owner, const QString& Folder, bool Recycle, bool Quiet) {
  const int flags = FOF_NO_CONNECTED_ELEMENTS | (Recycle ? FOF_ALLOWUNDO : 0) | (Quiet ? QuietItemFlags : 0);
  return ShellFileOperation(Owner, Folder, {}, FO_DELETE, flags);
}

int ShellFileOpLegacy(quintptr Owner, const QString& From, const QString& To, const QString& Title, int Func,
                      int Flags) {
  Q_UNUSED(Owner);
  Q_UNUSED(Title);
  QString target = To;
  // Example: From "/a/docs/" and an existing folder "/b" give "/b/docs". Without cleanPath the
  // trailing slash would make fileName() empty, and the target would be the folder itself.
  if (Func != FO_DELETE && !(Flags & FOF_MULTIDESTFILES) && QFileInfo(To).isDir())
    target = QDir(To).filePath(QFileInfo(QDir::cleanPath(From)).fileName());
  return PerformFileOp(From, target, Func, Flags, Flags & FOF_NOCONFIRMMKDIR);
}

int ShellCopyLegacy(quintptr Owner, const QString& From, const QString& To, const QString& Title,
                    bool Quiet) {
  return ShellFileOpLegacy(Owner, From, To, Title, FO_COPY, LegacyFlags | (Quiet ? QuietLegacyFlags : 0));
}

int ShellMoveLegacy(quintptr Owner, const QString& From, const QString& To, const QString& Title,
                    bool Quiet) {
  return ShellFileOpLegacy(Owner, From, To, Title, FO_MOVE, LegacyFlags | (Quiet ? QuietLegacyFlags : 0));
}

// Unlike in ShellDeleteItem, FOF_NOCONFIRMATION is always set, so a call without Recycle deletes
// permanently even when Quiet is false. Quiet does not alter the outcome here.
int ShellDeleteLegacy(quintptr Owner, const QString& Path, const QString& Title, bool Recycle, bool Quiet) {
  const int flags = FOF_NO_CONNECTED_ELEMENTS | FOF_NOCONFIRMATION | FOF_MULTIDESTFILES |
                    (Recycle ? FOF_ALLOWUNDO : 0) | (Quiet ? QuietLegacyFlags : 0);
  return ShellFileOpLegacy(Owner, Path, {}, Title, FO_DELETE, flags);
}

} // namespace sv
