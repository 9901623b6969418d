#pragma once
// The file view of the main window: the folders and files below one root folder (a mail profile), sorted,
// folders first. A double click or Enter on a folder opens it; "One directory up" goes back towards the
// root and is disabled there, so the view never leaves the folder it was opened on. It only shows: nothing
// in the folder is renamed, moved or deleted from here, since the mail client may be using the files.

#include "foundation/UserPrompt.h"

#include <QDialog>
#include <QString>

class QFileSystemModel;
class QLabel;
class QModelIndex;
class QTreeView;

namespace sv {

class TKtButton;
class TSvgIconList;

class TShowFilesDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TShowFilesDialog(QWidget* Parent = nullptr, IUserPrompt* Prompt = nullptr);

  // Shows the files below Dir modally under the title ATitle ("Show files" when empty); a folder that does
  // not exist gives the message "Directory not found" with the folder and shows nothing.
  void Show(const QString& ATitle, const QString& Dir);
  // Everything Show does before the dialog runs; false (after the message) when Dir does not exist.
  bool Prepare(const QString& ATitle, const QString& Dir);

  // The folder the list shows, with a trailing delimiter.
  QString CurrentDir() const;
  // Opens a folder of the list (a folder below the current one); nothing for a file.
  void OpenEntry(const QModelIndex& Index);
  void btnDirUpClick();

  QString RootName; // the root folder with a trailing delimiter
  QLabel* pnTop;
  QTreeView* lvFiles;
  QFileSystemModel* Model;
  TKtButton* btnDirUp;
  TKtButton* OKBtn;
  TSvgIconList* imlGlyphs;

 protected:
  // Enter on a folder opens it rather than closing the dialog by its default button.
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void ShowFolder(const QString& Folder);

  IUserPrompt* FPrompt;
};

// Shows the files below Dir in a new file view (see TShowFilesDialog::Show); messages go to Prompt, the
// suite's message dialog when none is given.
void ShowFiles(const QString& ATitle, const QString& Dir, IUserPrompt* Prompt = nullptr,
               QWidget* Parent = nullptr);

} // namespace sv
