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

#include <algorithm>

namespace sv {

namespace {
QString DialogText(const char* Text) {
  return _d(DialogsTextDomain, Text);
}
enum TGlyph { gOk, gCancel, gUp, gDown, gAdd, gEdit, gRemove, gDelete };

// An entry without its quotes, as a path.
QString EntryPath(const QString& Entry) {
  if (Entry.size() >= 2 && Entry.startsWith(u'"') && Entry.endsWith(u'"'))
    return Entry.mid(1, Entry.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
  return Entry;
}
} // namespace

QString FileListEntry(const QString& Dir, const QString& FileName) {
  const QString relative = Dir.isEmpty() ? FileName : MakeRelativePath(Dir, FileName);
  return QuoteIfContains(relative, u" ,");
}

TEditFileListDialog::TEditFileListDialog(QWidget* Parent, IUserPrompt* Prompt)
    : QDialog(Parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      ChooseFiles(OpenFileNames), FPrompt(Prompt) {
  if (FPrompt == nullptr) {
    FOwnPrompt = std::make_unique<TDialogPrompt>();
    FPrompt = FOwnPrompt.get();
  }
  setObjectName(QStringLiteral("EditFileListDialog"));
  setWindowTitle(DialogText("Edit items from list"));
  imlGlyphs =
      new TSvgIconList(24,
                       {QStringLiteral("ok"), QStringLiteral("cancel"), QStringLiteral("b-up"),
                        QStringLiteral("b-down"), QStringLiteral("list-add"), QStringLiteral("list-edit"),
                        QStringLiteral("list-rem"), QStringLiteral("list-delete")},
                       this);
  imlGlyphs->setObjectName(QStringLiteral("imlGlyphs"));
  LoadIconsFromZip(QStringLiteral("dialogs"), {imlGlyphs});

  lbDesc = new QLabel(this);
  lbDesc->setObjectName(QStringLiteral("lbDesc"));
  lbDesc->setTextFormat(Qt::PlainText);
  lbDesc->setWordWrap(true);
  lbxStringList = new QListWidget(this);
  lbxStringList->setObjectName(QStringLiteral("lbxStringList"));
  lbDesc->setBuddy(lbxStringList);
  auto makeButton = [this](QWidget* parent, const char* name, const char* caption, const char* hint,
                           int glyph) {
    return MakeGlyphButton(parent, QString::fromLatin1(name), DialogText(caption),
                           hint != nullptr ? DialogText(hint) : QString(), imlGlyphs, glyph);
  };
  btnAdd = makeButton(this, "btnAdd", "Add", nullptr, gAdd);
  btnEdit = makeButton(this, "btnEdit", "Edit", nullptr, gEdit);
  btnDelete = makeButton(this, "btnDelete", "Remove", nullptr, gRemove);
  gbxMove = new QGroupBox(DialogText("Move item"), this);
  gbxMove->setObjectName(QStringLiteral("gbxMove"));
  UpBtn = makeButton(gbxMove, "UpBtn", "", "Move file up", gUp);
  DownBtn = makeButton(gbxMove, "DownBtn", "", "Move file down", gDown);
  auto* move = new QHBoxLayout(gbxMove);
  move->addWidget(UpBtn);
  move->addWidget(DownBtn);
  BitBtn1 = makeButton(this, "BitBtn1", "Remove all", nullptr, gDelete);
  OKBtn = makeButton(this, "OKBtn", "OK", nullptr, gOk);
  OKBtn->setDefault(true);
  OKBtn->setAutoDefault(true);
  CancelBtn = makeButton(this, "CancelBtn", "Cancel", nullptr, gCancel);
  connect(btnAdd, &QPushButton::clicked, this, &TEditFileListDialog::AddClick);
  connect(btnEdit, &QPushButton::clicked, this, &TEditFileListDialog::EditClick);
  connect(btnDelete, &QPushButton::clicked, this, &TEditFileListDialog::DeleteClick);
  connect(BitBtn1, &QPushButton::clicked, this, &TEditFileListDialog::DelAllClick);
  connect(UpBtn, &QPushButton::clicked, this, [this] { Move(-1); });
  connect(DownBtn, &QPushButton::clicked, this, [this] { Move(1); });
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

  auto* right = new QVBoxLayout;
  for (QWidget* w :
       {static_cast<QWidget*>(btnAdd), static_cast<QWidget*>(btnEdit), static_cast<QWidget*>(btnDelete),
        static_cast<QWidget*>(gbxMove), static_cast<QWidget*>(BitBtn1)})
    right->addWidget(w);
  right->addStretch();
  right->addWidget(OKBtn);
  right->addWidget(CancelBtn);
  auto* left = new QVBoxLayout;
  left->addWidget(lbDesc);
  left->addWidget(lbxStringList, 1);
  auto* form = new QHBoxLayout(this);
  form->addLayout(left, 1);
  form->addLayout(right);
  InstallHintKey(this);
  resize(ScaleToFormPpi(326, this), ScaleToFormPpi(331, this));
}

void TEditFileListDialog::Prepare(const QPoint& APos, const QString& Titel, const QString& Desc,
                                  const QString& Prompt, const QString& Dir, const QString& Ext,
                                  const QStringList& SList, TEditOptions Options) {
  ensurePolished();
  if (!Titel.isEmpty()) setWindowTitle(Titel);
  FPath = Dir;
  FPromptText = Prompt;
  FExt = Ext;
  lbDesc->setText(Desc);
  lbxStringList->setAccessibleName(Desc.isEmpty() ? windowTitle() : Desc);
  lbxStringList->clear();
  lbxStringList->addItems(SList);
  btnAdd->setVisible((Options & eoAdd) != 0);
  btnEdit->setVisible((Options & eoEdit) != 0);
  btnDelete->setVisible((Options & eoDelete) != 0);
  // Emptying the list is a way of removing, so it goes with that option.
  BitBtn1->setVisible((Options & eoDelete) != 0);
  gbxMove->setVisible((Options & eoOrder) != 0);
  if (lbxStringList->count() > 0) lbxStringList->setCurrentRow(0);
  PlaceForm(this, APos, false);
  lbxStringList->setFocus();
}

QStringList TEditFileListDialog::Entries() const {
  return ListWidgetTexts(lbxStringList);
}

bool TEditFileListDialog::Execute(const QPoint& APos, const QString& Titel, const QString& Desc,
                                  const QString& Prompt, const QString& Dir, const QString& Ext,
                                  QStringList& SList, TEditOptions Options) {
  Prepare(APos, Titel, Desc, Prompt, Dir, Ext, SList, Options);
  if (exec() != QDialog::Accepted) return false;
  SList = Entries();
  return true;
}

QString TEditFileListDialog::StartDir() const {
  const QListWidgetItem* item = lbxStringList->currentItem();
  if (item != nullptr) {
    const QString path = EntryPath(item->text());
    if (IsAbsolutePath(path)) return ExtractParentDir(path);
  }
  return FPath;
}

void TEditFileListDialog::AddClick() {
  const QStringList files = ChooseFiles(this, DialogText("Add %s").replace(QStringLiteral("%s"), FPromptText),
                                        StartDir(), FExt, true);
  for (const QString& file : files)
    lbxStringList->addItem(FileListEntry(FPath, file));
  if (!files.isEmpty()) lbxStringList->setCurrentRow(lbxStringList->count() - 1);
}

void TEditFileListDialog::EditClick() {
  const int row = lbxStringList->currentRow();
  if (row < 0) return;
  const QStringList files = ChooseFiles(
      this, DialogText("Replace %s").replace(QStringLiteral("%s"), FPromptText), StartDir(), FExt, false);
  if (!files.isEmpty()) lbxStringList->item(row)->setText(FileListEntry(FPath, files.first()));
}

void TEditFileListDialog::DeleteClick() {
  const int row = lbxStringList->currentRow();
  if (row < 0) return;
  delete lbxStringList->takeItem(row);
  lbxStringList->setCurrentRow(std::min(row, lbxStringList->count() - 1));
}

void TEditFileListDialog::DelAllClick() {
  if (lbxStringList->count() == 0) return;
  if (FPrompt->Message({.Text = DialogText("Clear whole list") + QStringLiteral("?"),
                        .DlgType = mdtConfirm,
                        .DefaultButton = mbYes,
                        .Pos = ControlBottomLeft(BitBtn1, {-100, 10})}) == mrYes)
    lbxStringList->clear();
}

void TEditFileListDialog::Move(int Delta) {
  const int row = lbxStringList->currentRow();
  const int target = row + Delta;
  if (row < 0 || target < 0 || target >= lbxStringList->count()) return;
  QListWidgetItem* item = lbxStringList->takeItem(row);
  lbxStringList->insertItem(target, item);
  lbxStringList->setCurrentRow(target);
}

bool EditFileList(const QPoint& APos, const QString& Titel, const QString& Desc, const QString& Prompt,
                  const QString& Dir, const QString& Ext, QStringList& SList, TEditOptions Options) {
  TEditFileListDialog dialog(QApplication::activeWindow());
  return dialog.Execute(APos, Titel, Desc, Prompt, Dir, Ext, SList, Options);
}

} // namespace sv
