/*
 * Implements number entry: a filtering line edit, its 64-bit value, a range on top, and buttons
 * that step it. A typed character passes IsValidChar, then textEdited parses the new text into
 * FValue, so the buttons count on from what the user sees. Leaving the edit runs ExitEdit, which
 * parses once more and writes the formatted value back. Format setters redraw from FValue through
 * the virtual SetValue, which is how a range edit keeps these paths within its limits. A range
 * error is reported after the focus change, guarded by FReporting.
 */
#include "dialogs/NumberEd.h"

#include "dialogs/FormUtils.h"
#include "platform/Exceptions.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QTimer>

#include <limits>

namespace sv {

// ---- TCustomNumEdit ----

TCustomNumEdit::TCustomNumEdit(QWidget* parent) : QLineEdit(parent) {}

bool TCustomNumEdit::event(QEvent* event) {
  if (event->type() == QEvent::Show || event->type() == QEvent::ToolTipChange) NameFromLabel();
  return QLineEdit::event(event);
}

void TCustomNumEdit::NameFromLabel() {
  // Both names start empty, so the edit names itself until the form sets a different name, which
  // then stays.
  if (accessibleName() != FOwnName) return;
  QString name = BuddyLabelText(this);
  if (name.isEmpty()) name = toolTip();
  FOwnName = name;
  setAccessibleName(name);
}

bool TCustomNumEdit::IsValidChar(QChar) {
  return true;
}

void TCustomNumEdit::IncrementValue(int) {}

void TCustomNumEdit::keyPressEvent(QKeyEvent* event) {
  // One refused character drops the whole key event. Keys without text, such as the arrows, skip
  // the loop. Pasted text is not checked here; it is judged when it is parsed.
  const QString typed = event->text();
  for (const QChar c : typed) {
    if (!IsValidChar(c)) {
      QApplication::beep();
      event->accept();
      return;
    }
  }
  QLineEdit::keyPressEvent(event);
}

void TCustomNumEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  // A click places the caret where the user clicked; any other way in selects the whole number.
  if (FAutoSelect && !(QApplication::mouseButtons() & Qt::LeftButton)) selectAll();
}

// ---- TNumberEdit ----

TNumberEdit::TNumberEdit(QWidget* parent) : TCustomNumEdit(parent) {
  // setText does not emit textEdited, so texts set by code never reach the parser; this one
  // matches the initial FValue.
  setText(QStringLiteral("0"));
  setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The stored value follows every change the user makes (typing, pasting, cutting, undoing), so that the
  // up/down buttons count on from what is shown.
  connect(this, &QLineEdit::textEdited, this, [this] { FValue = Value(); });
}

TNumFormat TNumberEdit::Format() const {
  TNumFormat format;
  format.NumMode = FNumMode;
  format.Bits = FBits;
  format.Digits = FDigits;
  format.GroupDigits = FGroupDigits;
  format.Prefix = FPrefix;
  format.Bytes = FBytes;
  return format;
}

std::int64_t TNumberEdit::Value() {
  const TNumParse parsed = ParseNumber(text(), FPrefix, FInpNumMd);
  if (parsed.Empty) return 0;
  // A bad part counts as 0 while the others still count: in decimal, "1_x" gives 1 * 256 + 0 = 256
  // with the error set.
  FConvertError = !parsed.Ok;
  if (FConvertError) QApplication::beep();
  return parsed.Value;
}

void TNumberEdit::SetValue(std::int64_t value) {
  const bool changed = value != FValue;
  // Read before setText, which clears the modified flag of QLineEdit.
  const bool modified = isModified();
  FValue = value;
  setText(FormatNumber(value, Format())); // caret at the end, nothing selected
  // Reformatting what the user typed keeps it marked as modified.
  setModified(modified || changed);
}

// Goes through the virtual SetValue, so in a range edit a change of format also moves the stored
// value into the range.
void TNumberEdit::Reformat() {
  SetValue(FValue);
}

void TNumberEdit::SetBits(int bits) {
  // Normalized before the comparison, so 0 on a 32-bit edit changes nothing. The width shapes only
  // the text; FValue keeps its 64 bits.
  bits = NormalizedBits(bits);
  if (bits == FBits) return;
  FBits = bits;
  Reformat();
}

void TNumberEdit::SetDigits(int digits) {
  // In modes other than decimal, 0 lets FormatNumber work out the count from the bit width.
  digits = std::clamp(digits, 0, 64);
  if (digits == FDigits) return;
  FDigits = digits;
  Reformat();
}

void TNumberEdit::SetGroupDigits(int groupDigits) {
  groupDigits = std::max(groupDigits, 0);
  if (groupDigits == FGroupDigits) return;
  FGroupDigits = groupDigits;
  Reformat();
}

void TNumberEdit::SetPrefix(bool prefix) {
  if (prefix == FPrefix) return;
  FPrefix = prefix;
  Reformat();
}

// In bytes mode the text is a row of bytes joined by "_", highest first: 300 at 16 bits is shown
// as the bytes 1 and 44, and reading gives 1 * 256 + 44 again.
void TNumberEdit::SetBytes(bool bytes) {
  if (bytes == FBytes) return;
  FBytes = bytes;
  Reformat();
}

void TNumberEdit::SetNumMode(TNumMode mode) {
  // Set even when the display mode stays the same, because a typed prefix may have switched the
  // input mode since.
  FInpNumMd = mode;
  if (mode == FNumMode) return;
  FNumMode = mode;
  Reformat();
}

// Also updates the input mode. With Prefix on, the first character decides the base: "A" is taken
// in "$1F" but refused in "31", while "$" typed over a fully selected "31" starts a hexadecimal
// number.
bool TNumberEdit::IsValidChar(QChar key) {
  const bool wholeSelected = hasSelectedText() && selectedText().size() == text().size();
  FInpNumMd = TypingInputMode(text(), wholeSelected, key, FPrefix, FInpNumMd);
  return IsValidNumChar(key, FInpNumMd);
}

void TNumberEdit::IncrementValue(int delta) {
  // Stops at the ends of the 64-bit range instead of wrapping round.
  std::int64_t value = 0;
  if (__builtin_add_overflow(FValue, static_cast<std::int64_t>(delta), &value))
    value = delta < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  // Virtual, so a range edit stops at its own ends: 98 plus 5 with a maximum of 100 gives 100.
  SetValue(value);
}

void TNumberEdit::focusOutEvent(QFocusEvent* event) {
  TCustomNumEdit::focusOutEvent(event);
  // Switching to another window or opening the context menu does not leave the edit.
  if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) return;
  ExitEdit();
}

// An empty text or a lone sign or prefix reads as 0, so the edit shows a formatted 0 once it is
// left.
void TNumberEdit::ExitEdit() {
  SetValue(Value());
}

// ---- TRangeEdit ----

TRangeEdit::TRangeEdit(QWidget* parent) : TNumberEdit(parent) {}

// Typing and StoreValue bypass this clamp, so FValue may lie outside the range until the edit is
// left.
void TRangeEdit::SetValue(std::int64_t value) {
  TNumberEdit::SetValue(ClampToNumRange(value, FMinValue, FMaxValue));
}

void TRangeEdit::SetMinValue(std::int64_t value) {
  // Each end takes effect at once. Moving 0..100 to 100..200, minimum first, passes through
  // 100..100, which means no range, so a value of 50 stays until SetMaxValue(200) lifts it to 100.
  FMinValue = value;
  SetValue(StoredValue());
}

void TRangeEdit::SetMaxValue(std::int64_t value) {
  FMaxValue = value;
  SetValue(StoredValue());
}

void TRangeEdit::SetErrorReporter(TErrorReporter reporter) {
  FErrorReporter = std::move(reporter);
}

bool TRangeEdit::TestRange() {
  FRangeError = !InNumRange(StoredValue(), FMinValue, FMaxValue);
  return !FRangeError;
}

void TRangeEdit::ExitEdit() {
  if (FReporting) return; // the error shown takes the focus for a while
  // Stored without clamping: SetValue would move the entry into the range first and the test could
  // not fail. After a failure the typed text stays for the user to correct.
  StoreValue(Value());
  if (FRangeCheck && !TestRange()) {
    QApplication::beep();
    ReportRangeError();
    return;
  }
  SetValue(StoredValue());
}

void TRangeEdit::ReportRangeError() {
  // Set before the timer is started, so focus losses until the report has ended do not start
  // another one. The timer is tied to this edit and does not fire once the edit is destroyed.
  FReporting = true;
  // After the focus change has ended: take the focus back, then show the error (which may be modal).
  QTimer::singleShot(0, this, [this] {
    if (!isVisible()) { // the window went away meanwhile: there is nobody to correct the entry
      FReporting = false;
      return;
    }
    setFocus(Qt::OtherFocusReason);
    selectAll();
    const QString message = RangeErrorText(FMinValue, FMaxValue, NumMode(), Bits());
    try {
      if (FErrorReporter)
        FErrorReporter(*this, message);
      else
        QMessageBox::warning(window(), QGuiApplication::applicationDisplayName(), message);
    } catch (const std::exception& e) {
      // Caught here so that FReporting is still cleared below; left set, it would make ExitEdit
      // return early from then on.
      qWarning("range error not shown: %s", e.what());
    }
    FReporting = false;
    setFocus(Qt::OtherFocusReason);
  });
}

// ---- TNumUpDown ----

TUpDownHalf UpDownHalfAt(int y, int height) {
  // At height 21 the upper half is rows 0 to 10 and the lower one rows 11 to 20.
  if (y < 0 || y >= height) return TUpDownHalf::None;
  return y < height / 2 + 1 ? TUpDownHalf::Up : TUpDownHalf::Down;
}

namespace {

// The box layout that holds `widget` directly, searched through the nested layouts of `layout`.
QBoxLayout* BoxLayoutWith(QLayout* layout, QWidget* widget) {
  // Items that hold a widget or a spacer have no layout, which ends the recursion here.
  if (layout == nullptr) return nullptr;
  if (auto* box = qobject_cast<QBoxLayout*>(layout); box != nullptr && box->indexOf(widget) >= 0) return box;
  for (int i = 0; i < layout->count(); ++i)
    if (QBoxLayout* found = BoxLayoutWith(layout->itemAt(i)->layout(), widget)) return found;
  return nullptr;
}

constexpr int ButtonWidth = 16;

} // namespace

TNumUpDown::TNumUpDown(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  resize(ButtonWidth, 21);
}

QSize TNumUpDown::sizeHint() const {
  return {ButtonWidth, FAssociate ? FAssociate->sizeHint().height() : 21};
}

void TNumUpDown::SetTabStop(bool on) {
  // Neither policy takes the focus on a click, so using the buttons with the mouse does not make
  // the edit run ExitEdit.
  setFocusPolicy(on ? Qt::TabFocus : Qt::NoFocus);
}

void TNumUpDown::SetAssociate(QWidget* edit) {
  // This check comes before any change, so when it throws, the earlier binding is still in place.
  if (edit != nullptr && parentWidget() != nullptr) {
    for (TNumUpDown* other : parentWidget()->findChildren<TNumUpDown*>(Qt::FindDirectChildrenOnly))
      if (other != this && other->Associate() == edit)
        throw Exception(
            QStringLiteral("%1 is already associated with %2").arg(edit->objectName(), other->objectName()));
  }
  if (FAssociate) FAssociate->removeEventFilter(this);
  const bool numEdit = qobject_cast<TCustomNumEdit*>(edit) != nullptr;
  FAssociate = (numEdit && edit->parentWidget() == parentWidget()) ? edit : nullptr;
  if (FAssociate) {
    FAssociate->installEventFilter(this);
    PlaceBesideAssociate();
  }
  // The size hint takes its height from the edit.
  updateGeometry();
}

void TNumUpDown::SetAlignButton(TAlignButton align) {
  if (align == FAlignButton) return;
  FAlignButton = align;
  PlaceBesideAssociate();
}

// In a box layout the buttons move next to the edit in it; without any layout they follow the edit's
// geometry. In other layouts the form places them itself.
void TNumUpDown::PlaceBesideAssociate() {
  if (!FAssociate || parentWidget() == nullptr) return;
  QLayout* top = parentWidget()->layout();
  if (top == nullptr) {
    const QRect r = FAssociate->geometry();
    // QRect::right() is the last column inside the edit: at x 20 and width 50 it is 69, so the
    // buttons start at 70, or at 20 - 16 = 4 on the left.
    setGeometry(FAlignButton == udRight ? r.right() + 1 : r.left() - ButtonWidth, r.top(), ButtonWidth,
                r.height());
    return;
  }
  QBoxLayout* box = BoxLayoutWith(top, FAssociate);
  if (box == nullptr) return;
  // Removed before the edit's index is read, because taking the buttons out of the same box can
  // shift it: with buttons at 0 and edit at 1, the edit drops to 0 and the buttons go in at 1.
  if (QBoxLayout* own = BoxLayoutWith(top, this)) own->removeWidget(this);
  const int index = box->indexOf(FAssociate);
  box->insertWidget(FAlignButton == udRight ? index + 1 : index, this);
}

// Only watches: the event still goes on to the edit.
bool TNumUpDown::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FAssociate && parentWidget() != nullptr && parentWidget()->layout() == nullptr &&
      (event->type() == QEvent::Move || event->type() == QEvent::Resize))
    PlaceBesideAssociate();
  return QWidget::eventFilter(watched, event);
}

void TNumUpDown::ClickUp() {
  // The value changes before the signal, so a slot reads the new one. Without an edit the signal
  // is still sent.
  if (auto* edit = qobject_cast<TCustomNumEdit*>(FAssociate.data())) edit->IncrementValue(FIncrement);
  emit OnUpClick();
}

void TNumUpDown::ClickDown() {
  if (auto* edit = qobject_cast<TCustomNumEdit*>(FAssociate.data())) edit->IncrementValue(-FIncrement);
  emit OnDownClick();
}

void TNumUpDown::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !isEnabled()) return QWidget::mousePressEvent(event);
  FPressed = UpDownHalfAt(event->position().toPoint().y(), height());
  update();
}

void TNumUpDown::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  const QPoint pos = event->position().toPoint();
  const bool overUp = rect().contains(pos) && UpDownHalfAt(pos.y(), height()) == TUpDownHalf::Up;
  // Cleared before the click, since a slot may open a dialog and the button would stay drawn as
  // pressed. A press on one half released over the other clicks neither.
  const TUpDownHalf pressed = FPressed;
  FPressed = TUpDownHalf::None;
  update();
  if (overUp) {
    if (pressed == TUpDownHalf::Up) ClickUp();
  } else if (pressed == TUpDownHalf::Down) {
    ClickDown();
  }
}

void TNumUpDown::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Plus)
    ClickUp();
  else if (event->key() == Qt::Key_Minus)
    ClickDown();
  else
    QWidget::keyPressEvent(event);
}

void TNumUpDown::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) update();
  QWidget::changeEvent(event);
}

void TNumUpDown::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int h = height();
  // At height 21 both rectangles are 11 rows high and share row 10, where the lower button is
  // drawn over the upper one.
  const struct {
    TUpDownHalf half;
    QRect rect;
    QStyle::PrimitiveElement arrow;
  } halves[] = {{TUpDownHalf::Up, QRect(0, 0, width(), h / 2 + 1), QStyle::PE_IndicatorArrowUp},
                {TUpDownHalf::Down, QRect(0, h / 2, width(), h - h / 2), QStyle::PE_IndicatorArrowDown}};
  for (const auto& half : halves) {
    QStyleOptionButton button;
    button.initFrom(this);
    button.rect = half.rect;
    // The focus is shown once, by the frame around both buttons below.
    button.state &= ~QStyle::State_HasFocus;
    button.state |= FPressed == half.half ? QStyle::State_Sunken : QStyle::State_Raised;
    style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &button, &painter, this);
    QStyleOption arrow(button);
    arrow.rect = half.rect.adjusted(3, 2, -3, -2);
    if (FPressed == half.half) arrow.rect.translate(1, 1);
    style()->drawPrimitive(half.arrow, &arrow, &painter, this);
  }
  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = rect().adjusted(1, 1, -1, -1);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
  }
}

} // namespace sv
