/*
 * Runs a modal dialog in which the user adds, replaces, removes and reorders file names, working
 * on a copy of the caller's list. Execute calls Prepare to fill the list and store the directory,
 * prompt and extension, which the click handlers read later, so Prepare has to come before exec.
 * Chosen files pass through FileListEntry on their way into the list. The caller's list is
 * overwritten only when the dialog is accepted.
 */
#include "dialogs/EditFileListDlg.h"

#include "dialogs/FileDialogs.h"
#include "dialogs/FormUtils.h"
#include "dialogs/HintKey.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/SvGuiUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/StringUtils.h"
#include "platform/GetText.h"

#include <QApplication>
#include <QBoxLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>

namespace sv {

namespace {
QString DialogText(const char* Text) {
  return _d(DialogsTextDomain, Text);
}
// The values follow the order of the icon names the constructor passes to TListDialog (gUp is 2,
// as "b-up" is), so change both together.
enum TGlyph { gOk, gCancel, gUp, gDown, gAdd, gEdit, gRemove, gDelete };

// An entry without its quotes, as a path.
QString EntryPath(const QString& Entry) {
  // The size test keeps a lone quote from counting as both the opening and the closing one.
  // Doubled quotes inside become single: "a ""b""" in quotes turns into a "b".
  if (Entry.size() >= 2 && Entry.startsWith(u'"') && Entry.endsWith(u'"'))
    return Entry.mid(1, Entry.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
  return Entry;
}
} // namespace

// The path is made relative before it is quoted, since a leading quote would spoil the path. With
// an empty Dir the name is kept as given. EntryPath takes the quotes off again.
QString FileListEntry(const QString& Dir, const QString& FileName) {
  const QString relative = Dir.isEmpty() ? FileName : MakeRelativePath(Dir, FileName);
  return QuoteIfContains(relative, u" ,");
}

// AddClick and EditClick pick files only through ChooseFiles, which starts out as OpenFileNames.
TEditFileListDialog::TEditFileListDialog(QWidget* Parent, IUserPrompt* Prompt)
    : TListDialog(Parent, Prompt, QStringLiteral("EditFileListDialog"), DialogText("Edit items from list"),
                  {QStringLiteral("ok"), QStringLiteral("cancel"), QStringLiteral("b-up"),
                   QStringLiteral("b-down"), QStringLiteral("list-add"), QStringLiteral("list-edit"),
                   QStringLiteral("list-rem"), QStringLiteral("list-delete")}),
      ChooseFiles(OpenFileNames) {
  btnAdd = MakeButton(this, "btnAdd", "Add", nullptr, gAdd);
  btnEdit = MakeButton(this, "btnEdit", "Edit", nullptr, gEdit);
  btnDelete = MakeButton(this, "btnDelete", "Remove", nullptr, gRemove);
  gbxMove =
      MakeMoveGroup("gbxMove", "Move item", "Move file up", "Move file down", gUp, gDown, UpBtn, DownBtn);
  BitBtn1 = MakeButton(this, "BitBtn1", "Remove all", nullptr, gDelete);
  MakeOkCancel(gOk, gCancel);
  connect(btnAdd, &QPushButton::clicked, this, &TEditFileListDialog::AddClick);
  connect(btnEdit, &QPushButton::clicked, this, &TEditFileListDialog::EditClick);
  connect(btnDelete, &QPushButton::clicked, this, &TEditFileListDialog::DeleteClick);
  connect(BitBtn1, &QPushButton::clicked, this, &TEditFileListDialog::DelAllClick);
  // The row is read at the time of the click, so the move applies to whatever is current then.
  connect(UpBtn, &QPushButton::clicked, this, [this] { MoveRows({lbxStringList->currentRow()}, true); });
  connect(DownBtn, &QPushButton::clicked, this, [this] { MoveRows({lbxStringList->currentRow()}, false); });
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

  auto* right = new QVBoxLayout;
  for (QWidget* w :
       {static_cast<QWidget*>(btnAdd), static_cast<QWidget*>(btnEdit), static_cast<QWidget*>(btnDelete),
        static_cast<QWidget*>(gbxMove), static_cast<QWidget*>(BitBtn1)})
    right->addWidget(w);
  // The stretch takes up the spare height and keeps OK and Cancel at the bottom of the column.
  right->addStretch();
  right->addWidget(OKBtn);
  right->addWidget(CancelBtn);
  LayOutBesideList(right);
  InstallHintKey(this);
  resize(ScaleToFormPpi(326, this), ScaleToFormPpi(331, this));
}

void TEditFileListDialog::Prepare(const QPoint& APos, const QString& Titel, const QString& Desc,
                                  const QString& Prompt, const QString& Dir, const QString& Ext,
                                  const QStringList& SList, TEditOptions Options) {
  ShowList(Titel, Desc, SList);
  FPath = Dir;
  FPromptText = Prompt;
  FExt = Ext;
  // Options is a set of bits, and a button whose bit is missing is hidden, not just disabled. With
  // eoAdd and eoOrder alone, the add button and the move group remain.
  btnAdd->setVisible((Options & eoAdd) != 0);
  btnEdit->setVisible((Options & eoEdit) != 0);
  btnDelete->setVisible((Options & eoDelete) != 0);
  // Emptying the list is a way of removing, so it goes with that option.
  BitBtn1->setVisible((Options & eoDelete) != 0);
  gbxMove->setVisible((Options & eoOrder) != 0);
  // Gives the edit, remove and move buttons a row to act on from the start; an empty list has
  // none.
  if (lbxStringList->count() > 0) lbxStringList->setCurrentRow(0);
  PlaceForm(this, APos, false);
  lbxStringList->setFocus();
}

bool TEditFileListDialog::Execute(const QPoint& APos, const QString& Titel, const QString& Desc,
                                  const QString& Prompt, const QString& Dir, const QString& Ext,
                                  QStringList& SList, TEditOptions Options) {
  Prepare(APos, Titel, Desc, Prompt, Dir, Ext, SList, Options);
  // Cancelling leaves here, before SList is touched.
  if (exec() != QDialog::Accepted) return false;
  SList = Entries();
  return true;
}

// Follows the current entry only when its path is absolute. A relative entry such as sub/a.txt, or
// no current entry, gives FPath itself, not the folder sub below it.
QString TEditFileListDialog::StartDir() const {
  const QListWidgetItem* item = lbxStringList->currentItem();
  if (item != nullptr) {
    const QString path = EntryPath(item->text());
    if (IsAbsolutePath(path)) return ExtractParentDir(path);
  }
  return FPath;
}

void TEditFileListDialog::AddClick() {
  // The placeholder is filled in after the translation, so the text looked up stays the same for
  // every prompt.
  const QStringList files = ChooseFiles(this, DialogText("Add %s").replace(QStringLiteral("%s"), FPromptText),
                                        StartDir(), FExt, true);
  // An empty choice adds nothing.
  for (const QString& file : files)
    PutEntry(-1, FileListEntry(FPath, file));
}

void TEditFileListDialog::EditClick() {
  const int row = lbxStringList->currentRow();
  // The current row is -1 when no item is current, and then there is nothing to replace.
  if (row < 0) return;
  const QStringList files = ChooseFiles(
      this, DialogText("Replace %s").replace(QStringLiteral("%s"), FPromptText), StartDir(), FExt, false);
  // Only the first chosen file is used; with none chosen the entry stays as it was.
  if (!files.isEmpty()) PutEntry(row, FileListEntry(FPath, files.first()));
}

void TEditFileListDialog::DeleteClick() {
  const int row = lbxStringList->currentRow();
  if (row >= 0) RemoveRows({row}, row);
}

void TEditFileListDialog::DelAllClick() {
  if (lbxStringList->count() == 0) return;
  // The question mark is added after the lookup and is not part of the translated text. A
  // confirmed clearing still affects only the dialog's copy until it is accepted.
  if (Confirm(DialogText("Clear whole list") + QStringLiteral("?"), ControlBottomLeft(BitBtn1, {-100, 10})))
    lbxStringList->clear();
}

bool EditFileList(const QPoint& APos, const QString& Titel, const QString& Desc, const QString& Prompt,
                  const QString& Dir, const QString& Ext, QStringList& SList, TEditOptions Options) {
  // A new dialog is built for each call, so no state carries over to the next. Without an active
  // window the parent is null.
  TEditFileListDialog dialog(QApplication::activeWindow());
  return dialog.Execute(APos, Titel, Desc, Prompt, Dir, Ext, SList, Options);
}

} // namespace sv
