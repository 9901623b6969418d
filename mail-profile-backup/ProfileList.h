#pragma once
// The mail client's profiles of the current user, read from profiles.ini and installs.ini in the client's
// root folder (~/.thunderbird/), with the default profile, and the rewrite of one profile's entry after its
// mail folder was moved. Only that rewrite ever changes the client's files.

#include "foundation/MemIniFile.h"
#include "platform/XdgDirs.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace sv {

class IUserPrompt;

// The mail client's root folder with a trailing delimiter: ".thunderbird" in the home folder.
QString ThunderbirdRoot(const TXdgDirs& Dirs = TXdgDirs());

// The name profiles.ini gives a profile section without a Name key.
inline const QString DefaultReleaseName = QStringLiteral("default-release");

class TMailProfile {
 public:
  TMailProfile(QString AProfileName, QString APath, QString AFull, bool ARelative, bool ADefault,
               int ASection = -1)
      : ProfileName(std::move(AProfileName)), Path(std::move(APath)), FullPath(std::move(AFull)),
        Default(ADefault), Relative(ARelative), Section(ASection) {}

  QString ProfileName; // what the user sees: the name, or "Default user" for the default profile
  QString Path;        // the Path value as it stands in profiles.ini ("/" delimiters)
  QString FullPath;    // the absolute folder of the profile
  bool Default;
  bool Relative; // Path is relative to the root folder
  // The number n of the section Profile<n> the profile was read from; -1 for a profile not read from the
  // file (its position in the list is taken then).
  int Section;
};

// The profiles in file order; names are looked up ignoring case. The list owns its profiles.
class TProfileList {
 public:
  QString DefProfile;                        // name of the default profile; empty when none is known
  QString MkProf;                            // the full path of profiles.ini
  TIniEncoding MkEnc = TIniEncoding::ieUtf8; // the encoding profiles.ini was read in; kept on rewrite

  void Clear() { FItems.clear(); }
  int Count() const { return static_cast<int>(FItems.size()); }
  bool IsEmpty() const { return FItems.empty(); }
  // The name (the Name key of profiles.ini) and the profile of entry Index.
  const QString& Names(int Index) const { return FItems.at(static_cast<size_t>(Index)).Name; }
  const TMailProfile& Profiles(int Index) const { return FItems.at(static_cast<size_t>(Index)).Profile; }
  QStringList NameList() const;
  // The index of the name ignoring case; -1 when it is not in the list.
  int IndexOf(const QString& AProfile) const;

  // ProfilePath is the root folder. Reads the profiles of ProfilePath/profiles.ini and works out the default;
  // false, with an empty list, when the file does not exist or cannot be read. Otherwise true when at least
  // one profile was found. Of the sections Profile0 to Profile9, a section is taken only when its name is not
  // empty and not yet in the list, its folder exists, and neither holds a NUL; a default is taken only from a
  // profile in the list.
  bool ReadUserProfiles(const QString& ProfilePath);
  // After the mail folder of ProfileName was moved to RootDir: the profile's folder and path are updated and
  // its own section of profiles.ini is rewritten in the encoding it was read in (other sections and lines
  // stay). Where the client's install records (the Install sections of profiles.ini and installs.ini) name
  // the old path as their default, they are moved along, so that the client does not open the empty folder
  // left behind. Gives GetPathName(ProfileName). Raises EInOutError or EWriteError when a file cannot be read
  // or written; the file then stays as it was.
  QString AdjustUserProfiles(const QString& ProfilePath, const QString& RootDir, const QString& ProfileName);

  // Adds the name with its profile (shown under DisplayName); the first default added becomes DefProfile
  // when none is known. Gives the new index.
  int AddProfile(const QString& AProfile, const QString& APath, const QString& AFull, bool ARelative,
                 bool ADefault, int ASection = -1);
  bool IsInList(const QString& AProfile) const { return IndexOf(AProfile) >= 0; }
  bool NotInList(const QString& AProfile) const { return !IsInList(AProfile); }

  // The display name; the given text when the profile is not in the list.
  QString GetProfileName(const QString& AProfile) const;
  // "<Thunderbird>/" + Path for a relative profile, else Path; empty when the profile is not in the list.
  QString GetPathName(const QString& AProfile) const;
  // The profile's folder; empty when it is not in the list.
  QString GetFullPath(const QString& AProfile) const;

  // Makes the profile the only default (it then shows as "Default user"); DefProfile becomes AProfile in
  // any case.
  void SetDefault(const QString& AProfile);
  // The first profile whose Path equals APath (ignoring case and a trailing delimiter) becomes the default.
  void SetDefaultFromPath(const QString& APath);
  // The default profile, which it then makes the default (see SetDefault): empty for an empty list, the only
  // one of a list of one; else DefProfile, "default-release", "default", the first with a path ending in
  // ".default-release", or the first one, whichever comes first.
  QString DefaultProfile();
  // "Default user" (translated) for the default profile's name, else the name.
  QString DisplayName(const QString& AProfile) const;

 private:
  struct TItem {
    QString Name;
    TMailProfile Profile;
  };
  TMailProfile& ProfileOf(int Index) { return FItems.at(static_cast<size_t>(Index)).Profile; }

  std::vector<TItem> FItems;
};

// Reads the profiles of Root again for the main window. None found: the error "No Thunderbird profiles
// found!" and false. Profile (the current one) no longer in the list: "Profile "<ProfileFieldText>" not
// found!" and false. Otherwise MailDir becomes the profile's folder, PathName its path name for the "Mail
// directory" field, and the result is true.
bool RefreshProfile(TProfileList& List, const QString& Root, const QString& Profile,
                    const QString& ProfileFieldText, QString& MailDir, QString& PathName,
                    IUserPrompt& Prompt);

} // namespace sv
