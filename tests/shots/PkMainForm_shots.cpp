// Pictures of the device backup window before a device is chosen, with a folder-backed device chosen, two
// folders selected, the files of one shown and compression switched on, and after a run.
#include "device-backup/PkMainForm.h"
#include "dialogs/KtButtons.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/FolderDevices.h"
#include "tests/shots/ShotSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

namespace {

void WriteFile(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(data);
}

} // namespace

int main(int argc, char** argv) {
  return sv::test::RunShots(argc, argv, [](sv::test::ShotSession& s) {
    using namespace sv;
    QTemporaryDir tmp;
    const QString device = tmp.path() + "/devices/phone";
    WriteFile(device + "/device.ini", "[Device]\nFriendlyName=Pixel phone\nManufacturer=Maker Inc.\n"
                                      "Description=Smartphone\nFirmware=14.2\nPowerLevel=68\nPowerSource=0\n"
                                      "DeviceType=1\n");
    const char* const files[] = {
        "Internal storage/DCIM/Camera/IMG_0412.jpg", "Internal storage/DCIM/Camera/IMG_0413.jpg",
        "Internal storage/DCIM/Camera/VID_0007.mp4", "Internal storage/DCIM/Screenshots/s1.png",
        "Internal storage/Music/Album/01 Intro.mp3", "Internal storage/Documents/Notes.txt",
        "Internal storage/Documents/Letter.odt",     "SD card/Backup/contacts.vcf"};
    int n = 1;
    for (const char* f : files)
      WriteFile(device + "/" + QString::fromUtf8(f), QByteArray(n++ * 23456, 'x'));
    WriteFile(tmp.path() + "/devices/player/device.ini", "[Device]\nFriendlyName=Music player\n");
    QDir().mkpath(tmp.path() + "/devices/player/Flash/Music");

    TScriptedPrompt prompt; // nothing may wait for an answer while drawing
    TMainFormSetup setup;
    setup.Backend = std::make_shared<TFolderDeviceBackend>(tmp.path() + "/devices");
    setup.IniName = tmp.path() + "/Portakeep.ini";
    setup.JobDir = tmp.path() + "/";
    setup.SettingsFolder = tmp.path() + "/";
    setup.Prompt = &prompt;
    InitPortakeepInfo(); // as the program does at its start
    TMainForm form(setup);
    form.resize(1200, 760);
    form.StartUp();
    // No device chosen yet: everything stands where it stands with a device.
    s.Shoot(form, QStringLiteral("PkMainFormStart"));
    for (int row = 0; row < form.lbDevices->count(); ++row)
      if (form.lbDevices->item(row)->text() == QLatin1String("Pixel phone")) form.SelectDevice(row);
    form.tvObjects->expandAll();
    form.tvObjects->clearSelection();
    for (const char* path : {"Internal storage/DCIM/Camera", "Internal storage/Documents"})
      if (QTreeWidgetItem* node = form.FolderNode(QString::fromUtf8(path))) {
        node->setSelected(true);
        form.tvObjects->setCurrentItem(node, 0, QItemSelectionModel::Select);
      }
    if (QTreeWidgetItem* camera = form.FolderNode(QStringLiteral("Internal storage/DCIM/Camera"))) {
      form.tvObjects->setCurrentItem(camera, 0, QItemSelectionModel::Select);
    }
    form.edDestDir->setEditText(QStringLiteral("/home/user/Backups/%device%/%date%"));
    form.cbComp->click();
    s.Shoot(form, QStringLiteral("PkMainForm"));

    // After a run, with a time period chosen: the log and the count of the files copied.
    form.cbTimeSlot->setCurrentIndex(tmSpan);
    form.edDestDir->setEditText(tmp.path() + QStringLiteral("/backup/%device%"));
    QEventLoop loop;
    QObject::connect(&form, &TMainForm::BackupFinished, &loop, &QEventLoop::quit);
    if (form.StartBackup()) loop.exec();
    s.Shoot(form, QStringLiteral("PkMainFormRun"));

    // The messages the window shows: its about box, and the question before a task file is replaced.
    auto shootLast = [&](const QString& name) {
      if (prompt.Asked.isEmpty()) return;
      TShowMsgDialog dialog;
      dialog.Prepare(prompt.Asked.last());
      s.Shoot(dialog, name);
    };
    form.bbInfo->click();
    shootLast(QStringLiteral("PkMainFormAbout"));
    WriteFile(tmp.path() + "/Phone.dbj", "[Config]\n");
    form.ChooseTaskFile = [&](bool, const QString&, const QString&) { return tmp.path() + "/Phone.dbj"; };
    form.bbSaveAs->click();
    shootLast(QStringLiteral("PkMainFormReplaceTask"));
  });
}
