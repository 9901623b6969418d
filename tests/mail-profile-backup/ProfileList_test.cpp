/*
 * Tests the profile list on client root folders that are built on disk from literal ini bytes. The
 * usual path is to write profiles.ini, make the folders it names, call ReadUserProfiles and
 * compare names, default and paths; the folders must exist before the read, because entries
 * without one are dropped. The rewriting tests go on to AdjustUserProfiles and examine the result
 * through Python's configparser, as raw bytes or with a second list. The default lives both in
 * DefProfile and in the entries, as a mark and a display name, so several tests check the two
 * together.
 */
#include "mail-profile-backup/ProfileList.h"

#include "foundation/UserPrompt.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <unistd.h>

namespace sv {
namespace {

// A mail client's root folder made by the test: profiles.ini and installs.ini as raw bytes (so that legacy
// code pages and byte order marks are exactly what a test says) and profile folders.
class TClientRoot {
 public:
  // EXPECT and not ASSERT, because the ASSERT macros return from the function and cannot be used
  // in a constructor.
  TClientRoot() { EXPECT_TRUE(FDir.isValid()); }
  // Ends in a slash, so file names can be appended directly; the expected paths in the tests are
  // put together the same way.
  QString Root() const { return FDir.path() + u'/'; }
  void Write(const QString& Name, const QByteArray& Bytes) const {
    QFile f(Root() + Name);
    // WriteOnly truncates, so a second Write of the same name replaces the file. A failing ASSERT
    // leaves just this helper, and the calling test carries on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Bytes);
  }
  QByteArray Read(const QString& Name) const {
    QFile f(Root() + Name);
    // ASSERT needs a void function, so a failed open is only recorded here and the caller gets an
    // empty array.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
  }
  void MakeDirs(const QStringList& Dirs) const {
    // An absolute entry is made as it stands, which lets a test place a folder outside the root.
    for (const QString& d : Dirs)
      ASSERT_TRUE(QDir().mkpath(QDir::isAbsolutePath(d) ? d : Root() + d));
  }

 private:
  QTemporaryDir FDir;
};

using TPeerSections = QList<QPair<QString, QStringList>>; // section, "key=value" lines

// The file as configparser reads it in the given encoding.
TPeerSections PeerRead(const QString& File, const char* Encoding) {
  const auto r = test::RunCommand(
      "python3", {test::PeersDir() + "/profiles_peer.py", File, QString::fromLatin1(Encoding)});
  // If the script fails, the test is marked as failed but goes on; output that is not valid JSON
  // then gives an empty list.
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  TPeerSections result;
  // The output is an array of [section, [[key, value], ...]]. Turning it into lists keeps the
  // order of sections and keys, which the tests rely on when they compare by position.
  for (const auto& s : QJsonDocument::fromJson(r.out).array()) {
    QStringList keys;
    for (const auto& k : s.toArray()[1].toArray())
      keys.append(k.toArray()[0].toString() + u'=' + k.toArray()[1].toString());
    result.append({s.toArray()[0].toString(), keys});
  }
  return result;
}

// Finds the first section whose name matches exactly, including case. A missing section fails the
// test by itself, so callers need no check of their own.
QStringList SectionOf(const TPeerSections& Sections, const QString& Name) {
  for (const auto& s : Sections)
    if (s.first == Name) return s.second;
  ADD_FAILURE() << "no section " << Name.toStdString();
  return {};
}

// Gives the names as shown to the user, where the default entry reads "Default user"; NameList
// gives the stored names instead.
QStringList DisplayNames(const TProfileList& List) {
  QStringList names;
  for (int i = 0; i < List.Count(); ++i)
    names.append(List.Profiles(i).ProfileName);
  return names;
}

// One row of the reading test. The display names and default marks are not listed, since the loop
// derives them from names and defProfile.
struct TReadCase {
  const char* what;
  QByteArray profiles;
  QByteArray installs; // empty: no installs.ini
  QStringList dirs;    // folders to make, relative to the root
  QStringList names;   // the list, in order
  QString defProfile;
  TIniEncoding encoding;
};

// The list follows the section numbers and not the order in the file: the first case has Profile1
// before Profile0, yet the name from Profile0 comes first. The encoding is told from the bytes. A
// byte order mark gives ieUtf8Bom and valid UTF-8 gives ieUtf8, while a lone 0xfc is not valid
// UTF-8 and gives ieLatin1, where it reads as U+00FC.
TEST(ProfileList, ReadsProfilesAndTheirDefault) {
  // In the case of missing folders, Profile1 has no Name key and becomes default-release, so
  // DEFAULT-RELEASE in Profile2 is a duplicate regardless of case. Profiles/ten exists, so
  // Profile10 and Profile05 are dropped for their section names. An empty or blank Name, unlike a
  // missing key, drops the entry. In the first installs.ini case InstallAAAA comes first in
  // profiles.ini, so [AAAA] decides: profiles/B/ matches Profiles/b despite case and slash, and b
  // wins although a and c carry Default=1.
  const QList<TReadCase> cases{
      {"UTF-8 without byte order mark, non-ASCII names",
       "[General]\nStartWithLastProfile=1\n\n[Profile1]\nName=J\xc3\xbcrgen\nIsRelative=1\n"
       "Path=Profiles/"
       "ab12.J\xc3\xbcrgen\n\n[Profile0]\nName=\xd0\xa0\xd0\xb0\xd0\xb1\xd0\xbe\xd1\x82\xd0\xb0\n"
       "IsRelative=1\nPath=Profiles/cd34.work\nDefault=1\n",
       {},
       {"Profiles/ab12.J\u00fcrgen", "Profiles/cd34.work"},
       {"\u0420\u0430\u0431\u043e\u0442\u0430", "J\u00fcrgen"},
       "\u0420\u0430\u0431\u043e\u0442\u0430",
       TIniEncoding::ieUtf8},
      {"UTF-8 with byte order mark and CRLF",
       "\xef\xbb\xbf[Profile0]\r\nName=M\xc3\xa4il\r\nIsRelative=1\r\nPath=Profiles/x.default\r\n",
       {},
       {"Profiles/x.default"},
       {"M\u00e4il"},
       "M\u00e4il",
       TIniEncoding::ieUtf8Bom},
      {"a legacy code page is read byte for byte",
       "[Profile0]\r\nName=J\xfcrgen\r\nIsRelative=1\r\nPath=Profiles/a.j\xfcrgen\r\n",
       {},
       {"Profiles/a.j\u00fcrgen"},
       {"J\u00fcrgen"},
       "J\u00fcrgen",
       TIniEncoding::ieLatin1},
      {"missing folders, duplicate names and sections beyond Profile9 are left out; keys have defaults",
       "[Profile0]\nName=gone\nPath=Profiles/gone\n[Profile1]\nPath=Profiles/rel\n"
       "[Profile2]\nName=DEFAULT-RELEASE\nPath=Profiles/other\n[Profile3]\nName=empty\nPath=\n"
       "[Profile10]\nName=ten\nPath=Profiles/ten\n[Profile05]\nName=zero\nPath=Profiles/ten\n",
       {},
       {"Profiles/rel", "Profiles/other", "Profiles/ten"},
       {"default-release"},
       "default-release",
       TIniEncoding::ieUtf8},
      {"the later of two default sections wins",
       "[Profile0]\nName=a\nPath=Profiles/a\nDefault=1\n[Profile1]\nName=b\nPath=Profiles/b\nDefault=1\n",
       {},
       {"Profiles/a", "Profiles/b"},
       {"a", "b"},
       "b",
       TIniEncoding::ieUtf8},
      {"a default whose folder is missing names no default",
       "[Profile0]\nName=a\nPath=Profiles/a\n[Profile1]\nName=b\nPath=Profiles/b\n"
       "[Profile2]\nName=gone\nPath=Profiles/gone\nDefault=1\n",
       {},
       {"Profiles/a", "Profiles/b"},
       {"a", "b"},
       "a",
       TIniEncoding::ieUtf8},
      {"installs.ini of the first install section names the default by its path",
       "[InstallAAAA]\nDefault=Profiles/b\nLocked=1\n[Profile0]\nName=a\nPath=Profiles/a\nDefault=1\n"
       "[Profile1]\nName=b\nPath=Profiles/b\n[Profile2]\nName=c\nPath=Profiles/c\nDefault=1\n"
       "[installBBBB]\nDefault=Profiles/c\n",
       "[AAAA]\nDefault=profiles/B/\nLocked=1\n[BBBB]\nDefault=Profiles/c\n",
       {"Profiles/a", "Profiles/b", "Profiles/c"},
       {"a", "b", "c"},
       "b",
       TIniEncoding::ieUtf8},
      {"a path or name holding NUL is refused, not cut at the NUL to another folder",
       QByteArray("[Profile0]\nName=cut\nPath=Profiles/a") + '\0' + "x\nDefault=1\n[Profile1]\nName=c" +
           '\0' + "ut\nPath=Profiles/a\nDefault=1\n[Profile2]\nName=b\nPath=Profiles/b\n",
       {},
       {"Profiles/a", "Profiles/b"},
       {"b"},
       "b",
       TIniEncoding::ieUtf8},
      {"a profile without a name is left out, and the default rule still holds",
       "[Profile0]\nName=\nPath=Profiles/a\nDefault=1\n[Profile1]\nName= \t\nPath=Profiles/c\n"
       "[Profile2]\nName=b\nPath=Profiles/b\n[Profile3]\nName=d\nPath=Profiles/d\n",
       {},
       {"Profiles/a", "Profiles/b", "Profiles/c", "Profiles/d"},
       {"b", "d"},
       "b",
       TIniEncoding::ieUtf8},
      {"an installs.ini path that names no listed profile leaves the marked default",
       "[InstallAAAA]\n[Profile0]\nName=a\nPath=Profiles/a\n[Profile1]\nName=b\nPath=Profiles/b\nDefault=1\n",
       "[AAAA]\nDefault=Profiles/gone\n",
       {"Profiles/a", "Profiles/b"},
       {"a", "b"},
       "b",
       TIniEncoding::ieUtf8},
  };
  for (const TReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new root for each case keeps the files and folders of one case from satisfying the next.
    TClientRoot root;
    root.Write("profiles.ini", c.profiles);
    if (!c.installs.isEmpty()) root.Write("installs.ini", c.installs);
    root.MakeDirs(c.dirs);
    TProfileList list;
    EXPECT_TRUE(list.ReadUserProfiles(root.Root()));
    EXPECT_EQ(list.NameList(), c.names);
    EXPECT_EQ(list.DefProfile, c.defProfile);
    EXPECT_EQ(list.MkEnc, c.encoding);
    EXPECT_EQ(list.MkProf, root.Root() + "profiles.ini");
    // Exactly the default shows as "Default user" and is marked as default.
    for (int i = 0; i < list.Count(); ++i) {
      const bool isDefault = list.Names(i) == c.defProfile;
      EXPECT_EQ(list.Profiles(i).Default, isDefault) << i;
      EXPECT_EQ(list.Profiles(i).ProfileName, isDefault ? QString("Default user") : list.Names(i)) << i;
    }
  }
}

TEST(ProfileList, PathsRelativeAndAbsolute) {
  TClientRoot root;
  QTemporaryDir elsewhere;
  // The space in the folder name checks that a path is taken up to the end of its line.
  const QString abs = elsewhere.path() + "/mail profile";
  root.MakeDirs({"Profiles/r.default", abs});
  root.Write("profiles.ini", ("[Profile0]\nName=rel\nIsRelative=1\nPath=Profiles/r.default\n"
                              "[Profile1]\nName=Abs\nIsRelative=0\nPath=" +
                              abs + "\n")
                                 .toUtf8());
  TProfileList list;
  ASSERT_TRUE(list.ReadUserProfiles(root.Root()));
  // Lookups ignore case, so REL finds rel. For a relative profile GetPathName puts <Thunderbird>
  // in place of the root, while an absolute path comes back unchanged from both methods.
  EXPECT_EQ(list.GetFullPath("REL"), root.Root() + "Profiles/r.default");
  EXPECT_EQ(list.GetPathName("rel"), "<Thunderbird>/Profiles/r.default");
  EXPECT_TRUE(list.Profiles(0).Relative);
  EXPECT_EQ(list.GetFullPath("abs"), abs);
  EXPECT_EQ(list.GetPathName("abs"), abs);
  EXPECT_FALSE(list.Profiles(1).Relative);
  // Names that are not listed.
  EXPECT_EQ(list.GetFullPath("nobody"), "");
  EXPECT_EQ(list.GetPathName("nobody"), "");
  // An unknown name is handed back as it came, whereas the two path lookups answer with an empty
  // string.
  EXPECT_EQ(list.GetProfileName("nobody"), "nobody");
  // Neither section has a Default key, so the read made the first entry the default, and rel
  // therefore shows under the default's display name.
  EXPECT_EQ(list.GetProfileName("rel"), "Default user");
  EXPECT_TRUE(list.NotInList("nobody"));
  EXPECT_TRUE(list.IsInList("aBs"));
}

TEST(ProfileList, NoFileOrNoUsableProfileGivesAnEmptyList) {
  TClientRoot root;
  TProfileList list;
  // An entry from earlier use, marked as default, shows that a failed read empties the list and
  // DefProfile and leaves nothing stale behind.
  list.AddProfile("old", "p", "/p", false, true);
  EXPECT_FALSE(list.ReadUserProfiles(root.Root() + "missing/"));
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.DefProfile, "");
  root.Write("profiles.ini", "[Profile0]\nName=a\nPath=Profiles/none\nDefault=1\n");
  // The file can be read this time, but the folder of its one profile does not exist. Default=1
  // must not leave the name a in DefProfile.
  EXPECT_FALSE(list.ReadUserProfiles(root.Root()));
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.DefProfile, "");
  EXPECT_EQ(list.DefaultProfile(), "");
  // An unreadable file is no profile list either (root ignores permissions).
  if (getuid() != 0) {
    // With the folder in place, the missing read permission is the one reason left for the read to
    // fail.
    root.MakeDirs({"Profiles/a"});
    QFile::setPermissions(root.Root() + "profiles.ini", QFileDevice::WriteOwner);
    EXPECT_FALSE(list.ReadUserProfiles(root.Root()));
  }
}

TEST(ProfileList, DefaultProfileChoice) {
  struct TCase {
    const char* what;
    QStringList names;
    QStringList paths;
    QString defProfile;
    QString expected;
  };
  // The rows follow the precedence: a single entry wins outright, then a listed DefProfile, the
  // name default-release, the name default, a path ending in .default-release, and last the first
  // entry. In the default-release row the entry named default comes earlier in the list and still
  // loses. Both name rules ignore case and expect the lower-case spelling as the answer, not the
  // stored Default-Release.
  const QList<TCase> cases{
      {"empty list", {}, {}, "x", ""},
      {"the only one, whatever DefProfile says", {"one"}, {"p/one"}, "other", "one"},
      {"DefProfile", {"a", "b"}, {"p/a", "p/b"}, "b", "b"},
      {"default-release", {"a", "default", "Default-Release"}, {"p/a", "p/d", "p/r"}, "", "default-release"},
      {"default", {"a", "Default"}, {"p/a", "p/d"}, "", "default"},
      {"path ending in .default-release", {"a", "b"}, {"p/a.default", "p/b.DEFAULT-RELEASE"}, "", "b"},
      {"the first one", {"a", "b"}, {"p/a", "p/b"}, "", "a"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TProfileList list;
    // No entry is added as default, so the choice rests on the names, the paths and the DefProfile
    // set after the loop.
    for (int i = 0; i < c.names.size(); ++i)
      list.AddProfile(c.names[i], c.paths[i], "/" + c.paths[i], true, false);
    list.DefProfile = c.defProfile;
    EXPECT_EQ(list.DefaultProfile(), c.expected);
    // The choice is now the default.
    EXPECT_EQ(list.DefProfile, c.expected);
    if (!c.expected.isEmpty()) {
      // The lookup uses the lower-case answer, so it has to find an entry stored as
      // Default-Release too.
      EXPECT_EQ(list.GetProfileName(c.expected), "Default user");
      EXPECT_TRUE(list.Profiles(list.IndexOf(c.expected)).Default);
    }
  }
}

TEST(ProfileList, SetDefaultMovesTheMarkAndTheDisplayName) {
  TProfileList list;
  // The last argument marks the entry as default, which also sets DefProfile and the display name.
  list.AddProfile("a", "Profiles/a", "/r/Profiles/a", true, true);
  list.AddProfile("b", "Profiles/b.default-release", "/r/Profiles/b", true, false);
  EXPECT_EQ(list.DefProfile, "a");
  EXPECT_EQ(DisplayNames(list), (QStringList{"Default user", "b"}));
  // The comparison uses the stored path, not the full path /r/Profiles/b, and ignores case and a
  // trailing slash.
  list.SetDefaultFromPath("profiles/B.default-release/");
  EXPECT_EQ(list.DefProfile, "b");
  EXPECT_EQ(DisplayNames(list), (QStringList{"a", "Default user"}));
  EXPECT_FALSE(list.Profiles(0).Default);
  EXPECT_TRUE(list.Profiles(1).Default);
  // A path that matches no entry leaves the default where it was.
  list.SetDefaultFromPath("Profiles/none");
  EXPECT_EQ(list.DefProfile, "b");
  // A name that is not listed becomes DefProfile without touching the profiles.
  list.SetDefault("x");
  EXPECT_EQ(list.DefProfile, "x");
  // From here DefProfile and the mark disagree: DefProfile is x while b still carries the mark.
  // Code that sets an unlisted name must not expect the two to match.
  EXPECT_TRUE(list.Profiles(1).Default);
}

// A root with three sections of which the first is not taken (its folder is missing), so that list
// positions and section numbers differ.
const QByteArray kMoveFixture = "[General]\r\nStartWithLastProfile=1\r\nVersion=2\r\n\r\n"
                                "[Profile0]\r\nName=gone\r\nIsRelative=1\r\nPath=Profiles/gone\r\n\r\n"
                                "[Profile1]\r\nName=work\r\nIsRelative=1\r\nPath=Profiles/w.work\r\n\r\n"
                                "[Profile2]\r\nName=h\xc3\xb6me\r\nIsRelative=1\r\nPath=Profiles/h.home\r\n"
                                "Default=1\r\n\r\n"
                                "[InstallFEDC]\r\nDefault=Profiles/h.home\r\nLocked=1\r\n";

// Moves the second entry of the list, which is stored as Profile2, first within the root and then
// out of it. Using the list position 1 as the section number would rewrite Profile1, the entry
// named work, and the comparison of sections would catch that.
TEST(ProfileList, AdjustRewritesTheProfilesOwnSection) {
  TClientRoot root;
  root.Write("profiles.ini", kMoveFixture);
  root.Write("installs.ini", "[FEDC]\nDefault=Profiles/h.home\nLocked=1\n[0000]\nDefault=Profiles/w.work\n");
  root.MakeDirs({"Profiles/w.work", "Profiles/h.home", "Moved/home"});
  // Read before the move as the reference for the sections that have to stay the same.
  const TPeerSections before = PeerRead(root.Root() + "profiles.ini", "utf-8");
  TProfileList list;
  ASSERT_TRUE(list.ReadUserProfiles(root.Root()));
  ASSERT_EQ(list.NameList(), (QStringList{"work", "h\u00f6me"}));

  // Moved inside the root: a relative path.
  EXPECT_EQ(list.AdjustUserProfiles(root.Root(), root.Root() + "Moved/home/", "H\u00d6ME"),
            "<Thunderbird>/Moved/home");
  // The list keeps the path with the slash it was given, while the file gets Moved/home without
  // it. The profile was found through a name in capitals, so ignoring case has to work beyond
  // ASCII too.
  EXPECT_EQ(list.GetFullPath("h\u00f6me"), root.Root() + "Moved/home/");
  const TPeerSections after = PeerRead(root.Root() + "profiles.ini", "utf-8");
  // Stops the test here if a section was added or lost, because the loop uses one index for both
  // lists.
  ASSERT_EQ(after.size(), before.size());
  for (int i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(before[i].first.toStdString());
    EXPECT_EQ(after[i].first, before[i].first);
    // Besides the moved profile's own section, the install record changes as well, since it named
    // the old folder Profiles/h.home.
    if (before[i].first == "Profile2")
      EXPECT_EQ(after[i].second,
                (QStringList{"Name=h\u00f6me", "IsRelative=1", "Path=Moved/home", "Default=1"}));
    else if (before[i].first == "InstallFEDC")
      EXPECT_EQ(after[i].second, (QStringList{"Default=Moved/home", "Locked=1"}));
    else
      EXPECT_EQ(after[i].second, before[i].second);
  }
  // UTF-8 stays UTF-8 without byte order mark, with the file's own line ends.
  const QByteArray bytes = root.Read("profiles.ini");
  EXPECT_TRUE(bytes.startsWith("[General]\r\n"));
  EXPECT_TRUE(bytes.contains("Name=h\xc3\xb6me\r\n"));
  // Blank lines in the fixture are CRLF pairs, so two line feeds in a row could appear only if
  // some line had been written with a bare one.
  EXPECT_FALSE(bytes.contains("\n\n"));
  // An install record follows the move only if it named the old folder: FEDC pointed to
  // Profiles/h.home and changes, while 0000 points to Profiles/w.work and stays.
  EXPECT_EQ(SectionOf(PeerRead(root.Root() + "installs.ini", "utf-8"), "FEDC"),
            (QStringList{"Default=Moved/home", "Locked=1"}));
  EXPECT_EQ(SectionOf(PeerRead(root.Root() + "installs.ini", "utf-8"), "0000"),
            (QStringList{"Default=Profiles/w.work"}));

  // The client reads the rewritten file back to the same list.
  TProfileList again;
  // A new list object has nothing but the file to draw on, so the names and the default must have
  // been stored there correctly.
  ASSERT_TRUE(again.ReadUserProfiles(root.Root()));
  EXPECT_EQ(again.NameList(), (QStringList{"work", "h\u00f6me"}));
  EXPECT_EQ(again.DefProfile, "h\u00f6me");

  // Moved outside the root: an absolute path; the install records follow again.
  QTemporaryDir elsewhere;
  // The record to replace now holds Moved/home from the first move and no longer the path of the
  // fixture. Outside the root IsRelative has to turn to 0 along with the path.
  EXPECT_EQ(list.AdjustUserProfiles(root.Root(), elsewhere.path(), "h\u00f6me"), elsewhere.path());
  EXPECT_EQ(SectionOf(PeerRead(root.Root() + "profiles.ini", "utf-8"), "Profile2"),
            (QStringList{"Name=h\u00f6me", "IsRelative=0", "Path=" + elsewhere.path(), "Default=1"}));
  EXPECT_EQ(SectionOf(PeerRead(root.Root() + "profiles.ini", "utf-8"), "Profile1"),
            (QStringList{"Name=work", "IsRelative=1", "Path=Profiles/w.work"}));
  EXPECT_EQ(SectionOf(PeerRead(root.Root() + "installs.ini", "utf-8"), "FEDC")[0],
            "Default=" + elsewhere.path());
}

TEST(ProfileList, AdjustKeepsALegacyCodePage) {
  TClientRoot root;
  // The bytes above 0x7f stand alone here and do not form valid UTF-8, so the file is taken as
  // Latin-1.
  root.Write("profiles.ini", "[Profile0]\nName=J\xfcrgen\nIsRelative=1\nPath=Profiles/j\n"
                             "; Kommentar \xe4\xf6\xfc\n[Profile1]\nName=x\nPath=Profiles/x\n");
  root.MakeDirs({"Profiles/j", "Profiles/x", "Neu"});
  TProfileList list;
  ASSERT_TRUE(list.ReadUserProfiles(root.Root()));
  EXPECT_EQ(list.MkEnc, TIniEncoding::ieLatin1);
  // An unknown name changes nothing.
  EXPECT_EQ(list.AdjustUserProfiles(root.Root(), root.Root() + "Neu", "nobody"), "");
  list.AdjustUserProfiles(root.Root(), root.Root() + "Neu", "j\u00fcrgen");
  // Compared byte for byte, because 0xfc must stay one byte and not become the UTF-8 pair 0xc3
  // 0xbc, in the comment line as well. Default=1 is new: neither section had it, and Jürgen became
  // the default on reading as the first entry. It goes after the section's last key, ahead of the
  // comment line, and Profile1 gets no IsRelative key.
  EXPECT_EQ(root.Read("profiles.ini").toStdString(),
            QByteArray("[Profile0]\nName=J\xfcrgen\nIsRelative=1\nPath=Neu\nDefault=1\n"
                       "; Kommentar \xe4\xf6\xfc\n"
                       "[Profile1]\nName=x\nPath=Profiles/x\n")
                .toStdString());
  EXPECT_EQ(SectionOf(PeerRead(root.Root() + "profiles.ini", "latin-1"), "Profile0"),
            (QStringList{"Name=J\u00fcrgen", "IsRelative=1", "Path=Neu", "Default=1"}));
}

// Sections the list refuses stay in the file as they were when another profile is moved, and the file reads
// back to the same list with the same default.
TEST(ProfileList, ReadRewriteReadKeepsTheList) {
  // Each section has Default=1 and an existing folder, so it would become the default if its NUL
  // or empty name were let through. The NUL is joined on as a single character because a
  // QByteArray made from a plain literal ends at the first NUL.
  const QByteArray refused[] = {
      QByteArray("[Profile0]\nName=cut\nPath=Profiles/a") + '\0' + "x\nDefault=1\n",
      QByteArray("[Profile0]\nName=c") + '\0' + "ut\nPath=Profiles/a\nDefault=1\n",
      "[Profile0]\nName=\nPath=Profiles/a\nDefault=1\n",
  };
  for (const QByteArray& section : refused) {
    SCOPED_TRACE(section.toStdString());
    TClientRoot root;
    const QByteArray rest = "[Profile1]\nName=b\nPath=Profiles/b\n[Profile2]\nName=d\nPath=Profiles/d\n";
    // The refused section comes first, so list positions and section numbers differ: d is the
    // second entry but stands in Profile2.
    root.Write("profiles.ini", section + rest);
    root.MakeDirs({"Profiles/a", "Profiles/b", "Profiles/d", "Moved"});
    TProfileList list;
    ASSERT_TRUE(list.ReadUserProfiles(root.Root()));
    list.AdjustUserProfiles(root.Root(), root.Root() + "Moved", "d");
    // Compares the whole section including its NUL, so the rewrite must carry over even what the
    // list did not accept.
    EXPECT_TRUE(root.Read("profiles.ini").startsWith(section));
    TProfileList again;
    ASSERT_TRUE(again.ReadUserProfiles(root.Root()));
    EXPECT_EQ(again.NameList(), (QStringList{"b", "d"}));
    // With Profile0 refused no accepted section is marked, so b is the default as the first entry
    // left, and moving d must not change that.
    EXPECT_EQ(again.DefProfile, "b");
    EXPECT_EQ(again.GetFullPath("d"), root.Root() + "Moved");
  }
}

TEST(ProfileList, RefreshProfileForTheMainWindow) {
  TClientRoot root;
  TScriptedPrompt prompt;
  TProfileList list;
  // The preset text makes it visible if a failed call writes to its output strings.
  QString mailDir = "unchanged", pathName = "unchanged";
  EXPECT_FALSE(RefreshProfile(list, root.Root(), "a", "a", mailDir, pathName, prompt));
  // Ends the test if nothing was asked, since the next lines index into Asked.
  ASSERT_EQ(prompt.Asked.size(), 1);
  EXPECT_EQ(prompt.Asked[0].Text, "No Thunderbird profiles found!");
  EXPECT_EQ(prompt.Asked[0].DlgType, mdtError);

  // The list is not read here. File and folders exist only from now on, so RefreshProfile has to
  // read the root itself.
  root.Write("profiles.ini", "[Profile0]\nName=a\nPath=Profiles/a\n[Profile1]\nName=b\nPath=Profiles/b\n");
  root.MakeDirs({"Profiles/a", "Profiles/b"});
  // The third argument is the name looked up and the fourth the one the message shows: c is not
  // listed, and the text speaks of "Default user".
  EXPECT_FALSE(RefreshProfile(list, root.Root(), "c", "Default user", mailDir, pathName, prompt));
  ASSERT_EQ(prompt.Asked.size(), 2);
  EXPECT_EQ(prompt.Asked[1].Text, "Profile \"Default user\" not found!");
  EXPECT_EQ(mailDir, "unchanged");

  // Success adds no message, so the count stays at 2, and B finds b regardless of case.
  EXPECT_TRUE(RefreshProfile(list, root.Root(), "B", "b", mailDir, pathName, prompt));
  EXPECT_EQ(prompt.Asked.size(), 2);
  EXPECT_EQ(mailDir, root.Root() + "Profiles/b");
  EXPECT_EQ(pathName, "<Thunderbird>/Profiles/b");
}

TEST(ProfileList, RootIsInTheHomeFolder) {
  // The environment is built by hand, so the result does not depend on the account that runs the
  // test. The expected root ends in a slash, like the roots passed to ReadUserProfiles above.
  QProcessEnvironment env;
  env.insert("HOME", "/home/someone");
  EXPECT_EQ(ThunderbirdRoot(TXdgDirs(env)), "/home/someone/.thunderbird/");
}

} // namespace
} // namespace sv
