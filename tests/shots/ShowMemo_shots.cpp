// Pictures of the text viewer with a backup log loaded, and of its find dialog.
#include "dialogs/KtButtons.h"
#include "dialogs/ListSelectDlg.h"
#include "dialogs/ShowMemo.h"
#include "tests/shots/ShotSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// Writes a log to a temporary folder, opens it in one viewer and takes the pictures from that same
// viewer in turn, so each step starts from the state the last one left. The folder is declared
// first and so removed last, after the viewer is gone.
int main(int argc, char** argv) {
  return sv::test::RunShots(argc, argv, [](sv::test::ShotSession& s) {
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("SorvBackup-2026-12-12.log"));
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly)) return;
    // The text has to fit the markers given to Execute below: two headings start with "=== " and
    // one line holds "Error:". The name with umlauts puts characters outside ASCII into the UTF-8
    // file.
    file.write(QStringLiteral("=== Backup task \"Documents\" started 2026-12-12 18:00:03 ===\n"
                              "Source: /home/anna/Documents\n"
                              "Target: /media/anna/BACKUP/Documents\n"
                              "  Copying report-2026.odt (1.2 MB)\n"
                              "  Copying notes/shopping list.txt (2 kB)\n"
                              "  Error: cannot read /home/anna/Documents/locked.db (permission denied)\n"
                              "  Copying photos/Gr\u00FC\u00DFe aus M\u00FCnchen.jpg (3.4 MB)\n"
                              "Files copied: 3, errors: 1, time: 00:00:04\n"
                              "\n"
                              "=== Backup task \"Mail\" started 2026-12-12 18:00:07 ===\n"
                              "Source: /home/anna/.local/share/mail\n"
                              "Target: /media/anna/BACKUP/Mail.zip\n"
                              "  Adding Inbox (812 messages)\n"
                              "  Adding Sent (164 messages)\n"
                              "Files copied: 2, errors: 0, time: 00:00:11\n")
                   .toUtf8());
    // Flushes the text to disk before the viewer opens the file by its name.
    file.close();
    // Declared before the viewer and so destroyed after it, which keeps the pointer given to
    // SetPrompt valid for the viewer's whole life.
    sv::TScriptedPrompt prompt;
    sv::TShowTextDialog viewer;
    viewer.SetPrompt(&prompt);
    viewer.Execute(QStringLiteral("Backup log"), name, QStringLiteral("Previous task"),
                   QStringLiteral("Next task"), QStringLiteral("=== "), QStringLiteral("Previous error"),
                   QStringLiteral("Next error"), QStringLiteral("Error:"), {}, QPoint(0, 0), 1, sv::stShow,
                   sv::sbOpen | sv::sbPrint | sv::sbSearch | sv::sbSection | sv::sbError | sv::sbFont |
                       sv::sbCodepage | sv::sbExport,
                   0);
    // Moves to the "Error:" line of the first section, so the picture shows the viewer at an error
    // and not at the top of the log.
    viewer.NextError();
    s.Shoot(viewer, QStringLiteral("ShowTextDialog"));
    // A search for "Copying": every visible hit is tinted, the found one selected.
    auto* findDialog = viewer.findChild<sv::TFindDialog*>(QStringLiteral("FindDialog"));
    // The search is set up on the viewer's own find dialog, without showing it. Three lines of the
    // log hold "Copying", so there are more hits to tint than the selected one.
    findDialog->SetFindText(QStringLiteral("Copying"));
    findDialog->SetDown(true);
    viewer.SearchNext(false);
    s.Shoot(viewer, QStringLiteral("ShowTextDialogSearch"));
    // The code page list under its button.
    viewer.findChild<sv::TKtButton*>(QStringLiteral("EncBtn"))->click();
    // Looked up after the click that opens it. findChild returns null when there is no such child,
    // and then this picture is left out.
    if (auto* list = viewer.findChild<sv::TListSelectDialog*>(QStringLiteral("ListSelectDialog")))
      s.Shoot(*list, QStringLiteral("ShowTextCodePageList"));
    auto* find = viewer.findChild<sv::TFindDialog*>(QStringLiteral("FindDialog"));
    find->SetFindText(QStringLiteral("Copying"));
    s.Shoot(*find, QStringLiteral("ShowTextFindDialog"));
    viewer.close();
  });
}
