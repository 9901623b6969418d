#pragma once
// The watchdog's read-only view of the filters a monitor task took from its backup task file: which
// sub-folders and which files are watched.

#include "dialogs/KtButtons.h"
#include "dialogs/SvgIconList.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QGroupBox;
class QLabel;
class QListWidget;
class QWidget;

namespace sv {

// What the view shows; the watchdog fills it from a task's filter settings.
struct TFilterShow {
  bool IncludeSubDirs = false;
  QStringList SubDirList;
  // The sub-folder filter's masks separated by "|".
  QString SubDirFilter;
  bool IncludeExts = false;
  QStringList ExtList;
  // The file filter: mode 0 off, 1 include, 2 exclude; its masks separated by "|", or a regular expression.
  int FileFilterMode = 0;
  bool FileFilterRegular = false;
  QString FileFilter;
};

// The lines of the file filter list: a heading ("All files", or "only :" / "all except :") and the masks, one
// a line; a regular expression stays one line, since its "|" means "or".
QStringList FileFilterLines(int Mode, const QString& Filter, bool Regular);
// The masks of a "|" list, one a line; blanks belong to the masks.
QStringList MaskLines(const QString& Filter);

class TShowFilterDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TShowFilterDialog(QWidget* Parent = nullptr);
  void Prepare(const TFilterShow& mf);
  // Fills the view and shows it modally.
  void Execute(const TFilterShow& mf);

  QWidget* paClient;
  QGroupBox* gbDirs;
  QLabel* laSubDirs;
  QListWidget* lbSubDirs;
  QLabel* laDirFilt;
  QListWidget* lbDirFilt;
  QGroupBox* gbFileFilter;
  QLabel* laRegular;
  QLabel* laFileFilt;
  QListWidget* lbFileFilt;
  QLabel* laFileExt;
  QListWidget* lbFileExt;
  QWidget* paBottom;
  TKtButton* OKBtn;
  TSvgIconList* imlGlyphs;
};

} // namespace sv
