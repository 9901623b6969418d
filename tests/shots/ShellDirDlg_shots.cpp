// Pictures of the directory chooser in a small made-up file system: the folder tree alone, with the list of
// the files in the chosen folder, and with a typed folder that does not exist yet, offered to be made.
#include "dialogs/ShellDirDlg.h"
#include "tests/shots/ShotSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeView>

namespace {

void MakeTree(const QString& root) {
  for (const char* folder :
       {"home/anna/Desktop", "home/anna/Documents/Letters", "home/anna/Documents/Taxes 2026",
        "home/anna/Pictures/Holiday", "media/anna/STICK/Backups/2026-12-01",
        "media/anna/STICK/Backups/2026-12-08", "media/anna/STICK/Music", "mnt/nas", "srv", "opt"})
    QDir().mkpath(root + "/" + folder);
  for (const char* file : {"media/anna/STICK/Backups/notes.txt", "media/anna/STICK/Backups/photos.zip",
                           "media/anna/STICK/Backups/contacts.vcf", "media/anna/STICK/Backups/backup.log"}) {
    QFile f(root + "/" + file);
    if (f.open(QIODevice::WriteOnly)) f.write(QByteArray(4096, 'x'));
  }
}

// The tree and the list read the folders in the background.
void WaitForModels() {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 800)
    QApplication::processEvents(QEventLoop::AllEvents, 50);
}

} // namespace

int main(int argc, char** argv) {
  return sv::test::RunShots(argc, argv, [](sv::test::ShotSession& s) {
    QTemporaryDir tmp;
    MakeTree(tmp.path());
    sv::TShellPlaces places;
    places.FileSystemRoot = tmp.path();
    places.DesktopFolder = tmp.filePath("home/anna/Desktop");
    places.DocumentsFolder = tmp.filePath("home/anna/Documents");
    const QString folder = tmp.filePath("media/anna/STICK/Backups");

    sv::TShellDirDialog tree(nullptr, places);
    tree.AddDirHistory(folder);
    tree.Prepare(QStringLiteral("Select the backup folder"), false, true, true, tmp.filePath("home/anna"),
                 folder);
    tree.show();
    WaitForModels();
    s.Shoot(tree, QStringLiteral("ShellDirDialog"));

    sv::TShellDirDialog files(nullptr, places);
    files.cbxFiles->setChecked(true);
    files.Prepare(QStringLiteral("Select the backup folder"), false, true, true, tmp.filePath("home/anna"),
                  folder);
    files.show();
    WaitForModels();
    s.Shoot(files, QStringLiteral("ShellDirDialogFiles"));

    sv::TShellDirDialog typed(nullptr, places);
    typed.SetAllowNew(true);
    typed.Prepare(QStringLiteral("Select destination directory"), false, false, true, {}, folder);
    typed.show();
    const QString fresh = folder + QStringLiteral("/2027");
    typed.cbxSelectedDir->setEditText(fresh);
    emit typed.cbxSelectedDir->lineEdit()->textEdited(fresh); // as typed
    WaitForModels();
    s.Shoot(typed, QStringLiteral("ShellDirDialogNew"));
  });
}
