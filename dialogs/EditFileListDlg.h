#pragma once
// An ordered list of files chosen with the open dialog and kept relative to a base folder (the scheduling
// wizard's list of task files).

#include "dialogs/ListCore.h"

#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>

class QGroupBox;

namespace sv {

enum TEditOption : unsigned { eoAdd = 1, eoDelete = 2, eoEdit = 4, eoOrder = 8 };
using TEditOptions = unsigned;
// The open dialog: the chosen files (absolute), empty when cancelled.
using TChooseFiles = std::function<QStringList(QWidget* Parent, const QString& Title, const QString& Dir,
                                               const QString& Filter, bool Multiple)>;

// A chosen file as the list keeps it: relative to Dir when inside it, in double quotes when it holds a blank
// or a comma.
QString FileListEntry(const QString& Dir, const QString& FileName);

class TEditFileListDialog : public TListDialog {
  Q_OBJECT
 public:
  explicit TEditFileListDialog(QWidget* Parent = nullptr, IUserPrompt* Prompt = nullptr);
  void Prepare(const QPoint& APos, const QString& Titel, const QString& Desc, const QString& Prompt,
               const QString& Dir, const QString& Ext, const QStringList& SList, TEditOptions Options);
  // True with SList the edited list after OK; false and SList unchanged otherwise.
  bool Execute(const QPoint& APos, const QString& Titel, const QString& Desc, const QString& Prompt,
               const QString& Dir, const QString& Ext, QStringList& SList, TEditOptions Options);

  // Replaceable for tests.
  TChooseFiles ChooseFiles;

  TKtButton* btnAdd;
  TKtButton* btnEdit;
  TKtButton* btnDelete;
  QGroupBox* gbxMove;
  TKtButton* UpBtn;
  TKtButton* DownBtn;
  TKtButton* BitBtn1;

 private:
  void AddClick();
  void EditClick();
  void DeleteClick();
  void DelAllClick();
  QString StartDir() const;

  QString FPromptText;
  QString FPath;
  QString FExt;
};

bool EditFileList(const QPoint& APos, const QString& Titel, const QString& Desc, const QString& Prompt,
                  const QString& Dir, const QString& Ext, QStringList& SList, TEditOptions Options);

} // namespace sv
