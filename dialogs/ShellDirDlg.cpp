/*
 * Lets the user choose a folder from a tree, a typed path or a history of earlier choices, and
 * make or delete folders on the way. ChooseDirectory keeps one dialog for the program; a call runs
 * Prepare, the modal loop and then DropModels. The choice lives in two places, the tree's current
 * row and the text of the path box: ShellTreeViewChange copies the row into the text,
 * cbxSelectedDirChange moves the tree to a typed folder, and FSyncing keeps the two from chasing
 * each other. The text decides in the end: UpdateOk judges it, accept checks it again and Execute
 * returns it. LoadFromIni reads the settings once, and done writes them at each close.
 */
#include "dialogs/ShellDirDlg.h"

#include "dialogs/ComboHistory.h"
#include "dialogs/FileListModel.h"
#include "dialogs/FormUtils.h"
#include "dialogs/HintKey.h"
#include "dialogs/InputString.h"
#include "dialogs/KtButtons.h"
#include "dialogs/MenuUtils.h"
#include "dialogs/SelectDlg.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/SvgIconList.h"
#include "foundation/MemIniFile.h"
#include "foundation/NumberUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/WinShell.h"
#include "foundation/XlFileUtils.h"
#include "platform/DiskSpace.h"
#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/GetText.h"
#include "platform/Volumes.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <functional>
#include <utility>

namespace sv {

namespace {

// True when the folder and everything in it are gone (or the folder stays on purpose and is empty).
bool DeleteFolder(const QString& folder, bool removeSelf, TDeleteCounts& counts) {
  // Hidden and system entries must be listed too: on Unix the latter cover dangling links, sockets
  // and pipes, and one left behind would make the rmdir below fail.
  const QFileInfoList entries =
      QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  bool allGone = true;
  for (const QFileInfo& entry : entries) {
    // isDir follows links, so without the second test the recursion would enter a linked folder
    // and delete files outside this tree.
    if (entry.isDir() && !entry.isSymLink()) {
      if (!DeleteFolder(entry.filePath(), true, counts)) allGone = false;
    }
  }
  // Only a failed file of this very folder stops the rmdir below; after a failed subfolder it is
  // still tried and counted. If f in a/b cannot be removed, f counts one error, b is left alone,
  // and the rmdir of a fails as the second error. So Errors tells whether something stayed, not
  // how many files did.
  bool fileFailed = false;
  for (const QFileInfo& entry : entries) {
    if (entry.isDir() && !entry.isSymLink()) continue;
    // A link (also one to a folder, or a dangling one) is a name in this folder: only the name goes.
    if (QFile::remove(entry.filePath())) {
      ++counts.Files;
    } else {
      ++counts.Errors;
      fileFailed = true;
    }
  }
  if (fileFailed) return false;
  // Only the outermost call can ask to keep the folder; the recursion passes true for each
  // subfolder.
  if (!removeSelf) return allGone;
  if (QDir().rmdir(folder)) {
    ++counts.Dirs;
    return true;
  }
  ++counts.Errors;
  return false;
}

} // namespace

// Works on base itself when subDir is empty, and withBase then decides whether the emptied folder
// stays. A named subDir is removed together with its contents whatever withBase says. The counts
// are added to, not reset, so one object can sum up several calls.
void DeleteDirTree(const QString& base, const QString& subDir, bool withBase, TDeleteCounts& counts) {
  const QString folder = subDir.isEmpty() ? base : QDir(base).filePath(subDir);
  const QFileInfo info(folder);
  if (info.isSymLink()) {
    // The chosen folder is itself a link: remove the link, never what it points at.
    if (withBase || !subDir.isEmpty()) {
      if (QFile::remove(folder))
        ++counts.Files;
      else
        ++counts.Errors;
    }
    return;
  }
  // A missing folder or a plain file changes no count, so no errors alone does not prove that
  // something was deleted; the caller has to look at the disk as well.
  if (!info.isDir()) return;
  DeleteFolder(folder, withBase || !subDir.isEmpty(), counts);
}

namespace {

QString Tr(const char* text) {
  return _d(DialogsTextDomain, text);
}

// The pictures of both icon lists, in this order.
enum TShellIcon {
  // The values are positions in ShellIconNames, so a new icon needs its name at the same place
  // there.
  icComputer,
  icDesktop,
  icDocuments,
  icNet,
  icOk,
  icCancel,
  icFolderNew,
  icFolderUp,
  icFolderHome
};

const QStringList& ShellIconNames() {
  static const QStringList names{"computer", "desktop",    "documents", "net",        "ok",
                                 "cancel",   "folder-new", "folder-up", "folder-home"};
  return names;
}

// Design sizes at 96 dpi.
constexpr int kClientWidth = 801;
constexpr int kClientHeight = 444;
constexpr int kFileWidth = 390;
// The tree side gets what the file list leaves of the width: 801 - 390 = 411.
constexpr int kDirWidth = kClientWidth - kFileWidth;
// Serves both as the limit of the history and as the number of rows the drop-down shows, so a full
// history needs no scrolling.
constexpr int kHistoryLength = 15;
// A typed path moves the tree only after a pause in typing, not at every key.
constexpr int kTypingPause = 300;
// How long a new folder is selected again when the tree's model drops its node and adds it again.
constexpr qint64 kNewFolderWait = 5000;

// Works on the text alone, without asking the disk, so that two spellings of one folder can be
// compared as strings: "/home//a/../b/" becomes "/home/b". Links are not resolved.
QString CleanDir(const QString& dir) {
  return dir.isEmpty() ? dir : QDir::cleanPath(dir);
}

// The folder names an existing folder by an absolute path.
bool IsExistingFolder(const QString& dir) {
  // A relative path fails before the disk is asked, since its meaning would depend on the current
  // directory of the process.
  return IsAbsolutePath(dir) && os::EntryKind(dir, true) == os::TEntryKind::Folder;
}

// The delimiter keeps names that merely begin alike apart: "/mnt/a/x" lies below "/mnt/a", but
// "/mnt/ab" does not. This is a comparison of text, so both paths should be clean.
bool IsBelowOrAt(const QString& path, const QString& folder) {
  return path == folder || path.startsWith(AddPathDelimiter(folder));
}

// The QPointer turns null by itself when the dialog is destroyed, so neither FreeShellDirDialog
// nor ChooseDirectory can meet a dangling pointer.
struct TShellDirState {
  QPointer<TShellDirDialog> Dialog;
  QString IniName;
  QString Section;
};

// The program's one dialog and where it keeps its settings.
TShellDirState& ShellDirState() {
  static TShellDirState state;
  return state;
}

// The dialog lives until the program ends; it must go while the application still exists.
void FreeShellDirDialog() {
  delete ShellDirState().Dialog.data();
}

} // namespace

// Takes a snapshot: a share mounted later is missing from this object's NetworkMounts. The
// gvfsd-fuse mount is included by name because the shares a desktop session opens through GVfs
// appear below it.
TShellPlaces TShellPlaces::FromSystem(const TXdgDirs& dirs) {
  TShellPlaces places;
  places.DesktopFolder = GetDesktopFolder(dirs);
  places.DocumentsFolder = GetPersonalFolder(dirs);
  const TMountTable mounts;
  for (const TMountEntry& mount : mounts.Mounts())
    if (TMountTable::IsNetworkFileSystem(mount.FsType) || mount.FsType == QLatin1String("fuse.gvfsd-fuse"))
      places.NetworkMounts.append(mount.MountPoint);
  return places;
}

// Computer and Network both start at the root of the file system; what sets them apart is the
// filter that SetRoot switches on for the network.
QString TShellPlaces::RootFolder(TShellRoot root) const {
  switch (root) {
  case rfDesktop:
    return DesktopFolder;
  case rfPersonal:
    return DocumentsFolder;
  case rfMyComputer:
  case rfNetwork:
    break;
  }
  return FileSystemRoot;
}

bool TShellPlaces::OnNetwork(const QString& path) const {
  const QString clean = CleanDir(path);
  // A network mount at "/" is passed over, because otherwise every path would count as lying on
  // the network.
  return std::any_of(NetworkMounts.begin(), NetworkMounts.end(),
                     [&](const QString& mount) { return mount != u'/' && IsBelowOrAt(clean, mount); });
}

// Chooses the start in steps: the wanted folder, or the default one if none is given, or the
// desktop without a selection if both are empty. A folder that is named but does not exist leads
// to the documents, not to the default folder. The documents folder is not checked here, so the
// caller must cope with a path the tree cannot find.
TOpenTarget OpenDirectoryTarget(const QString& dir, const QString& defaultDir, const TShellPlaces& places) {
  const QString d = dir.isEmpty() ? defaultDir : dir;
  if (d.isEmpty()) return {rfDesktop, {}};
  if (IsExistingFolder(d)) return {places.OnNetwork(d) ? rfNetwork : rfMyComputer, CleanDir(d)};
  const QString documents = places.DocumentsFolder.isEmpty() ? QDir::currentPath() : places.DocumentsFolder;
  return {rfMyComputer, CleanDir(documents)};
}

// An empty result means that the folder can be chosen, and UpdateOk enables OK on just that. The
// tests run from the general to the particular, so each message can rely on the earlier ones: the
// last two are reached only with an absolute path.
QString FolderProblem(const QString& dir) {
  if (IsExistingFolder(dir)) return {};
  if (dir.trimmed().isEmpty()) return Tr("Choose a folder in the tree or type its path.");
  if (!IsAbsolutePath(dir)) return Tr("Type the whole path, beginning with \"/\".");
  // The nearest existing part tells a missing folder from an impossible one: for
  // "/home/a/notes.txt/x", where notes.txt is a file, no folder can ever be made below it, and the
  // message names that file.
  const QString nearest = os::NearestExistingPath(dir);
  if (os::EntryKind(nearest, true) != os::TEntryKind::Folder)
    return Tr("\"%1\" is a file, not a folder.").arg(nearest);
  return Tr("This folder does not exist yet.");
}

// More than one level may be missing; it is enough that the nearest existing part of the path is a
// folder.
bool CanCreateFolder(const QString& dir) {
  return !IsExistingFolder(dir) &&
         os::EntryKind(os::NearestExistingPath(dir), true) == os::TEntryKind::Folder;
}

// Empty for a path that is no folder and when the space cannot be read; the label then stays
// blank, and the choice itself is not affected.
QString VolumeHint(const QString& path) {
  if (!IsExistingFolder(path)) return {};
  qint64 freeBytes = 0;
  qint64 totalBytes = 0;
  if (os::DiskSpace(AddPathDelimiter(path), freeBytes, totalBytes) != 0) return {};
  return FormatSize(false, false, {}, freeBytes) + Tr(" free of ") + FormatSize(false, false, {}, totalBytes);
}

// An empty list lets nothing through, so the network root shows an empty tree when there are no
// network mounts.
void TShellFolderFilter::Restrict(const QStringList& folders) {
  FRestricted = true;
  FAllowed = folders;
  invalidateFilter();
}

void TShellFolderFilter::Unrestrict() {
  FRestricted = false;
  FAllowed.clear();
  invalidateFilter();
}

bool TShellFolderFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  if (!FRestricted) return true;
  const auto* model = qobject_cast<const QFileSystemModel*>(sourceModel());
  if (model == nullptr) return true;
  const QString path = model->filePath(model->index(sourceRow, 0, sourceParent));
  // The test runs both ways because a row is reachable only if its parents are shown. With
  // "/net/share" allowed, "/net" passes as the way there and "/net/share/x" as its content, while
  // "/net/other" is hidden.
  return std::any_of(FAllowed.begin(), FAllowed.end(), [&](const QString& folder) {
    return IsBelowOrAt(path, folder) || IsBelowOrAt(folder, path);
  });
}

// Builds the whole form in code; the Qt parents own the widgets, so there is no destructor work
// for them here. The dialog is left hidden, with its models made and the Computer root chosen.
TShellDirDialog::TShellDirDialog(QWidget* parent, TShellPlaces places)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      FPlaces(std::move(places)) {
  setObjectName(QStringLiteral("ShellDirDialog"));
  setWindowTitle(Tr("Select directory"));
  SVGImgLst24 = new TSvgIconList(24, ShellIconNames(), this);
  SVGImgLst24->setObjectName(QStringLiteral("SVGImgLst24"));
  SVGImgLst48 = new TSvgIconList(48, ShellIconNames(), this);
  SVGImgLst48->setObjectName(QStringLiteral("SVGImgLst48"));
  LoadIconsFromZip(QStringLiteral("dialogs"), {SVGImgLst24, SVGImgLst48});
  FDirList.SetMaxLen(kHistoryLength);
  // The wanted widths are kept apart from the splitter, because a hidden file list reports a width
  // of 0 and its last real width must survive until it is shown again.
  FDirWidth = ScaleToFormPpi(kDirWidth, this);
  FFileWidth = ScaleToFormPpi(kFileWidth, this);

  Splitter = new QSplitter(Qt::Horizontal, this);
  Splitter->setObjectName(QStringLiteral("Splitter"));
  Splitter->setChildrenCollapsible(false);
  PanelLeft = new QWidget(Splitter);
  PanelLeft->setObjectName(QStringLiteral("PanelLeft"));
  PanelRight = new QWidget(Splitter);
  PanelRight->setObjectName(QStringLiteral("PanelRight"));
  // A wider window widens the tree; the file list keeps its width.
  Splitter->setStretchFactor(0, 1);
  Splitter->setStretchFactor(1, 0);

  // The root buttons, one above the other on a strip of their own colour.
  panRoot = new QWidget(PanelLeft);
  panRoot->setObjectName(QStringLiteral("panRoot"));
  panRoot->setBackgroundRole(QPalette::AlternateBase);
  panRoot->setAutoFillBackground(true);
  auto* rootColumn = new QVBoxLayout(panRoot);
  rootColumn->setContentsMargins(1, 1, 1, 1);
  rootColumn->setSpacing(0);
  auto rootButton = [&](const char* name, const char* caption, TShellIcon icon, TShellRoot root) {
    auto* button = new TKtSpeedButton(panRoot);
    button->setObjectName(QLatin1String(name));
    button->SetCaption(Tr(caption));
    button->SetImages(SVGImgLst48);
    button->SetImageIndex(icon);
    button->SetGroupIndex(1);
    button->SetFlat(true);
    button->setFixedSize(ScaleToFormPpi(94, this), ScaleToFormPpi(81, this));
    // This inner function outlives the constructor, so it copies root; the outer one may capture
    // by reference only because it is called nowhere but here.
    connect(button, &TKtSpeedButton::Clicked, this, [this, root] {
      SetRoot(root);
      ShellTreeView->setFocus();
    });
    rootColumn->addWidget(button);
    return button;
  };
  spbDesktop = rootButton("spbDesktop", "Desktop", icDesktop, rfDesktop);
  spbMyFiles = rootButton("spbMyFiles", "Documents", icDocuments, rfPersonal);
  spbComputer = rootButton("spbComputer", "Computer", icComputer, rfMyComputer);
  spbNetwork = rootButton("spbNetwork", "Network", icNet, rfNetwork);
  rootColumn->addStretch();

  ShellTreeView = new QTreeView(PanelLeft);
  ShellTreeView->setObjectName(QStringLiteral("ShellTreeView"));
  ShellTreeView->setHeaderHidden(true);
  ShellTreeView->setUniformRowHeights(true);
  ShellTreeView->setContextMenuPolicy(Qt::CustomContextMenu);
  ShellTreeView->setToolTip(Tr("Directories"));
  ShellTreeView->setAccessibleName(ShellTreeView->toolTip());
  connect(ShellTreeView, &QWidget::customContextMenuRequested, this, &TShellDirDialog::ShowPopup);

  Panel1 = new QWidget(PanelLeft);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Label1 = new QLabel(Tr("Directory:"), Panel1);
  Label1->setObjectName(QStringLiteral("Label1"));
  cbxFiles = new QCheckBox(Tr("Show files"), Panel1);
  cbxFiles->setObjectName(QStringLiteral("cbxFiles"));
  auto toolButton = [&](const char* name, const char* hint, TShellIcon icon) {
    auto* button = new TKtSpeedButton(Panel1);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(Tr(hint));
    button->SetImages(SVGImgLst24);
    button->SetImageIndex(icon);
    button->SetFlat(true);
    button->setFixedSize(ScaleToFormPpi(31, this), ScaleToFormPpi(31, this));
    return button;
  };
  spbHome = toolButton("spbHome", "Go to default folder", icFolderHome);
  spbNew = toolButton("spbNew", "Create new folder", icFolderNew);
  spbUp = toolButton("spbUp", "One folder up", icFolderUp);
  connect(spbHome, &TKtSpeedButton::Clicked, this, &TShellDirDialog::GoHome);
  connect(spbNew, &TKtSpeedButton::Clicked, this, &TShellDirDialog::NewFolder);
  connect(spbUp, &TKtSpeedButton::Clicked, this, &TShellDirDialog::GoUp);
  cbxSelectedDir = new QComboBox(Panel1);
  cbxSelectedDir->setObjectName(QStringLiteral("cbxSelectedDir"));
  cbxSelectedDir->setEditable(true);
  // Without this, Enter would add any typed text to the list; the history is to grow only through
  // accept, with folders that exist.
  cbxSelectedDir->setInsertPolicy(QComboBox::NoInsert);
  cbxSelectedDir->setMaxVisibleItems(kHistoryLength);
  cbxSelectedDir->setToolTip(Tr("Directory"));
  cbxSelectedDir->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  Label1->setBuddy(cbxSelectedDir);
  laVolHint = new QLabel(Panel1);
  laVolHint->setObjectName(QStringLiteral("laVolHint"));
  // The hint can quote a path, and a name with angle brackets in it must not be taken for markup.
  laVolHint->setTextFormat(Qt::PlainText);
  // Beside the free space, or in its place: why OK is off, and the offer to make a typed folder.
  btbCreate = new TKtButton(Tr("C&reate"), Panel1);
  btbCreate->setObjectName(QStringLiteral("btbCreate"));
  btbCreate->setToolTip(Tr("Create this folder"));
  btbCreate->SetImages(SVGImgLst24);
  btbCreate->SetImageIndex(icFolderNew);
  btbCreate->SetLayout(blGlyphLeft);
  // An auto-default button becomes the default one while it has the focus; switched off, Enter
  // stays with OK.
  btbCreate->setAutoDefault(false);
  btbCreate->hide();
  connect(btbCreate, &QPushButton::clicked, this, &TShellDirDialog::CreateTypedFolder);
  btbOK = new TKtButton(Tr("OK"), Panel1);
  btbOK->setObjectName(QStringLiteral("btbOK"));
  btbCancel = new TKtButton(Tr("Cancel"), Panel1);
  btbCancel->setObjectName(QStringLiteral("btbCancel"));
  for (TKtButton* button : {btbOK, btbCancel}) {
    button->SetImages(SVGImgLst24);
    button->SetLayout(blGlyphLeft);
  }
  btbOK->SetImageIndex(icOk);
  btbOK->SetModalResult(mrOk);
  btbOK->setDefault(true);
  btbCancel->SetImageIndex(icCancel);
  btbCancel->SetModalResult(mrCancel);
  // The pointer names the slot of QDialog, but the call is virtual: a click runs this class's
  // accept, which may refuse to close. Cancel likewise ends in this class's done, which saves the
  // settings.
  connect(btbOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btbCancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* panelGrid = new QGridLayout(Panel1);
  panelGrid->setContentsMargins(0, 0, 0, 0);
  auto* topRow = new QHBoxLayout;
  topRow->addWidget(Label1);
  topRow->addStretch();
  topRow->addWidget(cbxFiles);
  topRow->addSpacing(ScaleToFormPpi(8, this));
  topRow->addWidget(spbHome);
  topRow->addWidget(spbNew);
  topRow->addWidget(spbUp);
  panelGrid->addLayout(topRow, 0, 0);
  panelGrid->addWidget(cbxSelectedDir, 1, 0);
  auto* bottomRow = new QHBoxLayout;
  bottomRow->addWidget(laVolHint, 1);
  bottomRow->addWidget(btbCreate);
  bottomRow->addWidget(btbOK);
  bottomRow->addWidget(btbCancel);
  panelGrid->addLayout(bottomRow, 2, 0);

  auto* treeRow = new QHBoxLayout;
  treeRow->setContentsMargins(0, 0, 0, 0);
  treeRow->addWidget(panRoot);
  treeRow->addWidget(ShellTreeView, 1);
  auto* leftColumn = new QVBoxLayout(PanelLeft);
  leftColumn->setContentsMargins(0, 0, 0, 0);
  leftColumn->addLayout(treeRow, 1);
  leftColumn->addWidget(Panel1);

  ShellListView = new QTreeView(PanelRight);
  ShellListView->setObjectName(QStringLiteral("ShellListView"));
  ShellListView->setRootIsDecorated(false);
  ShellListView->setItemsExpandable(false);
  ShellListView->setUniformRowHeights(true);
  ShellListView->setSortingEnabled(true);
  ShellListView->sortByColumn(0, Qt::AscendingOrder);
  // The edit key or a click on the selected file starts renaming; this works together with
  // setReadOnly(false) on the list model in MakeModels.
  ShellListView->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  ShellListView->setToolTip(Tr("Files"));
  ShellListView->setAccessibleName(ShellListView->toolTip());
  auto* rightColumn = new QVBoxLayout(PanelRight);
  rightColumn->setContentsMargins(0, 0, 0, 0);
  rightColumn->addWidget(ShellListView);
  connect(Splitter, &QSplitter::splitterMoved, this, [this] {
    const QList<int> sizes = Splitter->sizes();
    FDirWidth = sizes.value(0);
    // A hidden panel has size 0 in the splitter, and storing that would lose the width to restore.
    if (PanelRight->isVisible()) FFileWidth = sizes.value(1);
    UpdateColumns();
  });

  PopupMenu = new QMenu(this);
  PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
  itmNew = PopupMenu->addAction(Tr("Create folder"), this, &TShellDirDialog::NewFolder);
  itmNew->setObjectName(QStringLiteral("itmNew"));
  itmDelete = PopupMenu->addAction(Tr("Delete folder"), this, &TShellDirDialog::DeleteFolder);
  itmDelete->setObjectName(QStringLiteral("itmDelete"));
  PopupMenu->addSeparator();
  itmUpdate = PopupMenu->addAction(Tr("Update"), this, &TShellDirDialog::Refresh);
  itmUpdate->setObjectName(QStringLiteral("itmUpdate"));
  // Needs no handler: choosing any entry closes the menu, and this one does nothing else.
  itmCancel = PopupMenu->addAction(Tr("Cancel"));
  itmCancel->setObjectName(QStringLiteral("itmCancel"));
  SetMenuOwnerDraw(*PopupMenu, {});

  auto* form = new QHBoxLayout(this);
  form->addWidget(Splitter);

  FTypeTimer = new QTimer(this);
  FTypeTimer->setSingleShot(true);
  FTypeTimer->setInterval(kTypingPause);
  connect(FTypeTimer, &QTimer::timeout, this, &TShellDirDialog::cbxSelectedDirChange);
  // textEdited comes only from the user's typing, not from setEditText, so the paths the tree
  // writes into the box do not start the timer.
  connect(cbxSelectedDir->lineEdit(), &QLineEdit::textEdited, this, [this] {
    // OK follows every key; the hint and the offer to create the folder wait for a pause in typing.
    btbOK->setEnabled(IsExistingFolder(cbxSelectedDir->currentText()));
    FTypeTimer->start();
  });
  // activated comes only when the user picks an entry, so refilling the list in code does not move
  // the tree. A pick is complete at once and needs no pause.
  connect(cbxSelectedDir, &QComboBox::activated, this, [this](int index) {
    if (index >= 0) OpenDirectory(cbxSelectedDir->itemText(index));
  });
  connect(cbxFiles, &QCheckBox::toggled, this, &TShellDirDialog::ShowFileList);

  // Keys of the whole form; a key the focused control uses itself (Ctrl+C in the path) stays with it.
  auto bindKey = [this](const QKeySequence& key, const std::function<void()>& action) {
    connect(new QShortcut(key, this), &QShortcut::activated, this, action);
  };
  auto pressRoot = [](TKtSpeedButton* button) {
    return [button] {
      button->SetDown(true);
      button->Click();
    };
  };
  bindKey(QKeySequence(Qt::Key_F5), [this] { Refresh(); });
  bindKey(QKeySequence(Qt::CTRL | Qt::Key_C), pressRoot(spbComputer));
  bindKey(QKeySequence(Qt::CTRL | Qt::Key_D), pressRoot(spbMyFiles));
  bindKey(QKeySequence(Qt::CTRL | Qt::Key_T), pressRoot(spbDesktop));
  bindKey(QKeySequence(Qt::CTRL | Qt::Key_W), pressRoot(spbNetwork));
  bindKey(QKeySequence(Qt::CTRL | Qt::Key_H), [this] { spbHome->Click(); });
  bindKey(QKeySequence(Qt::CTRL | Qt::Key_N), [this] { spbNew->Click(); });
  bindKey(QKeySequence(Qt::CTRL | Qt::Key_U), [this] { spbUp->Click(); });
  InstallHintKey(this);

  setTabOrder(ShellTreeView, cbxFiles);
  setTabOrder(cbxFiles, cbxSelectedDir);
  setTabOrder(cbxSelectedDir, btbCreate);
  setTabOrder(btbCreate, btbOK);
  setTabOrder(btbOK, btbCancel);
  setTabOrder(btbCancel, ShellListView);

  Splitter->setSizes({FDirWidth, FFileWidth});
  resize(ScaleToFormPpi(kClientWidth, this), ScaleToFormPpi(kClientHeight, this));
  PlaceForm(this, ScreenCenterPos, false);
  // SetRoot uses the tree filter without a test for null, so the models must exist first, and both
  // steps need the views and root buttons made above.
  MakeModels();
  SetRoot(rfMyComputer);
}

// Does nothing while the models exist, so Prepare can call it each time: the constructor has
// already made them for the first run, and DropModels removes them after every run. FTreeModel
// stands for all three.
void TShellDirDialog::MakeModels() {
  if (FTreeModel != nullptr) return;
  FTreeModel = new QFileSystemModel(this);
  FTreeModel->setObjectName(QStringLiteral("TreeModel"));
  FTreeModel->setReadOnly(true);
  FTreeModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
  FTreeModel->setRootPath(FPlaces.FileSystemRoot);
  FTreeFilter = new TShellFolderFilter(this);
  FTreeFilter->setSourceModel(FTreeModel);
  FTreeFilter->setSortCaseSensitivity(Qt::CaseInsensitive);
  FTreeFilter->setSortLocaleAware(true);
  // A sort filter model keeps the order of its source until sort is called once; from then on it
  // also places new folders in order.
  FTreeFilter->sort(0, Qt::AscendingOrder);
  SetViewModel(ShellTreeView, FTreeFilter);
  // Has to follow SetViewModel, since it is the model that gives the view its columns, and has to
  // be repeated for each new model.
  for (int column = 1; column < FTreeModel->columnCount(); ++column)
    ShellTreeView->hideColumn(column);
  // The selection model is replaced together with the model, so this connection belongs here and
  // not in the constructor.
  connect(ShellTreeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &TShellDirDialog::ShellTreeViewChange);
  // The model reads folders in the background and may drop a node it has just made for a new folder, only to
  // add it again when it sees the folder: the chosen path stays meanwhile, and the node is selected again.
  // (The source model tells of a removal before the view's selection moves away from the node.)
  connect(FTreeModel, &QAbstractItemModel::rowsAboutToBeRemoved, this,
          [this](const QModelIndex& parent, int first, int last) {
            // The signal speaks in rows of the source model, hence the mapping. The loop climbs
            // from the current node to the top, because the node also vanishes with any of its
            // parents: if "/a/b" is removed while "/a/b/c" is current, b matches on the second
            // step.
            const QModelIndex current = FTreeFilter->mapToSource(ShellTreeView->currentIndex());
            for (QModelIndex node = current; node.isValid(); node = node.parent())
              if (node.parent() == parent && node.row() >= first && node.row() <= last) FRemoving = true;
          });
  // The selection moves away between the two signals; from here on ShellTreeViewChange reacts
  // again.
  connect(FTreeFilter, &QAbstractItemModel::rowsRemoved, this, [this] { FRemoving = false; });
  connect(FTreeFilter, &QAbstractItemModel::rowsInserted, this, [this] {
    if (FNewFolder.isEmpty() || CurrentPath() == FNewFolder) return;
    // Once the wait is over the folder is forgotten, so that some unrelated insertion much later
    // does not pull the selection back to it.
    if (!FNewFolderTimer.isValid() || FNewFolderTimer.hasExpired(kNewFolderWait)) {
      FNewFolder.clear();
      return;
    }
    // The models are still passing on the insertion at this point, so the selection waits for the
    // event loop and asks again whether it is still needed.
    QTimer::singleShot(0, this, [this] {
      if (!FNewFolder.isEmpty() && CurrentPath() != FNewFolder) SelectPath(FNewFolder);
    });
  });

  FListModel = new TFileListModel(this);
  FListModel->setObjectName(QStringLiteral("ListModel"));
  FListModel->setFilter(QDir::Files | QDir::NoDotAndDotDot);
  FListModel->setReadOnly(false);
  SetViewModel(ShellListView, FListModel);
}

// The views let go of the models before these are deleted. Each pointer is null before its object
// dies, so CurrentPath and TreeIndexOf answer with nothing afterwards, and MakeModels knows that
// it has to build again.
void TShellDirDialog::DropModels() {
  if (FTreeModel == nullptr) return;
  SetViewModel(ShellTreeView, nullptr);
  SetViewModel(ShellListView, nullptr);
  // The filter goes before the model it reads.
  delete std::exchange(FTreeFilter, nullptr);
  delete std::exchange(FTreeModel, nullptr);
  delete std::exchange(FListModel, nullptr);
}

void TShellDirDialog::SetViewModel(QTreeView* View, QAbstractItemModel* Model) {
  // The view makes a selection model for each model it is given and leaves the old one to its owner.
  const QItemSelectionModel* const old = View->selectionModel();
  View->setModel(Model);
  // Given the model it already has, a view keeps its selection model, and that one must not be
  // deleted.
  if (old != View->selectionModel()) delete old;
}

// Gives an index of the filter, which is what the view works with. It is invalid for an empty
// path, without models, for a path the model does not find and for one the filter hides.
QModelIndex TShellDirDialog::TreeIndexOf(const QString& path) const {
  if (path.isEmpty() || FTreeModel == nullptr) return {};
  return FTreeFilter->mapFromSource(FTreeModel->index(CleanDir(path)));
}

// Empty when no row is current and also after DropModels; callers take an empty path as nothing
// selected.
QString TShellDirDialog::CurrentPath() const {
  const QModelIndex index = ShellTreeView->currentIndex();
  if (!index.isValid() || FTreeModel == nullptr) return {};
  return FTreeModel->filePath(FTreeFilter->mapToSource(index));
}

// Needs the models. The filter is set before the root index is looked up, because a change of the
// filter can make that index invalid. Nothing is selected afterwards, so a caller that wants a
// folder shown calls SelectPath next.
void TShellDirDialog::SetRoot(TShellRoot root) {
  FRoot = root;
  if (root == rfNetwork)
    FTreeFilter->Restrict(FPlaces.NetworkMounts);
  else
    FTreeFilter->Unrestrict();
  const QString folder = FPlaces.RootFolder(root);
  // An empty or unknown folder gives an invalid index, and the view then shows the model from its
  // very top.
  ShellTreeView->setRootIndex(TreeIndexOf(folder));
  ShellTreeView->setCurrentIndex({});
  // Indexed by the value of TShellRoot, so the order here must be the order of that enumeration.
  TKtSpeedButton* buttons[] = {spbDesktop, spbMyFiles, spbComputer, spbNetwork};
  buttons[root]->SetDown(true);
}

// Makes the folder current and opens it, changing the root if it lies outside the one shown. False
// means that the tree has no row for it. While the network filter is on, a path outside the mounts
// has no index at all and fails at once; OpenDirectory, GoUp and GoHome therefore set the root
// first.
bool TShellDirDialog::SelectPath(const QString& path) {
  QModelIndex index = TreeIndexOf(path);
  if (!index.isValid()) return false;
  const QModelIndex root = ShellTreeView->rootIndex();
  bool underRoot = !root.isValid();
  // The climb begins at the parent, so the root folder does not count as lying below itself: the
  // view shows no row for it that could be selected.
  for (QModelIndex above = index.parent(); above.isValid() && !underRoot; above = above.parent())
    underRoot = above == root;
  if (!underRoot) {
    SetRoot(FPlaces.OnNetwork(path) ? rfNetwork : rfMyComputer);
    // SetRoot may have changed the filter, so the index from before is looked up anew. For "/" the
    // result is the root itself, which has no row, and the answer is false.
    index = TreeIndexOf(path);
    if (!index.isValid() || index == ShellTreeView->rootIndex()) return false;
  }
  ShellTreeView->setCurrentIndex(index);
  ShellTreeView->expand(index);
  ShellTreeView->scrollTo(index);
  return true;
}

// FDefaultDir must be set before, as it stands in for an empty ADir. If the folder is not found in
// the tree, the root stays without a selection.
void TShellDirDialog::OpenDirectory(const QString& ADir) {
  const TOpenTarget target = OpenDirectoryTarget(ADir, FDefaultDir, FPlaces);
  SetRoot(target.Root);
  if (!target.Path.isEmpty()) SelectPath(target.Path);
}

void TShellDirDialog::ShellTreeViewChange() {
  // The node is only dropping out of the model for now; reacting would show another folder's path
  // in place of the chosen one.
  if (FRemoving) return;
  const QString path = CurrentPath();
  // With the list hidden its folder is not read at all; ShowFileList catches up when the list
  // appears.
  if (PanelRight->isVisible() && !path.isEmpty()) ShellListView->setRootIndex(FListModel->setRootPath(path));
  if (path.isEmpty()) {
    laVolHint->clear();
    // The text is left alone when nothing is selected. While the tree follows typing,
    // cbxSelectedDirChange calls UpdateOk itself once the move is finished.
    if (!FSyncing) UpdateOk();
    return;
  }
  if (!FSyncing) {
    // A folder that is a link stands for the folder it leads to.
    const QFileInfo info(path);
    cbxSelectedDir->setEditText(info.isSymLink() ? info.canonicalFilePath() : path);
  }
  UpdateOk();
}

// Runs when the pause in typing is over, and directly from accept if the user confirms before
// that; hence the stop.
void TShellDirDialog::cbxSelectedDirChange() {
  FTypeTimer->stop();
  const QString text = cbxSelectedDir->currentText();
  // A path being typed is followed by the tree once it names a folder; until then the tree stays.
  if (IsExistingFolder(text) && CleanDir(text) != CurrentPath()) {
    // Moving the tree would write its path into the box the user is typing in: "/home/a/" would
    // turn into "/home/a", and the next key b would give "/home/ab" instead of "/home/a/b".
    FSyncing = true;
    OpenDirectory(text);
    FSyncing = false;
  }
  UpdateOk();
}

// Brings OK, the hint and the Create button in line with the text of the box, not with the tree,
// so it has to run after each change of either the text or the disk.
void TShellDirDialog::UpdateOk() {
  const QString text = cbxSelectedDir->currentText();
  const QString problem = FolderProblem(text);
  btbOK->setEnabled(problem.isEmpty());
  // The free space of the chosen folder's volume, or why it cannot be chosen.
  laVolHint->setText(problem.isEmpty() ? VolumeHint(text) : problem);
  btbCreate->setVisible(FAllowNew && CanCreateFolder(text));
}

// Changes the width of the window along with the list, so the tree keeps its own: the full width
// is tree + splitter handle + list + the margins of the layout.
void TShellDirDialog::ShowFileList(bool AShow) {
  const QMargins margins = layout()->contentsMargins();
  const int frame = margins.left() + margins.right();
  if (AShow) {
    PanelRight->show();
    Splitter->setSizes({FDirWidth, FFileWidth});
    resize(FDirWidth + Splitter->handleWidth() + FFileWidth + frame, height());
    const QString path = CurrentPath();
    if (!path.isEmpty()) ShellListView->setRootIndex(FListModel->setRootPath(path));
    // The text is overwritten from the tree below, so a folder that was typed but not yet followed
    // is selected first.
    if (IsExistingFolder(cbxSelectedDir->currentText())) SelectPath(cbxSelectedDir->currentText());
  } else {
    // Prepare calls this while the dialog is not on the screen; the width read from the settings
    // is then kept.
    if (PanelRight->isVisible()) FFileWidth = Splitter->sizes().value(1);
    PanelRight->hide();
    resize(FDirWidth + frame, height());
  }
  cbxSelectedDir->setEditText(CurrentPath());
  UpdateOk();
  UpdateColumns();
}

void TShellDirDialog::UpdateColumns() {
  if (!isVisible() || !cbxFiles->isChecked() || !PanelRight->isVisible()) return;
  // Column widths are counted in letters; the lower limit of 1 prevents a division by zero.
  const int x = std::max(1, ShellListView->fontMetrics().horizontalAdvance(QLatin1Char('X')));
  const int chars = ShellListView->viewport()->width() / x;
  // The name column takes what the others leave: 12 + 15 + 17 = 44, and 4 more stay free. With a
  // view of 700 pixels and letters of 10, chars is 70 and the name gets 22, or 220 pixels; in a
  // narrow view it never falls below 10 letters.
  const int widths[] = {std::max(10, chars - 48), 12, 15, 17};
  for (int column = 0; column < 4; ++column)
    ShellListView->setColumnWidth(column, widths[column] * x);
}

void TShellDirDialog::FillComboItems() {
  // Clearing and refilling an editable combo box also changes its text, so the text is saved here
  // and put back afterwards.
  const QString text = cbxSelectedDir->currentText();
  cbxSelectedDir->clear();
  cbxSelectedDir->addItems(FDirList.Strings());
  cbxSelectedDir->setEditText(text);
  SetComboSimple(cbxSelectedDir, FDirList.Count() == 0);
}

void TShellDirDialog::AddDirHistory(const QString& Dir) {
  if (Dir.isEmpty()) return;
  FDirList.AddString(Dir);
  FillComboItems();
}

void TShellDirDialog::RemoveDirHistory(const QString& Dir) {
  FDirList.RemString(Dir);
  FillComboItems();
  // Setting the index in code does not emit activated, so the tree stays where it is.
  if (cbxSelectedDir->count() > 0) cbxSelectedDir->setCurrentIndex(0);
}

// Without a selection this only shows the Computer root. Under Documents it changes to the whole
// file system from any depth, under Desktop and Network only from the top row; elsewhere it
// selects the parent. A top row under Computer stays selected, since nothing is shown above it.
void TShellDirDialog::GoUp() {
  const QModelIndex current = ShellTreeView->currentIndex();
  const QString path = CurrentPath();
  if (!current.isValid()) {
    SetRoot(rfMyComputer);
  } else if (FRoot == rfPersonal ||
             (FRoot != rfMyComputer && current.parent() == ShellTreeView->rootIndex())) {
    // Above the top of the documents, desktop or network folders lies the whole file system.
    const QString parent = ExtractParentDir(path);
    SetRoot(rfMyComputer);
    // The parent may be "/", which has no row of its own: from "/net" in the network tree the
    // result is "/net" again, now under Computer.
    if (!SelectPath(parent)) SelectPath(path);
  } else if (current.parent() != ShellTreeView->rootIndex()) {
    SelectPath(ExtractParentDir(path));
  }
  if (ShellTreeView->currentIndex().isValid()) ShellTreeView->scrollTo(ShellTreeView->currentIndex());
  ShellTreeView->setFocus();
}

// A default folder that is gone is reported and also taken out of the history, so that it is not
// offered again.
void TShellDirDialog::GoHome() {
  if (!IsExistingFolder(FDefaultDir)) {
    ErrorDialog(Tr("Directory not found:\r\n%1!").arg(FDefaultDir));
    RemoveDirHistory(FDefaultDir);
  } else {
    SetRoot(FPlaces.OnNetwork(FDefaultDir) ? rfNetwork : rfMyComputer);
    SelectPath(FDefaultDir);
  }
  ShellTreeView->setFocus();
}

void TShellDirDialog::NewFolder() {
  QString base = CurrentPath();
  if (base.isEmpty()) base = FPlaces.RootFolder(FRoot);
  QString name;
  TInputStringDialog input(this);
  if (input.Execute(ControlTopLeft(ShellTreeView, QPoint(20, 20)), base, Tr("New subdirectory:"), name) &&
      !name.trimmed().isEmpty()) {
    // The path is cleaned because it is later compared as text with CurrentPath, when the model
    // adds the new folder.
    MakeAndSelect(QDir::cleanPath(JoinPath(base, name.trimmed())));
  }
  ShellTreeView->setFocus();
}

void TShellDirDialog::CreateTypedFolder() {
  FTypeTimer->stop();
  const QString folder = CleanDir(cbxSelectedDir->currentText());
  // Asked again because the button follows the text only after the pause in typing and may still
  // belong to an earlier text.
  if (!FAllowNew || !CanCreateFolder(folder)) return;
  if (MakeAndSelect(folder)) btbOK->setFocus();
}

// Used for both ways of making a folder; expects a clean path. On failure the message has been
// shown and the selection is unchanged.
bool TShellDirDialog::MakeAndSelect(const QString& folder) {
  if (!ForceDirectoriesXL(folder)) {
    ErrorDialog(Tr("Could not create directory:\r\n%1!").arg(folder));
    return false;
  }
  SetRoot(FPlaces.OnNetwork(folder) ? rfNetwork : rfMyComputer);
  SelectPath(folder);
  // Set even if the tree has no node for the folder yet, because the text is what Execute returns.
  cbxSelectedDir->setEditText(folder);
  // From here on the rowsInserted handler in MakeModels selects the folder again, for at most 5000
  // ms.
  FNewFolder = folder;
  FNewFolderTimer.start();
  UpdateOk();
  return true;
}

// Governs the Create button and CreateTypedFolder; NewFolder does not ask for it.
void TShellDirDialog::SetAllowNew(bool AllowNew) {
  FAllowNew = AllowNew;
  UpdateOk();
}

void TShellDirDialog::DeleteFolder() {
  const QString folder = CurrentPath();
  if (folder.isEmpty()) return;
  // The trash is the button with the focus: a slip of Enter can be undone.
  const int choice = ShowSelectDialog(Tr("Delete directory"), Tr("Delete \"%1\"").arg(folder), mtConfirmation,
                                      fsBold, {Tr("Definitely"), Tr("To the trash")}, {}, 0, 1);
  if (choice < 0) return;
  // Moves the selection, the file list and the path text to the level above, where there is one,
  // before the folder disappears; its path was saved for the steps below.
  GoUp();
  bool deleted = false;
  // The low byte holds the number of the chosen button: 0 deletes for good, 1 moves to the trash.
  if ((choice & 0xFF) == 1) {
    deleted = ShellDeleteItem(0, folder, true, false) >= 0;
    if (deleted) InfoDialog(Tr("%1 moved to the trash!").arg(folder));
  } else {
    TDeleteCounts counts;
    DeleteDirTree(folder, {}, true, counts);
    // Checks the disk as well as the counts. exists follows links and reports false for a dangling
    // one, so a link left behind needs the second question.
    deleted = counts.Errors == 0 && !QFileInfo(folder).exists() && !QFileInfo(folder).isSymLink();
    if (deleted) InfoDialog(Tr("%1 directories with %2 files deleted!").arg(counts.Dirs).arg(counts.Files));
  }
  if (!deleted) ErrorDialog(Tr("Error deleting directory:\r\n%1!").arg(folder));
  Refresh();
}

void TShellDirDialog::Refresh() {
  // The models follow the file system by themselves; what is left is to show the selection again.
  const QModelIndex current = ShellTreeView->currentIndex();
  if (current.isValid()) ShellTreeView->scrollTo(current);
  UpdateOk();
}

void TShellDirDialog::ShowPopup(const QPoint& pos) {
  const QModelIndex index = ShellTreeView->indexAt(pos);
  // The row under the mouse becomes current first, because the commands of the menu act on the
  // current folder. A click beside the rows keeps the selection.
  if (index.isValid()) ShellTreeView->setCurrentIndex(index);
  Refresh();
  itmDelete->setEnabled(ShellTreeView->currentIndex().isValid());
  PopupMenu->popup(ShellTreeView->viewport()->mapToGlobal(pos));
}

// Remembers the file and section even if the file does not exist yet, so that SaveToIni can create
// it at the first close.
void TShellDirDialog::LoadFromIni(const QString& IniName, const QString& Section) {
  FIniName = IniName;
  FIniSection = Section;
  if (Section.isEmpty() || !QFileInfo::exists(IniName)) return;
  try {
    const TMemIniFile ini(IniName);
    FDirList.LoadFromIni(ini, Section);
    const int top = ini.ReadInteger(Section, QStringLiteral("Top"), 0);
    const int left = ini.ReadInteger(Section, QStringLiteral("Left"), x());
    // The lower limit of 100 keeps a damaged or tiny value from making a panel too narrow to use.
    FDirWidth = std::max(100, ini.ReadInteger(Section, QStringLiteral("DirWidth"), FDirWidth));
    FFileWidth = std::max(100, ini.ReadInteger(Section, QStringLiteral("FileWidth"), FFileWidth));
    // A toggled signal would run ShowFileList now and resize a dialog that is not set up; Prepare
    // does it later with the caller's wishes.
    const QSignalBlocker quiet(cbxFiles);
    cbxFiles->setChecked(ini.ReadBool(Section, QStringLiteral("Fileview"), false));
    Splitter->setSizes({FDirWidth, FFileWidth});
    // A missing Top is read as 0 and stands for no saved place: the dialog is centred on its owner
    // or the main window, or on the screen if there is neither.
    if (top == 0) {
      QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : MainForm();
      if (owner != nullptr)
        move(owner->frameGeometry().center() -
             QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
      else
        PlaceForm(this, ScreenCenterPos, false);
    } else {
      move(left, top);
    }
  } catch (const std::exception&) {
    // Settings that cannot be read leave the dialog as it was made.
  }
  FillComboItems();
}

// Without a file or section there is nothing to save, which counts as success; false means that
// writing failed.
bool TShellDirDialog::SaveToIni() const {
  if (FIniName.isEmpty() || FIniSection.isEmpty()) return true;
  try {
    TMemIniFile ini(FIniName);
    // The section is written afresh so that no entries of a formerly longer history remain.
    // Whatever LoadFromIni reads must therefore be written here too.
    ini.EraseSection(FIniSection);
    FDirList.SaveToIni(ini, FIniSection, false);
    ini.WriteInteger(FIniSection, QStringLiteral("Top"), y());
    ini.WriteInteger(FIniSection, QStringLiteral("Left"), x());
    ini.WriteInteger(FIniSection, QStringLiteral("DirWidth"), FDirWidth);
    ini.WriteInteger(FIniSection, QStringLiteral("FileWidth"), FFileWidth);
    ini.WriteBool(FIniSection, QStringLiteral("Fileview"), cbxFiles->isChecked());
    ini.UpdateFile();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TShellDirDialog::ResetPosition() {
  move(50, 50);
}

// Sets up the reused dialog for one call. The order matters: the models before their filters, and
// FDefaultDir before OpenDirectory, which falls back on it. An empty title leaves the one from the
// call before.
void TShellDirDialog::Prepare(const QString& ATitle, bool Hidden, bool FileView, bool ZipAsFiles,
                              const QString& HomeDir, const QString& Dir) {
  Q_UNUSED(ZipAsFiles); // archives are files of the list: the tree shows real folders only
  if (!ATitle.isEmpty()) setWindowTitle(ATitle);
  MakeModels();
  FDefaultDir = CleanDir(HomeDir);
  const QDir::Filters hidden = Hidden ? QDir::Hidden | QDir::System : QDir::Filters();
  FTreeModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | hidden);
  FListModel->setFilter(QDir::Files | QDir::NoDotAndDotDot | hidden);
  OpenDirectory(Dir);
  // If no folder could be selected, this empties the box, which may still hold the path of the
  // previous call.
  cbxSelectedDir->setEditText(CurrentPath());
  FFileView = FileView;
  cbxFiles->setVisible(FileView);
  // The list appears only if the caller allows it and the user's saved check mark asks for it.
  ShowFileList(FileView && cbxFiles->isChecked());
  spbHome->setVisible(!FDefaultDir.isEmpty());
  spbHome->setToolTip(Tr("Default: ") + FDefaultDir);
  FillComboItems();
}

// Dir gives the start and takes the result; on Cancel it is left as it was.
bool TShellDirDialog::Execute(const QString& ATitle, bool Hidden, bool FileView, bool ZipAsFiles,
                              const QString& HomeDir, QString& Dir) {
  Prepare(ATitle, Hidden, FileView, ZipAsFiles, HomeDir, Dir);
  const bool chosen = exec() == QDialog::Accepted;
  // A closed chooser watches no folder: the models that follow the file system go until the next call.
  DropModels();
  if (!chosen) return false;
  // The box does not depend on the models and can still be read. Cleaning first gives exactly one
  // delimiter at the end, whether "/home/a" or "/home/a/" was typed.
  Dir = AddPathDelimiter(CleanDir(cbxSelectedDir->currentText()));
  return true;
}

void TShellDirDialog::accept() {
  // Enter can come within the pause after the last key; the tree then catches up first.
  if (FTypeTimer->isActive()) cbxSelectedDirChange();
  // The folder may have vanished since the last check, so the disk is asked again; if OK goes off,
  // the dialog stays open with the reason in the hint.
  UpdateOk();
  if (!btbOK->isEnabled()) return;
  // Must come before QDialog::accept, which leads to done, where the history is saved.
  AddDirHistory(CleanDir(cbxSelectedDir->currentText()));
  QDialog::accept();
}

// OK and Cancel both end here, so the layout is kept in either case. The widths are read before
// QDialog::done hides the window, since hidden panels would report 0.
void TShellDirDialog::done(int r) {
  FTypeTimer->stop();
  if (PanelRight->isVisible()) {
    const QList<int> sizes = Splitter->sizes();
    FDirWidth = sizes.value(0);
    FFileWidth = sizes.value(1);
  } else if (isVisible()) {
    FDirWidth = PanelLeft->width();
  }
  SaveToIni(); // a settings file that cannot be written must not keep the dialog open
  QDialog::done(r);
}

void TShellDirDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FitFormToMonitor(this);
  // The text may name a folder the tree is not on, for instance because the selection failed
  // earlier; it is tried once more now.
  if (IsExistingFolder(cbxSelectedDir->currentText()) &&
      CleanDir(cbxSelectedDir->currentText()) != CurrentPath())
    SelectPath(cbxSelectedDir->currentText());
  // Waits for the event loop, so that the layout of the shown window is settled: scrolling and the
  // column widths depend on its final size.
  QTimer::singleShot(0, this, [this] {
    if (ShellTreeView->currentIndex().isValid()) ShellTreeView->scrollTo(ShellTreeView->currentIndex());
    ShellTreeView->setFocus();
    UpdateColumns();
  });
}

void TShellDirDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  UpdateColumns();
}

// Must be called before the first ChooseDirectory: the settings are read only when the dialog is
// made, and later changes do not reach an existing one.
void SetShellDirIni(const QString& AIniName, const QString& ASection) {
  ShellDirState().IniName = AIniName;
  ShellDirState().Section = ASection;
}

bool ChooseDirectory(const QString& ATitle, bool Hidden, bool FileView, bool ZipAsFiles,
                     const QString& HomeDir, QString& Dir, bool AllowNew) {
  TShellDirState& state = ShellDirState();
  if (state.Dialog == nullptr) {
    state.Dialog = new TShellDirDialog(nullptr);
    // Runs while the application object is being destroyed, so the widget is deleted while Qt can
    // still do it. Should the dialog be gone by then, the pointer is null and nothing happens.
    qAddPostRoutine(FreeShellDirDialog);
    state.Dialog->LoadFromIni(state.IniName, state.Section);
  }
  // Set for each call, since the one dialog still has the value of the previous caller.
  state.Dialog->SetAllowNew(AllowNew);
  return state.Dialog->Execute(ATitle, Hidden, FileView, ZipAsFiles, HomeDir, Dir);
}

bool ChooseDirectory(const QString& ATitle, bool Hidden, bool FileView, const QString& HomeDir, QString& Dir,
                     bool AllowNew) {
  return ChooseDirectory(ATitle, Hidden, FileView, true, HomeDir, Dir, AllowNew);
}

} // namespace sv
