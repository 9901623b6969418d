#include "foundation/WinApiUtils.h"

#include "foundation/WinShell.h"
#include "platform/ProcessList.h"
#include "platform/SharedLibrary.h"
#include "platform/SystemInfo.h"

#include <QFileInfo>

namespace sv {

bool Is64BitWindows() {
  return Is64BitOperatingSystem();
}

bool IsProcess64Bit() {
  return sizeof(void*) == 8;
}

QString GetWindowsDir() {
  return {};
}

QString GetTempDir(const TXdgDirs& Dirs) {
  const QString dir = Dirs.TempDir();
  return dir.endsWith(u'/') ? dir : dir + u'/';
}

QString GetCurrentUserName() {
  return AccountUserName();
}

bool GetUserNameExText(int Format, QString& Name) {
  // Cleared first, so that a failed or unknown format leaves no earlier text behind.
  Name.clear();
  switch (Format) {
  case NameSamCompatible: {
    const QString user = AccountUserName();
    const QString host = MachineHostName();
    if (user.isEmpty() || host.isEmpty()) return false;
    Name = host + u'\\' + user;
    return true;
  }
  case NameDisplay:
    Name = AccountFullName();
    return !Name.isEmpty();
  default:
    return false;
  }
}

QString GetDomainUserName() {
  QString name;
  return GetUserNameExText(NameSamCompatible, name) ? name : GetCurrentUserName();
}

QString GetComputerNameText() {
  return MachineHostName();
}

QString GetAllUsersDir(const TXdgDirs& Dirs) {
  // value(0) gives an empty text for an empty list, where plain indexing would be out of range.
  return Dirs.ConfigDirs().value(0);
}

QString GetPublicDir(const TXdgDirs& Dirs) {
  return GetKnownFolder(FOLDERID_Public, Dirs);
}

bool GetFileVersionRecord(const QString& FileName, TFileVersionInfo& Info) {
  Info = {};
  const QString own = QFileInfo(OwnExecutablePath()).canonicalFilePath();
  // A canonical path is empty when the file does not exist; without the first test a missing
  // executable would equal any other missing file. Links are resolved on both sides, so a link to
  // the program counts as the program.
  if (own.isEmpty() || QFileInfo(FileName).canonicalFilePath() != own) return false;
  Info.Version =
      QStringLiteral("%1.%2.%3.0").arg(SV_VERSION_MAJOR).arg(SV_VERSION_MINOR).arg(SV_VERSION_PATCH);
  Info.ProductVersion = Info.Version;
  Info.ProductName = QStringLiteral("Sorvane Backup");
  return true;
}

QString GetFileVersionText(const QString& FileName, const QString& Default) {
  TFileVersionInfo info;
  if (!GetFileVersionRecord(FileName, info)) return Default;
  const int dot = info.Version.lastIndexOf(u'.');
  return dot < 0 ? info.Version : info.Version.left(dot);
}

QString GetProcessImagePath(qint64 ProcessId) {
  return ProcessExePath(ProcessId);
}

bool IsProcessRunning(const QString& Name, bool FullPath) {
  if (Name.isEmpty()) return false;
  for (const TProcessEntry& process : ListProcesses()) {
    const QString& candidate = FullPath ? process.ExePath : process.ExeName;
    if (!candidate.isEmpty() && candidate.compare(Name, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

void* SafeLoadLibrary(const QString& Name, unsigned ErrorMode) {
  Q_UNUSED(ErrorMode);
  return os::LoadSharedLibrary(Name);
}

void FreeLibrary(void* Module) {
  os::FreeSharedLibrary(Module);
}

bool SuspendComputer(bool Hibernate, bool Force, bool DisableWakeEvent, IPowerControl& Power) {
  Q_UNUSED(DisableWakeEvent);
  // Perform reports success as 0, which becomes true here.
  return Power.Perform(Hibernate ? TPowerAction::paHibernate : TPowerAction::paSuspend, Force) == 0;
}

bool ClearShutdownBlockReason(quintptr Wnd) {
  Q_UNUSED(Wnd);
  return false;
}

} // namespace sv
