#include "foundation/WinShell.h"

#include <array>

namespace sv {

namespace {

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
  int Csidl;
  QUuid Id;
  TFolder Folder;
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
  return {};
}

} // namespace

QString GetShellFolder(int Csidl, const TXdgDirs& Dirs) {
  const int number = Csidl & 0xFF; // the Windows folder has no row: it has no place here
  for (const TFolderEntry& entry : FolderTable)
    if (entry.Csidl == number) return FolderPath(entry, Dirs);
  return {};
}

QString GetKnownFolder(const QUuid& Id, const TXdgDirs& Dirs) {
  if (Id.isNull()) return {};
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
  const int kind = Kind & 0x7F;
  if ((kind == 0 || kind == 1 || kind > 5) && !Path.isEmpty()) return;
  const bool common = kind == 1 || kind == 3 || kind == 5;
  Path = GetKnownFolder(common ? FOLDERID_ProgramFilesCommon : FOLDERID_ProgramFiles);
}

void ShellNotifyAll() {}

} // namespace sv
