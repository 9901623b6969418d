#include "mail-profile-backup/ProfileList.h"

#include "foundation/FileErrors.h"
#include "foundation/FileUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/UserPrompt.h"
#include "platform/Exceptions.h"
#include "platform/GetText.h"

#include <optional>

namespace sv {

namespace {

const QString ProfilesIni = QStringLiteral("profiles.ini");
const QString InstallsIni = QStringLiteral("installs.ini");
const QString InstallPrefix = QStringLiteral("install");
const QString KeyName = QStringLiteral("Name");
const QString KeyPath = QStringLiteral("Path");
const QString KeyRelative = QStringLiteral("IsRelative");
const QString KeyDefault = QStringLiteral("Default");
constexpr int MaxProfileSection = 9;

QString ProfileSection(int N) {
  return QStringLiteral("Profile") + QString::number(N);
}

// The sections that record an installation of the client and its default profile.
QStringList InstallSections(const TMemIniFile& Ini) {
  QStringList result;
  for (const QString& section : Ini.ReadSections())
    if (section.startsWith(InstallPrefix, Qt::CaseInsensitive)) result.append(section);
  return result;
}

// A path as profiles.ini holds it: "/" delimiters, no trailing one.
QString StoredPath(QString Path) {
  while (Path.size() > 1 && Path.endsWith(PathDelimiter))
    Path.chop(1);
  return Path;
}

// Each install section whose Default names OldPath is set to NewPath; true when one was changed.
bool MoveInstallDefaults(TMemIniFile& Ini, const QStringList& Sections, const QString& OldPath,
                         const QString& NewPath) {
  bool changed = false;
  for (const QString& section : Sections) {
    if (!SamePath(Ini.ReadString(section, KeyDefault, {}), OldPath)) continue;
    Ini.WriteString(section, KeyDefault, NewPath);
    changed = true;
  }
  return changed;
}

} // namespace

QString ThunderbirdRoot(const TXdgDirs& Dirs) {
  return AddPathDelimiter(JoinPath(Dirs.Home(), QStringLiteral(".thunderbird")));
}

QStringList TProfileList::NameList() const {
  QStringList names;
  for (const TItem& item : FItems)
    names.append(item.Name);
  return names;
}

int TProfileList::IndexOf(const QString& AProfile) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].Name.compare(AProfile, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
  return -1;
}

bool TProfileList::ReadUserProfiles(const QString& ProfilePath) {
  const QString root = AddPathDelimiter(ProfilePath);
  MkProf = root + ProfilesIni;
  Clear();
  DefProfile.clear();
  if (!FileExists(MkProf, true)) return false;
  // The file is read as UTF-8 when it is valid UTF-8 (as the client writes it), else one character per
  // byte, so that a rewrite gives back every byte of a file in a legacy code page.
  std::optional<TMemIniFile> ini;
  try {
    ini.emplace(MkProf);
  } catch (const EInOutError&) {
    return false;
  }
  MkEnc = ini->Encoding();

  QString installDefault;
  if (const QStringList installs = InstallSections(*ini); !installs.isEmpty()) {
    const QString installation = installs.first().mid(InstallPrefix.size());
    const QString installsFile = root + InstallsIni;
    if (!installation.isEmpty() && FileExists(installsFile, true)) {
      try {
        const TMemIniFile installsIni(installsFile);
        installDefault = installsIni.ReadString(installation, KeyDefault, {});
      } catch (const EInOutError&) {
        // An unreadable installs.ini leaves the default to profiles.ini.
      }
    }
  }

  QString markedDefault;
  for (int n = 0; n <= MaxProfileSection; ++n) {
    const QString section = ProfileSection(n);
    if (!ini->SectionExists(section)) continue;
    const QString name = ini->ReadString(section, KeyName, DefaultReleaseName);
    const QString path = ini->ReadString(section, KeyPath, {});
    const bool relative = ini->ReadBool(section, KeyRelative, true);
    const bool isDefault = ini->ReadBool(section, KeyDefault, false);
    // A section without a path of its own would make the whole root folder (all profiles) one profile. A
    // name or path holding NUL is invalid: the system would read the path only up to the NUL, another folder.
    // A profile without a name could not be chosen, nor named on a command line.
    if (path.isEmpty() || name.isEmpty() || path.contains(QChar(0)) || name.contains(QChar(0)) ||
        IsInList(name))
      continue;
    const QString full = relative ? root + path : path;
    if (!DirectoryExists(full, true)) continue;
    AddProfile(name, path, full, relative, false, n);
    // A later default section wins; a section that was not taken names no default.
    if (isDefault) markedDefault = name;
  }

  DefProfile = markedDefault;
  if (!installDefault.isEmpty()) SetDefaultFromPath(installDefault);
  if (DefProfile.isEmpty() && !IsEmpty()) DefProfile = Names(0);
  if (!DefProfile.isEmpty()) SetDefault(DefProfile);
  return !IsEmpty();
}

QString TProfileList::AdjustUserProfiles(const QString& ProfilePath, const QString& RootDir,
                                         const QString& ProfileName) {
  const int i = IndexOf(ProfileName);
  if (i >= 0) {
    // The mail client's own files keep their permission bits.
    TMemIniFile ini(MkProf);
    ini.SetPrivate(false);
    ini.SetEncoding(MkEnc);
    TMailProfile& profile = ProfileOf(i);
    const QString oldPath = profile.Path;
    profile.FullPath = RootDir;
    profile.Path = MakeRelativePath(AddPathDelimiter(ProfilePath), RootDir);
    profile.Relative = profile.FullPath.compare(profile.Path, Qt::CaseInsensitive) != 0;
    const QString path = StoredPath(profile.Path);
    profile.Path = path;
    const QString section = ProfileSection(profile.Section >= 0 ? profile.Section : i);
    ini.WriteString(section, KeyName, Names(i));
    ini.WriteBool(section, KeyRelative, profile.Relative);
    ini.WriteString(section, KeyPath, path);
    ini.WriteBool(section, KeyDefault, profile.Default);
    MoveInstallDefaults(ini, InstallSections(ini), oldPath, path);
    ini.UpdateFile();

    const QString installsFile = AddPathDelimiter(ProfilePath) + InstallsIni;
    if (FileExists(installsFile, true)) {
      TMemIniFile installs(installsFile);
      installs.SetPrivate(false);
      if (MoveInstallDefaults(installs, installs.ReadSections(), oldPath, path)) installs.UpdateFile();
    }
  }
  return GetPathName(ProfileName);
}

int TProfileList::AddProfile(const QString& AProfile, const QString& APath, const QString& AFull,
                             bool ARelative, bool ADefault, int ASection) {
  if (DefProfile.isEmpty() && ADefault) DefProfile = AProfile;
  FItems.push_back(
      {AProfile, TMailProfile(DisplayName(AProfile), APath, AFull, ARelative, ADefault, ASection)});
  return Count() - 1;
}

QString TProfileList::GetProfileName(const QString& AProfile) const {
  const int i = IndexOf(AProfile);
  return i < 0 ? AProfile : Profiles(i).ProfileName;
}

QString TProfileList::GetPathName(const QString& AProfile) const {
  const int i = IndexOf(AProfile);
  if (i < 0) return {};
  const TMailProfile& profile = Profiles(i);
  return profile.Relative ? QStringLiteral("<Thunderbird>/") + profile.Path : profile.Path;
}

QString TProfileList::GetFullPath(const QString& AProfile) const {
  const int i = IndexOf(AProfile);
  return i < 0 ? QString() : Profiles(i).FullPath;
}

void TProfileList::SetDefault(const QString& AProfile) {
  DefProfile = AProfile;
  const int chosen = IndexOf(AProfile);
  if (chosen < 0) return;
  for (TItem& item : FItems) {
    item.Profile.ProfileName = item.Name;
    item.Profile.Default = false;
  }
  // Set after DefProfile, so that the new default shows as "Default user" like every caller expects.
  ProfileOf(chosen).Default = true;
  ProfileOf(chosen).ProfileName = DisplayName(AProfile);
}

void TProfileList::SetDefaultFromPath(const QString& APath) {
  for (const TItem& item : FItems)
    if (SamePath(item.Profile.Path, APath)) {
      SetDefault(item.Name);
      return;
    }
}

QString TProfileList::DefaultProfile() {
  QString result;
  if (Count() == 1) {
    result = Names(0);
  } else if (Count() > 1) {
    if (!DefProfile.isEmpty()) {
      result = DefProfile;
    } else if (IsInList(DefaultReleaseName)) {
      result = DefaultReleaseName;
    } else if (IsInList(QStringLiteral("default"))) {
      result = QStringLiteral("default");
    } else {
      for (const TItem& item : FItems)
        if (ExtractExt(item.Profile.Path).compare(QStringLiteral("default-release"), Qt::CaseInsensitive) ==
            0) {
          result = item.Name;
          break;
        }
      if (result.isEmpty()) result = Names(0);
    }
  }
  SetDefault(result);
  return result;
}

QString TProfileList::DisplayName(const QString& AProfile) const {
  return AProfile.compare(DefProfile, Qt::CaseInsensitive) == 0 ? _("Default user") : AProfile;
}

bool RefreshProfile(TProfileList& List, const QString& Root, const QString& Profile,
                    const QString& ProfileFieldText, QString& MailDir, QString& PathName,
                    IUserPrompt& Prompt) {
  if (!List.ReadUserProfiles(Root)) {
    Prompt.Error(_("No Thunderbird profiles found!"));
    return false;
  }
  if (List.NotInList(Profile)) {
    Prompt.Error(SafeFormat(_("Profile \"%s\" not found!"), {ProfileFieldText}));
    return false;
  }
  MailDir = List.GetFullPath(Profile);
  PathName = List.GetPathName(Profile);
  return true;
}

} // namespace sv
