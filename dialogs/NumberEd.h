#pragma once
// Number edits: a line edit holding a signed 64-bit value shown in decimal, hexadecimal, octal or binary
// (TNumberEdit), the same with a range (TRangeEdit), and a pair of up/down buttons bound to such an edit
// (TNumUpDown). The texts come from NumberEdText.
// A number edit that the form does not name tells a screen reader the text of the label that stands for it
// (wherever that label sits), else its hint.

#include "dialogs/NumberEdText.h"

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace sv {

// Base of the number edits: filters typed characters through IsValidChar and lets up/down buttons change the
// value through IncrementValue.
class TCustomNumEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit TCustomNumEdit(QWidget* parent = nullptr);

  // Whether a typed character is taken; a rejected one is swallowed with the error sound.
  virtual bool IsValidChar(QChar key);
  virtual void IncrementValue(int delta);

  // Whether entering the edit by keyboard selects its whole text (default on).
  bool AutoSelect() const { return FAutoSelect; }
  void SetAutoSelect(bool on) { FAutoSelect = on; }

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  // Takes the name from the label or the hint, as they are when the edit is shown or its hint changes.
  void NameFromLabel();

  bool FAutoSelect = true;
  QString FOwnName; // the name the edit gave itself; another one was given by the form and stays
};

class TNumberEdit : public TCustomNumEdit {
  Q_OBJECT
 public:
  explicit TNumberEdit(QWidget* parent = nullptr);

  // Reading parses the text (a bad part sounds the error, sets CheckError and counts as 0); an empty text
  // reads as 0 and leaves CheckError as it was.
  std::int64_t Value();
  // Shows the value in the edit's format, with the caret at the end; marks the edit modified when the value
  // changed.
  virtual void SetValue(std::int64_t value);
  bool CheckError() const { return FConvertError; }

  int Bits() const { return FBits; }
  void SetBits(int bits); // 0 is stored as 32, more than 64 as 64
  int Digits() const { return FDigits; }
  void SetDigits(int digits);
  int GroupDigits() const { return FGroupDigits; }
  void SetGroupDigits(int groupDigits);
  bool Prefix() const { return FPrefix; }
  void SetPrefix(bool prefix);
  bool Bytes() const { return FBytes; }
  void SetBytes(bool bytes);
  TNumMode NumMode() const { return FNumMode; }
  // Also makes the mode the base in which typed text is read.
  void SetNumMode(TNumMode mode);

  bool IsValidChar(QChar key) override;
  void IncrementValue(int delta) override;

 protected:
  void focusOutEvent(QFocusEvent* event) override;
  // Called when the focus moves to another control of the window: reformats the value.
  virtual void ExitEdit();
  // The value last stored (by typing, SetValue or IncrementValue) without parsing the text again.
  std::int64_t StoredValue() const { return FValue; }
  void StoreValue(std::int64_t value) { FValue = value; }

 private:
  void Reformat();
  TNumFormat Format() const;

  std::int64_t FValue = 0;
  int FBits = 32;
  int FDigits = 0;
  int FGroupDigits = 0;
  bool FConvertError = false;
  bool FPrefix = true;
  bool FBytes = false;
  TNumMode FInpNumMd = TNumMode::nmDecimal;
  TNumMode FNumMode = TNumMode::nmDecimal;
};

// A number edit with a minimum and a maximum (equal ends: no range). Values set are moved into the range.
// Leaving the edit with a typed value outside the range and RangeCheck on sounds the error, shows the range
// error and keeps the focus in the edit; with RangeCheck off the value is moved into the range silently.
class TRangeEdit : public TNumberEdit {
  Q_OBJECT
 public:
  // Shows a range error to the user; the default is a warning box over the edit's window.
  using TErrorReporter = std::function<void(TRangeEdit& edit, const QString& message)>;

  explicit TRangeEdit(QWidget* parent = nullptr);

  void SetValue(std::int64_t value) override;

  std::int64_t MinValue() const { return FMinValue; }
  void SetMinValue(std::int64_t value);
  std::int64_t MaxValue() const { return FMaxValue; }
  void SetMaxValue(std::int64_t value);
  bool RangeCheck() const { return FRangeCheck; }
  void SetRangeCheck(bool on) { FRangeCheck = on; }
  // Whether the last range test failed.
  bool RangeError() const { return FRangeError; }

  // Where range errors go, for example the suite's message dialog.
  void SetErrorReporter(TErrorReporter reporter);

 protected:
  void ExitEdit() override;

 private:
  bool TestRange();
  void ReportRangeError();

  std::int64_t FMinValue = 0;
  std::int64_t FMaxValue = 100;
  bool FRangeError = false;
  bool FRangeCheck = true;
  bool FReporting = false;
  TErrorReporter FErrorReporter;
};

// Which half of an up/down control of the given height a point at height y lies in: the upper half reaches
// down to height / 2 + 1, so the middle row belongs to both and counts as up.
enum class TUpDownHalf { None, Up, Down };
TUpDownHalf UpDownHalfAt(int y, int height);

// Up and down buttons bound to a number edit of the same parent, beside it on the left or the right.
class TNumUpDown : public QWidget {
  Q_OBJECT
 public:
  enum TAlignButton { udLeft, udRight };

  explicit TNumUpDown(QWidget* parent = nullptr);

  QWidget* Associate() const { return FAssociate; }
  // Binds the buttons to a number edit of the same parent (anything else unbinds them). Raises Exception
  // "<edit> is already associated with <other>" when another up/down control of that parent has it.
  void SetAssociate(QWidget* edit);
  TAlignButton AlignButton() const { return FAlignButton; }
  void SetAlignButton(TAlignButton align);
  int Increment() const { return FIncrement; }
  void SetIncrement(int increment) { FIncrement = increment; }
  // Whether Tab reaches the control (default off); "+" and "-" click it while it has the focus.
  void SetTabStop(bool on);

  void ClickUp();
  void ClickDown();

  QSize sizeHint() const override;

 signals:
  void OnUpClick();
  void OnDownClick();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void PlaceBesideAssociate();

  QPointer<QWidget> FAssociate; // always a TCustomNumEdit
  int FIncrement = 1;
  TUpDownHalf FPressed = TUpDownHalf::None;
  TAlignButton FAlignButton = udRight;
};

} // namespace sv
