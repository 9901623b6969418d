#pragma once
// TCheckComboBox: a drop-down list whose items carry check boxes. Clicking an item or pressing the space bar
// in the open list toggles it and keeps the list open; the closed box shows the short texts of the checked
// items ("Mo,We,Fr" from "Monday|Mo" ...) or a fixed caption, and its hint the long ones. The item index of
// the box never changes: the checks are its value.
// TCheckGroupBox: a group box whose caption is a check box that enables or disables everything inside.

#include "dialogs/CheckListText.h"

#include <QColor>
#include <QComboBox>
#include <QGroupBox>

#include <vector>

namespace sv {

class TCheckComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit TCheckComboBox(QWidget* parent = nullptr);

  // Binds the toggling to the current drop-down list again (after setView).
  void Init();

  // Ignored for an index outside the items; fires OnCheckClick.
  void SetChecked(int index, bool checked);
  // Appends an item "long|short" with its state and returns its index.
  int AddChecked(const QString& text, bool checked);
  bool IsChecked(int index) const;
  void CheckAll(bool checked);
  QString GetLongString(int index) const;

  // The number of checked items, after the default item has been checked when none was.
  int CheckedCount();
  // What the closed box shows: the caption when set, else the short texts of the checked items.
  QString DisplayText();

  TSelected SelectedIndexes() const;
  void SetSelectedIndexes(const TSelected& set);
  // Bit i for item i among the first 32 items.
  std::uint32_t Selected() const;
  void SetSelected(std::uint32_t mask);

  // The item checked automatically when none is (-1: none). Changing it clears the old default's check.
  int DefaultIndex() const { return FDefaultIndex; }
  void SetDefaultIndex(int index);
  QString Caption() const { return FFixedText; }
  void SetCaption(const QString& caption);
  QString HintPrefix() const { return FHintPrefix; }
  void SetHintPrefix(const QString& prefix);
  // Backgrounds of the closed box with and without the focus; an invalid colour follows the style.
  QColor ColorFocus() const { return FColorFocus; }
  void SetColorFocus(const QColor& color);
  QColor ColorNotFocus() const { return FColorNotFocus; }
  void SetColorNotFocus(const QColor& color);

  void showPopup() override;
  void hidePopup() override;
  bool PopupVisible() const { return FPopupOpen; }

 signals:
  // An item's check was changed by SetChecked (also by the user toggling it).
  void OnCheckClick();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::vector<bool> CheckStates() const;
  void StoreCheck(int index, bool checked);
  void Toggle(int index);
  void Changed();
  void CalcText();

  QColor FColorFocus;
  QColor FColorNotFocus;
  int FDefaultIndex = -1;
  int FCheckedCount = 0;
  QString FFixedText;
  QString FHintPrefix;
  QString sHint;
  bool bCalcText = true;
  bool FPopupOpen = false;
};

class TCheckGroupBox : public QGroupBox {
  Q_OBJECT
 public:
  // Unchecked at creation: everything inside starts disabled.
  explicit TCheckGroupBox(QWidget* parent = nullptr);

  QString Caption() const { return title(); }
  void SetCaption(const QString& caption);
  bool Checked() const { return isChecked(); }
  void SetChecked(bool checked) { setChecked(checked); }

 signals:
  // The check changed (by the user or by SetChecked); the controls inside follow it before.
  void OnCheckClick();
};

} // namespace sv
