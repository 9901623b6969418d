#pragma once
// The errors after which an after-run action (shutdown, standby, ...) is left out: a mask of five bits
// (ShortcutOptions: eaTaskNotFound ... eaOtherErrors).

#include "dialogs/KtButtons.h"
#include "dialogs/SvgIconList.h"

#include <QDialog>
#include <QPoint>
#include <QString>

#include <array>

class QCheckBox;
class QGroupBox;

namespace sv {

class TErrorActionDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TErrorActionDialog(QWidget* Parent = nullptr);

  // Shows the bits of CheckMask for the action SubAction ("No <SubAction> on these errors"), placed at
  // APos. After OK, CheckMask is rebuilt from the boxes and the result is true.
  bool Execute(const QPoint& APos, const QString& SubAction, int& CheckMask);
  // Everything Execute does before the dialog runs.
  void Prepare(const QPoint& APos, const QString& SubAction, int CheckMask);
  // The mask the boxes show.
  int Mask() const;

  QGroupBox* gbSettings;
  QCheckBox* cbErr1;
  QCheckBox* cbErr2;
  QCheckBox* cbErr4;
  QCheckBox* cbErr8;
  QCheckBox* cbErr16;
  TKtButton* OKBtn;
  TKtButton* CancelBtn;
  TSvgIconList* imlGlyphs;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  std::array<QCheckBox*, 5> Boxes() const { return {cbErr1, cbErr2, cbErr4, cbErr8, cbErr16}; }
};

// Creates the dialog, runs it and frees it.
bool EditErrorActions(const QPoint& APos, const QString& SubAction, int& CheckMask,
                      QWidget* Parent = nullptr);

} // namespace sv
