/*
 * Lets the user browse one folder tree in a modal dialog without leaving its root. Prepare checks
 * the folder and fixes RootName, and ShowFolder then points the view at a directory; opening an
 * entry and going up both end in ShowFolder too. The current folder is not stored but read back
 * from the view's root index. RootName must therefore be set before the first ShowFolder, which
 * compares against it to enable the up button.
 */
#include "mail-profile-backup/ShowFilesDlg.h"

#include "dialogs/FormUtils.h"
#include "dialogs/HintKey.h"
#include "dialogs/KtButtons.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/SvgIconList.h"
#include "foundation/FileErrors.h"
#include "foundation/PathUtils.h"
#include "platform/GetText.h"

#include <QBoxLayout>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QTreeView>

namespace sv {

TShowFilesDialog::TShowFilesDialog(QWidget* Parent, IUserPrompt* Prompt) : QDialog(Parent), FPrompt(Prompt) {
  setObjectName(QStringLiteral("ShowFilesDialog"));
  setWindowTitle(_("Dialog"));
  // Buttons pick their glyph by position in this list: 0 is "ok", 1 is "folder-up".
  imlGlyphs = new TSvgIconList(
      24, {QStringLiteral("ok"), QStringLiteral("folder-up"), QStringLiteral("close")}, this);
  imlGlyphs->setObjectName(QStringLiteral("imlGlyphs"));
  LoadDefaultIcons({imlGlyphs});

  pnTop = new QLabel(this);
  pnTop->setObjectName(QStringLiteral("pnTop"));
  pnTop->setFrameShape(QFrame::StyledPanel);
  pnTop->setMargin(ScaleToFormPpi(4, this));
  pnTop->setTextInteractionFlags(Qt::TextSelectableByMouse);
  pnTop->setAccessibleName(_("Directory:"));

  Model = new QFileSystemModel(this);
  Model->setObjectName(QStringLiteral("Model"));
  // Keeps the model from renaming or deleting files through the view.
  Model->setReadOnly(true);
  // Everything of the profile: its lock and hidden files too.
  Model->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  lvFiles = new QTreeView(this);
  lvFiles->setObjectName(QStringLiteral("lvFiles"));
  lvFiles->setAccessibleName(_("Files"));
  lvFiles->setModel(Model);
  lvFiles->setRootIsDecorated(false);
  // Folders don't unfold in place, so the tree works as a flat list and a folder is entered by
  // changing the root index.
  lvFiles->setItemsExpandable(false);
  lvFiles->setSortingEnabled(true);
  lvFiles->sortByColumn(0, Qt::AscendingOrder);
  lvFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // The name column takes the spare width instead of the last one; the others fit their contents.
  lvFiles->header()->setStretchLastSection(false);
  lvFiles->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  for (int column = 1; column < Model->columnCount(); ++column)
    lvFiles->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  connect(lvFiles, &QTreeView::activated, this, &TShowFilesDialog::OpenEntry);
  // The view sees Enter before the dialog does, so the key has to be caught on the view itself.
  lvFiles->installEventFilter(this);

  btnDirUp = MakeGlyphButton(this, QStringLiteral("btnDirUp"), _("One directory up"), {}, imlGlyphs, 1);
  OKBtn = MakeGlyphButton(this, QStringLiteral("OKBtn"), _("Close"), {}, imlGlyphs, 0);
  OKBtn->SetModalResult(mrOk);
  OKBtn->setAutoDefault(true);
  OKBtn->setDefault(true);
  connect(btnDirUp, &QPushButton::clicked, this, &TShowFilesDialog::btnDirUpClick);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnDirUp);
  buttons->addStretch();
  buttons->addWidget(OKBtn);
  auto* form = new QVBoxLayout(this);
  form->addWidget(pnTop);
  form->addWidget(lvFiles, 1);
  form->addLayout(buttons);
  setTabOrder(lvFiles, btnDirUp);
  setTabOrder(btnDirUp, OKBtn);
  InstallHintKey(this);
  resize(ScaleToFormPpi(560, this), ScaleToFormPpi(400, this));
}

QString TShowFilesDialog::CurrentDir() const {
  // The delimiter gives the path the same form as RootName, with which btnDirUpClick compares it.
  return AddPathDelimiter(Model->filePath(lvFiles->rootIndex()));
}

void TShowFilesDialog::ShowFolder(const QString& Folder) {
  const QString dir = QDir::cleanPath(Folder);
  // setRootPath makes the model load and watch the directory and returns its index, which the view
  // needs as its root.
  lvFiles->setRootIndex(Model->setRootPath(dir));
  pnTop->setText(dir);
  lvFiles->setToolTip(_("Directory:") + u' ' + dir);
  btnDirUp->setEnabled(!SamePath(dir, RootName));
  if (!btnDirUp->isEnabled() && btnDirUp->hasFocus()) lvFiles->setFocus();
}

bool TShowFilesDialog::Prepare(const QString& ATitle, const QString& Dir) {
  setWindowTitle(ATitle.isEmpty() ? _("Show files") : ATitle);
  // A path that names a file is refused too. This happens before RootName changes, so after a
  // failure the dialog still has its former root and folder, though the title is already the new
  // one.
  if (Dir.isEmpty() || !QFileInfo(Dir).isDir()) {
    TMessageRequest request;
    request.Text = SafeFormat(_("Directory not found:\r\n%s!"), {Dir});
    request.DlgType = mdtError;
    FPrompt ? FPrompt->Message(request) : ShowMessageDialog(request);
    return false;
  }
  // Cleaning resolves "." and ".." first: "/a/b/../c" becomes "/a/c/".
  RootName = AddPathDelimiter(QDir::cleanPath(Dir));
  ShowFolder(RootName);
  lvFiles->setFocus();
  return true;
}

void TShowFilesDialog::Show(const QString& ATitle, const QString& Dir) {
  if (!Prepare(ATitle, Dir)) return;
  PlaceForm(this, MainFormCenterPos, false);
  exec();
}

void TShowFilesDialog::OpenEntry(const QModelIndex& Index) {
  // Activating a file ends here, as the view only enters folders.
  if (!Index.isValid() || !Model->isDir(Index)) return;
  ShowFolder(Model->filePath(Index));
}

bool TShowFilesDialog::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == lvFiles && Event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(Event)->key();
    const QModelIndex current = lvFiles->currentIndex();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && current.isValid() && Model->isDir(current)) {
      OpenEntry(current);
      // Returning true consumes the key. Passed on, it could open the folder through the activated
      // signal and then also press the default button, closing the dialog. Enter on a file is not
      // held back.
      return true;
    }
  }
  return QDialog::eventFilter(Watched, Event);
}

void TShowFilesDialog::btnDirUpClick() {
  // With root "/p/" and current folder "/p/a/b/", this shows "/p/a". At the root, or in a folder
  // that is not below it, the root is shown instead; the disabled button alone would not cover a
  // direct call of this public method.
  const QString current = CurrentDir();
  // Never above the root: the view stays inside the folder it was opened on.
  if (!SamePath(current, RootName) && IsSubPath(RootName, current))
    ShowFolder(ExtractParentDir(current));
  else
    ShowFolder(RootName);
}

void ShowFiles(const QString& ATitle, const QString& Dir, IUserPrompt* Prompt, QWidget* Parent) {
  // The dialog lives only for this call, which returns once it is closed, so Prompt has to stay
  // valid just that long.
  TShowFilesDialog dialog(Parent, Prompt);
  dialog.Show(ATitle, Dir);
}

} // namespace sv
