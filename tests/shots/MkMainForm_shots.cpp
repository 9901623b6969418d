// Pictures of Mailkeep's main window on each page of its options, with a user's two mail profiles and a
// backup folder, and of its file view on the profile's folder.
#include "mail-profile-backup/MkMainForm.h"
#include "mail-profile-backup/MkSettings.h"
#include "mail-profile-backup/ShowFilesDlg.h"
#include "tests/shots/ShotSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeView>

namespace {

// Opening a file for writing does not create its folders, so they are made first. If the file
// can't be opened, nothing is written and nothing is reported.
void WriteFile(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(data);
}

// Processes events until the condition holds, for at most five seconds.
template <typename F> void WaitFor(F Condition) {
  // The caller is not told whether the time ran out; it goes on in both cases. Each round handles
  // events for up to 50 ms and then tests the condition again.
  const QDeadlineTimer deadline(5000);
  while (!Condition() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

} // namespace

int main(int argc, char** argv) {
  return sv::test::RunShots(argc, argv, [](sv::test::ShotSession& s) {
    using namespace sv;
    // The files made below all lie in this folder, which is deleted with the object. It is
    // declared first, so that it outlives the form and the dialog that use them.
    QTemporaryDir tmp;
    const QString home = tmp.path() + "/home/user";
    const QString root = home + "/.thunderbird";
    const QString profile = root + "/k3x9.default-release";
    for (const char* file : {"prefs.js", "Mail/Local Folders/Inbox", "Mail/Local Folders/Sent",
                             "ImapMail/imap.example.org/INBOX", "calendar-data/local.sqlite", "abook.sqlite",
                             "key4.db", "logins.json"})
      WriteFile(profile + "/" + QString::fromUtf8(file), QByteArray(4096, 'x'));
    QDir().mkpath(root + "/w2m1.work");
    // The default profile is the second section although it is numbered 0. Its relative path,
    // taken from the folder of this file, leads to the profile folder filled above.
    WriteFile(root + "/profiles.ini", "[Profile1]\nName=work\nIsRelative=1\nPath=w2m1.work\n\n"
                                      "[Profile0]\nName=default-release\nIsRelative=1\n"
                                      "Path=k3x9.default-release\nDefault=1\n\n[General]\nVersion=2\n");
    TStartEnvironment env;
    // Both variables point into the temporary folder, and the settings are saved below under the
    // same .config path.
    env.Env.insert("HOME", home);
    env.Env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.CurrentDir = tmp.path();
    // No file of this name is created.
    env.Roots.MountInfo = tmp.path() + "/no-mountinfo";
    TMkSettings settings;
    settings.BackupDirectory = QStringLiteral("/media/user/BACKUP/Mail/%date%");
    QDir().mkpath(home + "/.config/SorvBackup6");
    // Saved before the form is built, so that the file is there when the form starts.
    settings.Save(home + "/.config/SorvBackup6/Mailkeep.ini", "Mailkeep", "4.8");

    TScriptedPrompt prompt; // nothing may wait for an answer while drawing
    TMkFormSetup setup;
    setup.Startup = {env, tmp.path() + "/SorvBackup", root};
    setup.Prompt = &prompt;
    setup.TaskService = std::make_shared<TMemoryTaskService>();
    TMkMainForm form(setup);
    form.show();
    WaitFor([&] { return form.Ready(); });
    // One name for each page, in the order of the tabs. The loop runs up to the page count, so a
    // further page needs a name here, or the index would run past the array.
    const QString pages[] = {"Settings", "Options", "Status", "Selections"};
    for (int page = 0; page < form.pcOptions->count(); ++page) {
      form.pcOptions->setCurrentIndex(page);
      s.Shoot(form, "MkMainForm" + pages[page]);
    }

    TShowFilesDialog files(&form, &prompt);
    files.Prepare(QStringLiteral("Mail profile: Default user"), profile);
    // QFileSystemModel reads folders in the background, so the rows arrive only while events are
    // processed. The eight files make seven entries at the top of the profile, as two share the
    // Mail folder, so more than five is within reach.
    WaitFor([&] { return files.Model->rowCount(files.lvFiles->rootIndex()) > 5; });
    s.Shoot(files, QStringLiteral("ShowFilesDialog"));
  });
}
