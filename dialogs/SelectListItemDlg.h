#pragma once
// A modal dialog that lets the user pick one entry of a list (the watchdog asks with it which source folder
// of a task to watch). Entries that cannot be chosen may be shown after the others, greyed, with the reason
// under the list; OK is on only while an entry that can be chosen is selected.

#include "dialogs/ListCore.h"

#include <QPoint>
#include <QString>
#include <QStringList>

class QLabel;

namespace sv {

class TSelectListItemDialog : public TListDialog {
  Q_OBJECT
 public:
  explicit TSelectListItemDialog(QWidget* Parent = nullptr);
  // Unavailable: entries shown after SList that cannot be chosen; Reason, under the list, says why.
  void Prepare(const QPoint& APos, const QString& Titel, const QString& Desc, const QStringList& SList,
               const QStringList& Unavailable = {}, const QString& Reason = {});
  // The index in SList of the chosen entry; -1 when cancelled or when nothing is selected. ACols is not used.
  int Execute(const QPoint& APos, const QString& Titel, const QString& Desc, const QStringList& SList,
              int ACols = 1, const QStringList& Unavailable = {}, const QString& Reason = {});

  QLabel* lbReason;

 private:
  void UpdateOk();
};

} // namespace sv
