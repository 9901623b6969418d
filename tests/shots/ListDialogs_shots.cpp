// Pictures of the list and input dialogs.
#include "dialogs/EditFileListDlg.h"
#include "dialogs/InputString.h"
#include "dialogs/ListSelectDlg.h"
#include "dialogs/MemoDlg.h"
#include "dialogs/PwdDlg.h"
#include "dialogs/SelectFromListDlg.h"
#include "dialogs/SelectListItemDlg.h"
#include "dialogs/ShowFilter.h"
#include "tests/shots/ShotSupport.h"

#include <QListWidget>

// Goes through the dialogs one by one, each in a block of its own, so that a dialog is destroyed
// before the next is built and no block depends on another. The usual path is Prepare with sample
// data and then Shoot. The password dialog and the filter list are prepared and shot twice, while
// the list selection is filled and shown through calls of its own.
int main(int argc, char** argv) {
  return sv::test::RunShots(argc, argv, [](sv::test::ShotSession& s) {
    {
      sv::TInputStringDialog d;
      d.Prepare({0, 0}, QStringLiteral("Add item"), QStringLiteral("Filter expression for mail subjects:"),
                QStringLiteral("subject:*invoice*"));
      s.Shoot(d, QStringLiteral("InputStringDialog"));
    }
    {
      sv::TMemoDialog d;
      // The label speaks of one file a line, while the text comes as a comma-separated list; the
      // name with a space in it stands in quotes.
      d.Prepare({0, 0}, QStringLiteral("Task files"), QStringLiteral("One task file a line:"),
                QStringLiteral("daily.buj,\"photos weekly.buj\",mail.buj"), true);
      s.Shoot(d, QStringLiteral("MemoDialog"));
    }
    {
      sv::TPasswordDialog d;
      d.Prepare({0, 0}, QStringLiteral("Encrypted archive"),
                QStringLiteral("Enter the password for the archive\r\n/media/backup/2026-12-12.zip"), true,
                true, sv::kEnc256);
      s.Shoot(d, QStringLiteral("PasswordDialog"));
      // The same dialog is prepared again, now with both flags false and 0 instead of kEnc256, so
      // this picture relies on Prepare replacing what the first call set.
      d.Prepare({0, 0}, QStringLiteral("Mail account"), QStringLiteral("Password of anna@example.org"), false,
                false, 0);
      s.Shoot(d, QStringLiteral("PasswordDialogPlain"));
    }
    {
      // Declared before the dialog that gets its address, so it is destroyed after it.
      sv::TScriptedPrompt prompt;
      sv::TSelectFromListDialog d(nullptr, &prompt);
      // The options are bits joined with |. The comma-separated text names two of the four list
      // entries, and the text after the list names one of these two.
      d.Prepare({0, 0}, QStringLiteral("Mail filters"), QStringLiteral("Skip mails whose subject matches:"),
                QStringLiteral("Wildcards * and ? are allowed."),
                sv::soEdit | sv::soOrder | sv::soDelAll | sv::soPrompt, 1,
                QStringLiteral("*spam*,*newsletter*"),
                {"*spam*", "*newsletter*", "subject:*sale*", "from:*@ads.example"},
                QStringLiteral("*newsletter*"), true, {});
      s.Shoot(d, QStringLiteral("SelectFromListDialog"));
      // The dialog is used again with soMulti alone, so none of the four options of the first
      // picture is passed.
      d.Prepare({0, 0}, QStringLiteral("Select item from list"), QStringLiteral("Code pages:"), {},
                sv::soMulti, 1, {}, {"utf-8", "windows-1252", "iso-8859-1", "iso-8859-15"}, {}, true, {});
      s.Shoot(d, QStringLiteral("SelectFromListDialogChoose"));
    }
    {
      sv::TScriptedPrompt prompt;
      sv::TEditFileListDialog d(nullptr, &prompt);
      // Two of the files have relative names, one of them quoted for its space; the third is
      // absolute and lies outside the folder passed along.
      d.Prepare({0, 0}, {}, QStringLiteral("Backup tasks run by this schedule, in order:"),
                QStringLiteral("task"), QStringLiteral("/home/anna/tasks"), {},
                {"daily.buj", "\"photos weekly.buj\"", "/srv/jobs/mail.buj"},
                sv::eoAdd | sv::eoEdit | sv::eoDelete | sv::eoOrder);
      s.Shoot(d, QStringLiteral("EditFileListDialog"));
    }
    {
      sv::TListSelectDialog d;
      // Sorting is switched off before the list is filled, so that the code pages keep the order
      // given.
      d.SetSorted(false);
      d.AddList({"utf-8", "windows-1252", "iso-8859-1", "iso-8859-15", "ibm850"}, {});
      d.ShowList({0, 0}, 0);
      // Row 1 counts from 0 and is windows-1252 in the unsorted list.
      d.lbSelect->setCurrentRow(1);
      s.Shoot(d, QStringLiteral("ListSelectDialog"));
    }
    {
      sv::TShowFilterDialog d;
      sv::TFilterShow mf;
      // Directories get false and extensions true, so one picture covers both settings of such a
      // flag.
      mf.IncludeSubDirs = false;
      mf.SubDirList = {"cache", "tmp", "node_modules"};
      mf.SubDirFilter = QStringLiteral(".*|build*");
      mf.IncludeExts = true;
      mf.ExtList = {"doc", "docx", "odt", "ods", "pdf", "txt", "xls", "xlsx", "jpg", "png"};
      mf.FileFilterMode = 2;
      mf.FileFilter = QStringLiteral("~*|*.tmp|*.bak");
      d.Prepare(mf);
      s.Shoot(d, QStringLiteral("ShowFilterDialog"));
    }
    {
      sv::TSelectListItemDialog d;
      d.Prepare({0, 0}, QStringLiteral("Select directory to be monitored"),
                QStringLiteral("Source directories found in the backup task \"daily.buj\""),
                {"/home/anna/Documents", "/home/anna/Pictures", "/srv/share/projects"});
      s.Shoot(d, QStringLiteral("SelectListItemDialog"));
    }
    {
      sv::TSelectListItemDialog d;
      // The list of found directories is empty here; the one path goes into the second list, with
      // a message that names it.
      d.Prepare({0, 0}, QStringLiteral("Select directory to be monitored"),
                QStringLiteral("Source directories found in the backup task \"photos.buj\""), {},
                {"/media/anna/STICK/Photos"},
                QStringLiteral("Directory \"/media/anna/STICK/Photos\" does not exist!"));
      s.Shoot(d, QStringLiteral("SelectListItemDialogMissing"));
    }
  });
}
