#pragma once
// The directory chooser: a folder tree with an optional list of the files in the chosen folder, the last 15
// chosen folders, the free space of the volume, and commands to go up, to the default folder, to make a
// folder and to delete one (to the trash or for good). Its position, panel widths, file-list switch and
// history are kept in an ini section the program names once (SetShellDirIni); programs call ChooseDirectory.
//
// The tree has four roots, one per button on its left: the desktop folder, the documents folder, the whole
// file system (where the mounts and removable volumes hang), and the network mounts (the file system cut down
// to the folders that lead to, or lie on, a network file system).

#include "dialogs/HListBox.h"
#include "platform/XdgDirs.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>

class QAbstractItemModel;
class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QLabel;
class QMenu;
class QAction;
class QSplitter;
class QTimer;
class QTreeView;

namespace sv {

class TKtButton;
class TKtSpeedButton;
class TSvgIconList;

struct TDeleteCounts {
  int Dirs = 0;
  int Files = 0;
  int Errors = 0;
};

// Deletes the folder base (or base/subDir) with everything in it; with withBase false the folder itself
// stays. Symbolic links are removed as links and never followed, so nothing outside the tree is touched,
// whether a link points at a file or at a folder. A folder in which a file could not be deleted stays (and so
// do the folders above it). Nothing happens when the folder does not exist.
void DeleteDirTree(const QString& base, const QString& subDir, bool withBase, TDeleteCounts& counts);

// The roots of the tree.
enum TShellRoot { rfDesktop, rfPersonal, rfMyComputer, rfNetwork };

// The folders the roots stand for, and the mount points of the network file systems.
struct TShellPlaces {
  QString DesktopFolder;
  QString DocumentsFolder;
  QString FileSystemRoot = QStringLiteral("/");
  QStringList NetworkMounts;

  static TShellPlaces FromSystem(const TXdgDirs& dirs = TXdgDirs());
  // The folder a root shows (the network root shows the file system, cut down to the network mounts).
  QString RootFolder(TShellRoot root) const;
  // The path lies on one of the network mounts.
  bool OnNetwork(const QString& path) const;
};

// Where the tree opens for a folder: the root, and the folder to select (empty: none).
struct TOpenTarget {
  TShellRoot Root = rfMyComputer;
  QString Path;
};

// The folder dir, or the default folder when dir is empty. With neither: the desktop root with nothing
// selected. An existing folder opens under the network root when it lies on a network mount, else under the
// file-system root. A folder that does not exist opens the documents folder (or the current folder when
// there is none) under the file-system root.
TOpenTarget OpenDirectoryTarget(const QString& dir, const QString& defaultDir, const TShellPlaces& places);

// "<free> free of <total>" for the volume holding path; empty when the volume cannot be asked.
QString VolumeHint(const QString& path);
// Why the text names no folder that can be chosen ("This folder does not exist yet."); empty when it names an
// existing folder.
QString FolderProblem(const QString& dir);
// The text names a folder that does not exist but could be made: an absolute path below an existing folder.
bool CanCreateFolder(const QString& dir);

// Only folders that are, lead to or lie below one of the allowed folders pass; with none allowed all pass.
class TShellFolderFilter : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;
  void Restrict(const QStringList& folders);
  void Unrestrict();

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

 private:
  QStringList FAllowed;
  bool FRestricted = false;
};

class TShellDirDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TShellDirDialog(QWidget* parent = nullptr, TShellPlaces places = TShellPlaces::FromSystem());

  // Hidden: show hidden folders and files; FileView: offer the "Show files" box; ZipAsFiles: archives are
  // files of the list (the tree holds real folders only, so they always are); HomeDir: the default folder;
  // Dir: the folder to start in, on OK the chosen folder with a trailing delimiter. The dialog reads and
  // watches folders only while it runs.
  bool Execute(const QString& ATitle, bool Hidden, bool FileView, bool ZipAsFiles, const QString& HomeDir,
               QString& Dir);
  // Sets the dialog up for the call without showing it (Execute does this first).
  void Prepare(const QString& ATitle, bool Hidden, bool FileView, bool ZipAsFiles, const QString& HomeDir,
               const QString& Dir);
  // Whether a typed folder that does not exist yet is offered to be made (for the caller that will write
  // into it); else the dialog only says that it does not exist. Off until set.
  void SetAllowNew(bool AllowNew);

  // Reads history, position, panel widths and the file-list switch (when the file has the section) and
  // remembers where they are written at every close.
  void LoadFromIni(const QString& IniName, const QString& Section);
  // Writes them; false (and nothing raised) when the file cannot be written.
  bool SaveToIni() const;
  void ResetPosition();

  void OpenDirectory(const QString& ADir);
  void ShowFileList(bool AShow);
  // The tree's root and selected folder (empty when none is selected).
  TShellRoot Root() const { return FRoot; }
  QString CurrentPath() const;
  const THistoryList& DirList() const { return FDirList; }
  void AddDirHistory(const QString& Dir);
  void RemoveDirHistory(const QString& Dir);

  // The commands of buttons, keys and menu.
  void GoUp();
  void GoHome();
  void NewFolder();
  // Makes the typed folder and takes it as the chosen one.
  void CreateTypedFolder();
  void DeleteFolder();
  void Refresh();

  QSplitter* Splitter;
  QWidget* PanelLeft;
  QWidget* PanelRight;
  QWidget* panRoot;
  TKtSpeedButton* spbDesktop;
  TKtSpeedButton* spbMyFiles;
  TKtSpeedButton* spbComputer;
  TKtSpeedButton* spbNetwork;
  QTreeView* ShellTreeView;
  QWidget* Panel1;
  QLabel* Label1;
  QCheckBox* cbxFiles;
  TKtSpeedButton* spbHome;
  TKtSpeedButton* spbNew;
  TKtSpeedButton* spbUp;
  QComboBox* cbxSelectedDir;
  QLabel* laVolHint;
  TKtButton* btbCreate;
  TKtButton* btbOK;
  TKtButton* btbCancel;
  QTreeView* ShellListView;
  QMenu* PopupMenu;
  QAction* itmNew;
  QAction* itmDelete;
  QAction* itmUpdate;
  QAction* itmCancel;
  TSvgIconList* SVGImgLst24;
  TSvgIconList* SVGImgLst48;

 public slots:
  void accept() override;
  void done(int r) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The models of the tree and the file list follow the folders they have read, for as long as they live:
  // they are made for a call and go when it ends, so that a closed chooser watches nothing.
  void MakeModels();
  void DropModels();
  static void SetViewModel(QTreeView* View, QAbstractItemModel* Model);
  void SetRoot(TShellRoot root);
  // Selects the folder in the tree (switching to the file-system root when the current one does not hold
  // it), expands and shows it; false when the tree has no node for it.
  bool SelectPath(const QString& path);
  void ShellTreeViewChange();
  void cbxSelectedDirChange();
  void UpdateOk();
  void UpdateColumns();
  void ShowPopup(const QPoint& pos);
  void FillComboItems();
  QModelIndex TreeIndexOf(const QString& path) const;
  // Makes the folder (with the folders above it) and selects it; a failure is reported.
  bool MakeAndSelect(const QString& folder);

  TShellPlaces FPlaces;
  TShellRoot FRoot = rfMyComputer;
  QString FDefaultDir;
  QString FIniName;
  QString FIniSection;
  THistoryList FDirList;
  QFileSystemModel* FTreeModel = nullptr;
  TShellFolderFilter* FTreeFilter = nullptr;
  QFileSystemModel* FListModel = nullptr;
  QTimer* FTypeTimer;
  int FDirWidth = 0;
  int FFileWidth = 0;
  bool FFileView = true;
  bool FSyncing = false;
  bool FRemoving = false;
  bool FAllowNew = false;
  QString FNewFolder;
  QElapsedTimer FNewFolderTimer;
};

// Remembers where the dialogs keep their settings.
void SetShellDirIni(const QString& AIniName, const QString& ASection);
// Asks for a folder in the dialog of the program (made on the first call); Dir is the start folder and, on
// OK, the chosen one with a trailing delimiter. AllowNew offers to make a typed folder that does not exist.
bool ChooseDirectory(const QString& ATitle, bool Hidden, bool FileView, bool ZipAsFiles,
                     const QString& HomeDir, QString& Dir, bool AllowNew = false);
bool ChooseDirectory(const QString& ATitle, bool Hidden, bool FileView, const QString& HomeDir, QString& Dir,
                     bool AllowNew = false);

} // namespace sv
