#pragma once
// A modal dialog that lets the user pick one entry of a list (the watchdog asks with it which source folder
// of a task to watch).

#include "dialogs/KtButtons.h"
#include "dialogs/SvgIconList.h"

#include <QDialog>
#include <QPoint>
#include <QString>
#include <QStringList>

class QLabel;
class QListWidget;

namespace sv {

class TSelectListItemDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TSelectListItemDialog(QWidget* Parent = nullptr);
  void Prepare(const QPoint& APos, const QString& Titel, const QString& Desc, const QStringList& SList);
  // The index of the chosen entry; -1 when cancelled or when nothing is selected. ACols is not used.
  int Execute(const QPoint& APos, const QString& Titel, const QString& Desc, const QStringList& SList,
              int ACols = 1);

  QLabel* lbDesc;
  QListWidget* lbxStringList;
  TKtButton* OKBtn;
  TKtButton* CancelBtn;
  TSvgIconList* imlGlyphs;
};

} // namespace sv
