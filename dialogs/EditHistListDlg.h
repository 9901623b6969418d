#pragma once
// Edits a list such as a history of addresses: the user removes entries, edits one, and moves a selection
// of entries up or down as a block. The caller can follow one entry through the changes.

#include "dialogs/ListCore.h"

#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class QGroupBox;

namespace sv {

// The row of the list entry that equals Text ignoring case, other than Except; -1 when there is none.
int FindOtherEntry(const QStringList& Entries, const QString& Text, int Except);

class TEditHistListDialog : public TListDialog {
  Q_OBJECT
 public:
  // Errors go to Prompt (the message dialog when none is given).
  explicit TEditHistListDialog(QWidget* Parent = nullptr, IUserPrompt* Prompt = nullptr);

  // Sets the form up without showing it. HObjects, when given, holds one value per entry that travels with
  // it.
  void Prepare(const QPoint& APos, const QString& Titel, const QString& Desc, const QStringList& HList,
               bool ADelete, bool AEdit, int AIndex, const QList<QVariant>* HObjects = nullptr);
  // False and nothing changed after Cancel. After OK HList (and HObjects) hold the entries in their new
  // order, and AIndex is the current entry when editing was allowed, else the new place of the entry that
  // was at AIndex (-1 when it was removed or none was given).
  bool Execute(const QPoint& APos, const QString& Titel, const QString& Desc, QStringList& HList,
               bool ADelete, bool AEdit, int& AIndex, QList<QVariant>* HObjects = nullptr);
  // The place of the entry that was at AIndex; -1 when it was removed or none was given.
  int RememberedIndex() const;

  // The text input the Edit button asks with (InputText); tests replace it.
  std::function<bool(const QPoint& APos, const QString& Titel, const QString& Desc, QString& AText)> EditText;

  QGroupBox* gbMove;
  TKtButton* UpBtn;
  TKtButton* DownBtn;
  TKtButton* btnRemove;
  TKtButton* btnEdit;

 private:
  void RemoveClick();
  void EditClick();
  void Move(bool Up);

  bool FRemembered = false;
  int ListWidth = 0;
  int MinWidth;
  int MaxWidth = 0;
};

bool EditHistList(const QPoint& APos, const QString& Titel, const QString& Desc, QStringList& HList,
                  bool ADelete, bool AEdit, int& AIndex, QList<QVariant>* HObjects = nullptr);
// Removing allowed, editing not, no entry followed.
bool EditHistList(const QPoint& APos, const QString& Titel, const QString& Desc, QStringList& HList);

} // namespace sv
