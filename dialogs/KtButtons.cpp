/*
 * Lays out, paints and drives two kinds of buttons with a picture and a caption. Both hand their
 * settings to a TButtonDraw, which measures the two parts, has CalcButtonLayout place them and
 * draws them over a background painted by the style. TKtButton builds on the clicking of
 * QPushButton, while TKtSpeedButton turns mouse, keyboard and shortcut events into its own state:
 * FDown is the lasting setting, FState the look derived from it and from a press in progress.
 * Grouped speed buttons find each other through their common parent. An accessibility factory,
 * registered by the first button made, describes both kinds to screen readers.
 */
#include "dialogs/KtButtons.h"

#include "dialogs/FormUtils.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/GetText.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QBoxLayout>
#include <QCursor>
#include <QDialog>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcutEvent>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStyleOptionToolButton>
#include <QStylePainter>

#include <algorithm>

namespace sv {

TButtonPositions CalcButtonLayout(const QSize& Client, const QSize& Picture, const QSize& Text,
                                  TButtonLayout Layout, int Margin, int Spacing, bool RightToLeft) {
  if (RightToLeft) {
    if (Layout == blGlyphLeft)
      Layout = blGlyphRight;
    else if (Layout == blGlyphRight)
      Layout = blGlyphLeft;
  }
  const int w = Client.width();
  const int h = Client.height();
  const bool horizontal = Layout == blGlyphLeft || Layout == blGlyphRight;
  TButtonPositions pos;
  // Across the axis the + 1 puts an odd leftover pixel before the item: a picture 24 high in a
  // client 27 high starts at (27 - 24 + 1) / 2 = 2, with 1 pixel left below.
  if (horizontal) {
    pos.Glyph.setY((h - Picture.height() + 1) / 2);
    pos.Text.setY((h - Text.height() + 1) / 2);
  } else {
    pos.Glyph.setX((w - Picture.width() + 1) / 2);
    pos.Text.setX((w - Text.width() + 1) / 2);
  }
  // Must come before the margin cases: with one part missing, a negative Spacing becomes 0, so
  // Margin -1 centres the remaining part instead of sharing the room in thirds.
  if (Text.width() == 0 || Picture.width() == 0) Spacing = 0;
  const int length = horizontal ? w : h;
  const int picture = horizontal ? Picture.width() : Picture.height();
  const int text = horizontal ? Text.width() : Text.height();
  // Example with length 100, picture 24 and text 40: Margin -1 and Spacing 4 give a margin of (100
  // - 68 + 1) / 2 = 16; Margin -1 and Spacing -1 give (100 - 64) / 3 = 12 for both; Margin 10 and
  // Spacing -1 give a spacing of (100 - 10 - 64) / 2 = 13, which leaves 13 after the text.
  if (Margin == -1) {
    if (Spacing < 0) {
      Margin = (length - (picture + text)) / 3;
      Spacing = Margin;
    } else {
      Margin = (length - (picture + Spacing + text) + 1) / 2;
    }
  } else if (Spacing < 0) {
    Spacing = (length - Margin - picture - text) / 2;
  }
  // The right and bottom layouts count from the far edge, so Margin is the gap beside the picture
  // there. With width 100, Margin 16 and Spacing 4, a picture 24 wide on the right starts at 60
  // and a text 40 wide at 60 - 4 - 40 = 16.
  switch (Layout) {
  case blGlyphLeft:
    pos.Glyph.setX(Margin);
    pos.Text.setX(Margin + picture + Spacing);
    break;
  case blGlyphRight:
    pos.Glyph.setX(w - Margin - picture);
    pos.Text.setX(pos.Glyph.x() - Spacing - text);
    break;
  case blGlyphTop:
    pos.Glyph.setY(Margin);
    pos.Text.setY(Margin + picture + Spacing);
    break;
  case blGlyphBottom:
    pos.Glyph.setY(h - Margin - picture);
    pos.Text.setY(pos.Glyph.y() - Spacing - text);
    break;
  }
  return pos;
}

QSize TButtonDraw::ContentSize(const QWidget& Widget, const QString& Caption, TButtonLayout Layout,
                               int Spacing) const {
  const QSize picture = FImages != nullptr && FImages->HasPicture(FImageIndex) ? ImageSize(Widget) : QSize();
  const QSize caption = TextSize(Widget, Caption, 100000, false);
  // A negative Spacing asks to share out free room, and a size hint has none to share, so it
  // counts as 0.
  const int spacing = picture.isEmpty() || caption.isEmpty() ? 0 : std::max(Spacing, 0);
  if (Layout == blGlyphLeft || Layout == blGlyphRight)
    return {picture.width() + spacing + caption.width(), std::max(picture.height(), caption.height())};
  return {std::max(picture.width(), caption.width()), picture.height() + spacing + caption.height()};
}

QSize TButtonDraw::ImageSize(const QWidget& Widget) const {
  if (FImages == nullptr) return {0, 0};
  const int size = ScaleToFormPpi(FImages->Size(), &Widget);
  return {size, size};
}

QSize TButtonDraw::TextSize(const QWidget& Widget, const QString& Caption, int Width, bool WordWrap) {
  if (Caption.isEmpty()) return {0, 0};
  const int flags = Qt::TextShowMnemonic | (WordWrap ? Qt::TextWordWrap : 0);
  // The height is practically unbounded, so the result is the caption's own size; a width below 1,
  // as from a button squeezed to nothing, is raised to 1.
  return Widget.fontMetrics().boundingRect(QRect(0, 0, std::max(Width, 1), 100000), flags, Caption).size();
}

// State only decides between the enabled and the disabled look here; a pressed button shows
// through the Offset its caller passes.
QRect TButtonDraw::Draw(QPainter& Painter, const QWidget& Widget, const QRect& Client, const QPoint& Offset,
                        const QString& Caption, TButtonLayout Layout, int Margin, int Spacing,
                        TButtonState State, bool WordWrap) const {
  const bool hasPicture = FImages != nullptr && FImages->HasPicture(FImageIndex);
  const QSize picture = hasPicture ? ImageSize(Widget) : QSize(0, 0);
  const QSize text = TextSize(Widget, Caption, Client.width(), WordWrap);
  const TButtonPositions pos = CalcButtonLayout(Client.size(), picture, text, Layout, Margin, Spacing,
                                                Widget.layoutDirection() == Qt::RightToLeft);
  const QPoint origin = Client.topLeft() + Offset;
  const bool disabled = State == bsDisabled;
  const QPalette::ColorGroup group = disabled ? QPalette::Disabled : QPalette::Active;
  if (hasPicture) {
    const QPixmap pixmap = FImages->Pixmap(FImageIndex, picture.width(), Widget.devicePixelRatioF(),
                                           Widget.palette().color(group, QPalette::ButtonText));
    // Save and restore keep the reduced opacity from spreading to the caption drawn next.
    Painter.save();
    if (disabled) Painter.setOpacity(0.4);
    Painter.drawPixmap(origin + pos.Glyph, pixmap);
    Painter.restore();
  }
  const QRect textRect(origin + pos.Text, text);
  if (!Caption.isEmpty()) {
    Painter.setPen(Widget.palette().color(group, QPalette::ButtonText));
    Painter.drawText(textRect, Qt::AlignCenter | Qt::TextShowMnemonic | (WordWrap ? Qt::TextWordWrap : 0),
                     Caption);
  }
  return textRect;
}

namespace {

// A button shows the pictures of an icon list it does not own, and repaints when one changes.
void LinkImages(QWidget& Button, QPointer<TSvgIconList>& Slot, TSvgIconList* Images, TButtonDraw& Draw) {
  // Disconnecting first keeps a replaced list from repainting this button, and keeps the same list
  // set twice from being connected twice. Slot reads null once its list is destroyed.
  if (Slot != nullptr) QObject::disconnect(Slot, nullptr, &Button, nullptr);
  Slot = Images;
  if (Images != nullptr)
    QObject::connect(Images, &TSvgIconList::Changed, &Button, qOverload<>(&QWidget::update));
  Draw.SetImages(Images, Draw.ImageIndex());
}

} // namespace

// ---------------------------------------------------------------------------------------------------------

namespace {

// What a screen reader hears of the suite's buttons: a button (checkable when it stays down), named by its
// caption without the mnemonic mark, or by its hint when it shows only a picture; "press" clicks it.
class TKtButtonAccessible : public QAccessibleWidget {
 public:
  explicit TKtButtonAccessible(QWidget* Button) : QAccessibleWidget(Button, QAccessible::Button) {}

  // Qt's own name of a widget without one falls back on the title of the group box it sits in: a button
  // is read by what it says itself, and only a button that says nothing by a label that names it.
  QString text(QAccessible::Text Kind) const override {
    // A name set with setAccessibleName goes first, through the base class. Otherwise the order is
    // caption, tool tip, then label: a button with caption "..." and tool tip "Choose folder" is
    // read as "Choose folder".
    if (Kind != QAccessible::Name || !widget()->accessibleName().isEmpty())
      return QAccessibleWidget::text(Kind);
    QString result;
    if (const auto* speed = qobject_cast<const TKtSpeedButton*>(widget()))
      result = speed->Caption();
    else if (const auto* button = qobject_cast<const QAbstractButton*>(widget()))
      result = button->text();
    result = WithoutHotkey(result).trimmed();
    // A caption of signs only ("...", ">") says nothing: the hint names the button then.
    if (std::none_of(result.begin(), result.end(), [](QChar c) { return c.isLetterOrNumber(); }))
      result = widget()->toolTip().trimmed();
    if (result.isEmpty()) result = BuddyLabelText(widget());
    return result;
  }

  QAccessible::State state() const override {
    QAccessible::State result = QAccessibleWidget::state();
    // A speed button is a plain QWidget, so the base class knows nothing of its group or press
    // state; in group 0 it cannot stay down and is not checkable.
    if (const auto* speed = qobject_cast<const TKtSpeedButton*>(widget())) {
      result.checkable = speed->GroupIndex() != 0;
      result.checked = speed->GroupIndex() != 0 && speed->Down();
      result.pressed = speed->State() == bsDown;
    } else if (const auto* button = qobject_cast<const QPushButton*>(widget())) {
      result.checkable = button->isCheckable();
      result.checked = button->isChecked();
      result.pressed = button->isDown();
      result.defaultButton = button->isDefault();
    }
    return result;
  }

  QStringList actionNames() const override {
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
  }

  void doAction(const QString& Action) override {
    if (Action != pressAction() || !widget()->isEnabled()) return QAccessibleWidget::doAction(Action);
    if (auto* speed = qobject_cast<TKtSpeedButton*>(widget()))
      speed->Click();
    else if (auto* button = qobject_cast<QAbstractButton*>(widget()))
      button->click();
  }
};

QAccessibleInterface* KtButtonAccessible(const QString& ClassName, QObject* Object) {
  // The names carry the namespace because Qt passes the class name of the meta object. A null
  // return leaves the object to Qt's other factories.
  if (ClassName != QLatin1String("sv::TKtButton") && ClassName != QLatin1String("sv::TKtSpeedButton"))
    return nullptr;
  auto* widget = qobject_cast<QWidget*>(Object);
  return widget == nullptr ? nullptr : new TKtButtonAccessible(widget);
}

// Qt asks the factories when a screen reader (or a test) first looks at a widget; one registration serves
// every button.
void RegisterAccessible() {
  [[maybe_unused]] static const bool registered = (QAccessible::installFactory(&KtButtonAccessible), true);
}

} // namespace

TKtButton::TKtButton(QWidget* Parent) : QPushButton(Parent) {
  // In a dialog QPushButton turns autoDefault on by itself, and Enter would then press the focused
  // button instead of the one chosen with setDefault.
  setAutoDefault(false);
  RegisterAccessible();
}

TKtButton::TKtButton(const QString& Caption, QWidget* Parent) : QPushButton(Caption, Parent) {
  setAutoDefault(false);
  RegisterAccessible();
}

void TKtButton::SetLayout(TButtonLayout Layout) {
  FLayout = Layout;
  updateGeometry();
  update();
}

void TKtButton::SetMargin(int Margin) {
  if (Margin < -1) return;
  // The margin is not part of sizeHint, so a repaint is enough; layout, spacing and picture count
  // there, and their setters call updateGeometry as well.
  FMargin = Margin;
  update();
}

void TKtButton::SetSpacing(int Spacing) {
  FSpacing = Spacing;
  updateGeometry();
  update();
}

void TKtButton::SetWordWrap(bool WordWrap) {
  FWordWrap = WordWrap;
  updateGeometry();
  update();
}

void TKtButton::SetImages(TSvgIconList* Images) {
  LinkImages(*this, FImages, Images, FDraw);
  updateGeometry();
  update();
}

void TKtButton::SetImageIndex(int Index) {
  FDraw.SetImages(FImages, Index);
  updateGeometry();
  update();
}

QSize TKtButton::sizeHint() const {
  QStyleOptionButton option;
  initStyleOption(&option);
  return style()->sizeFromContents(QStyle::CT_PushButton, &option,
                                   FDraw.ContentSize(*this, text(), FLayout, FSpacing), this);
}

QSize TKtButton::minimumSizeHint() const {
  // An invalid size means no minimum: a layout may then make the button narrower than its
  // unwrapped caption, which breaks into lines.
  return FWordWrap ? QSize() : sizeHint();
}

void TKtButton::paintEvent(QPaintEvent* /*Event*/) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  // FDraw paints caption and picture after the bevel, so the option goes to the style without
  // them.
  option.text.clear();
  option.icon = QIcon();
  painter.drawControl(QStyle::CE_PushButtonBevel, option);
  QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
  QPoint offset;
  if (isDown() || isChecked())
    offset = QPoint(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
                    style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));
  const TButtonState state = !isEnabled() ? bsDisabled : isDown() ? bsDown : bsUp;
  FDraw.Draw(painter, *this, contents, offset, text(), FLayout, FMargin, FSpacing, state, FWordWrap);
  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = contents.adjusted(1, 1, -1, -1);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
  }
}

void TKtButton::mouseDoubleClickEvent(QMouseEvent* Event) {
  // A second click in quick succession is one more press.
  mousePressEvent(Event);
}

void TKtButton::keyPressEvent(QKeyEvent* Event) {
  const bool enter = Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter;
  // The keypad's Enter carries KeypadModifier, so that one is masked out. With another modifier,
  // on a repeat from a held key or in a dialog, the event goes on to QPushButton.
  if (enter && isEnabled() && !Event->isAutoRepeat() &&
      (Event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
      qobject_cast<QDialog*>(window()) == nullptr) {
    click();
    return;
  }
  QPushButton::keyPressEvent(Event);
}

// ---------------------------------------------------------------------------------------------------------

TKtSpeedButton::TKtSpeedButton(QWidget* Parent) : QWidget(Parent) {
  resize(23, 22);
  setAttribute(Qt::WA_Hover);
  setMouseTracking(true);
  RegisterAccessible();
}

void TKtSpeedButton::SetCaption(const QString& Caption) {
  FCaption = Caption;
  UpdateShortcut();
  updateGeometry();
  update();
}

void TKtSpeedButton::UpdateShortcut() {
  // The old shortcut has to go first, or the former letter would keep firing. Id 0 stands for
  // none: "&Save" grabs Alt+S where the platform has mnemonics, "Save" grabs nothing.
  if (FShortcutId != 0) releaseShortcut(FShortcutId);
  FShortcutId = 0;
  const QKeySequence mnemonic = QKeySequence::mnemonic(FCaption);
  if (!mnemonic.isEmpty()) FShortcutId = grabShortcut(mnemonic);
}

// A request the rules forbid returns without effect, so mouseReleaseEvent and KeyClick read FDown
// afterwards to see what they got. No signal is fired from here.
void TKtSpeedButton::SetDown(bool Value) {
  if (FGroupIndex == 0) Value = false;
  if (Value == FDown) return;
  if (FDown && !FAllowAllUp) return;
  FDown = Value;
  FState = Value ? bsExclusive : bsUp;
  // A disabled button can change FDown but keeps its disabled look; changeEvent shows the new
  // setting once it is enabled.
  if (!isEnabled()) FState = bsDisabled;
  update();
  if (Value) UpdateExclusive();
}

void TKtSpeedButton::SetGroupIndex(int Value) {
  if (Value == FGroupIndex) return;
  FGroupIndex = Value;
  // A button already down that joins a group raises the one down there, and the group takes over
  // its AllowAllUp.
  UpdateExclusive();
}

void TKtSpeedButton::SetAllowAllUp(bool Value) {
  if (Value == FAllowAllUp) return;
  FAllowAllUp = Value;
  UpdateExclusive();
}

void TKtSpeedButton::SetFlat(bool Value) {
  FFlat = Value;
  update();
}

void TKtSpeedButton::SetTransparent(bool Value) {
  FTransparent = Value;
  update();
}

void TKtSpeedButton::SetLayout(TButtonLayout Value) {
  FLayout = Value;
  update();
}

void TKtSpeedButton::SetMargin(int Value) {
  if (Value < -1) return;
  FMargin = Value;
  update();
}

void TKtSpeedButton::SetSpacing(int Value) {
  FSpacing = Value;
  update();
}

void TKtSpeedButton::SetImages(TSvgIconList* Images) {
  LinkImages(*this, FImages, Images, FDraw);
  update();
}

void TKtSpeedButton::SetImageIndex(int Index) {
  FDraw.SetImages(FImages, Index);
  update();
}

void TKtSpeedButton::Click() {
  // Down and State are left alone here; the mouse and keyboard handlers settle them before they
  // call Click.
  emit Clicked();
}

QSize TKtSpeedButton::sizeHint() const {
  const int pad = 6;
  return FDraw.ContentSize(*this, FCaption, FLayout, FSpacing)
      .grownBy(QMargins(pad, pad, pad, pad))
      .expandedTo(QSize(23, 22));
}

bool TKtSpeedButton::Inside(const QPoint& Pos) const {
  // The bottom row counts as inside, as the mouse tracking of such buttons always did.
  return Pos.x() >= 0 && Pos.x() < width() && Pos.y() >= 0 && Pos.y() <= height();
}

void TKtSpeedButton::UpdateExclusive() {
  if (parentWidget() == nullptr) return;
  // Direct children only: buttons with the same GroupIndex in different containers form separate
  // groups.
  for (TKtSpeedButton* other : parentWidget()->findChildren<TKtSpeedButton*>(Qt::FindDirectChildrenOnly))
    if (other != this) other->ButtonPressed(*this);
}

// The receiving side of UpdateExclusive. FDown is written directly, because SetDown would refuse
// to raise a button without AllowAllUp. Example: in group 1 A is down and B gets clicked; B sets
// its own FDown first, then A finds both down and goes up.
void TKtSpeedButton::ButtonPressed(const TKtSpeedButton& Sender) {
  if (Sender.FGroupIndex != FGroupIndex || FGroupIndex == 0) return;
  if (Sender.FDown && FDown) {
    FDown = false;
    FState = isEnabled() ? bsUp : bsDisabled;
    update();
  }
  FAllowAllUp = Sender.FAllowAllUp;
}

bool TKtSpeedButton::event(QEvent* Event) {
  if (Event->type() == QEvent::Shortcut) {
    if (static_cast<QShortcutEvent*>(Event)->shortcutId() == FShortcutId && isEnabled() && isVisible()) {
      Click();
      return true;
    }
  }
  return QWidget::event(Event);
}

void TKtSpeedButton::mousePressEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton || !isEnabled()) return;
  // A button already down keeps its bsExclusive look during the press. FDragging marks the press
  // as this button's until the release.
  if (!FDown) {
    FState = bsDown;
    update();
  }
  FDragging = true;
}

void TKtSpeedButton::mouseMoveEvent(QMouseEvent* Event) {
  if (!FDragging) return;
  // While the press lasts, the look follows the pointer: off the button it shows up, back on it
  // pressed. A release outside clicks nothing.
  TButtonState state = FDown ? bsExclusive : bsUp;
  if (Inside(Event->position().toPoint())) state = FDown ? bsExclusive : bsDown;
  if (state != FState) {
    FState = state;
    update();
  }
}

void TKtSpeedButton::mouseReleaseEvent(QMouseEvent* Event) {
  if (!FDragging || Event->button() != Qt::LeftButton) return;
  FDragging = false;
  const bool doClick = Inside(Event->position().toPoint());
  if (FGroupIndex == 0) {
    FState = bsUp;
    FMouseInControl = false;
  } else if (doClick) {
    // SetDown may refuse: in a group without AllowAllUp a click on the down button leaves it down,
    // yet Clicked still fires.
    SetDown(!FDown);
    if (!FDown) FState = bsUp;
  } else {
    FState = FDown ? bsExclusive : bsUp;
  }
  update();
  // Clicked comes after the state is settled, so a handler reads the final Down.
  if (doClick) Click();
  // The pointer may be elsewhere by the time the handler returns, so the hot state is taken afresh
  // from the real cursor position.
  FMouseInControl = FFlat && isEnabled() && Inside(mapFromGlobal(QCursor::pos()));
}

void TKtSpeedButton::KeyClick() {
  if (FGroupIndex == 0) {
    FState = isEnabled() ? bsUp : bsDisabled;
  } else {
    SetDown(!FDown);
    if (!FDown) FState = bsUp;
  }
  update();
  Click();
}

void TKtSpeedButton::keyPressEvent(QKeyEvent* Event) {
  if (!isEnabled()) return QWidget::keyPressEvent(Event);
  switch (Event->key()) {
  case Qt::Key_Space:
    // Space only arms the button; FSpacePressed lets keyReleaseEvent accept just a release whose
    // press came to this button. Enter, below, clicks at once.
    if (!Event->isAutoRepeat() && !FSpacePressed) {
      FSpacePressed = true;
      if (!FDown) {
        FState = bsDown;
        update();
      }
    }
    return;
  case Qt::Key_Return:
  case Qt::Key_Enter:
    KeyClick();
    return;
  default:
    QWidget::keyPressEvent(Event);
  }
}

void TKtSpeedButton::keyReleaseEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Space && !Event->isAutoRepeat() && FSpacePressed) {
    FSpacePressed = false;
    // A button disabled between press and release drops the flag but clicks nothing.
    if (isEnabled()) KeyClick();
    return;
  }
  QWidget::keyReleaseEvent(Event);
}

void TKtSpeedButton::focusOutEvent(QFocusEvent* Event) {
  // Space held while the focus leaves clicks nothing.
  if (FSpacePressed) {
    FSpacePressed = false;
    FState = !isEnabled() ? bsDisabled : (FDown && FGroupIndex != 0) ? bsExclusive : bsUp;
  }
  QWidget::focusOutEvent(Event);
}

void TKtSpeedButton::mouseDoubleClickEvent(QMouseEvent* Event) {
  // Qt sends the second press as a double click. A button that is up treats it as an ordinary
  // press, so quick clicks all count; on a down one FDragging stays off and the release that
  // follows does nothing.
  if (FDown)
    emit DoubleClicked();
  else
    mousePressEvent(Event);
}

void TKtSpeedButton::enterEvent(QEnterEvent* /*Event*/) {
  if (isEnabled() && !FDragging && QWidget::mouseGrabber() == nullptr) {
    FMouseInControl = true;
    if (FFlat) update();
  }
}

void TKtSpeedButton::leaveEvent(QEvent* /*Event*/) {
  if (!FMouseInControl) return;
  FMouseInControl = false;
  if (FFlat) update();
}

void TKtSpeedButton::changeEvent(QEvent* Event) {
  if (Event->type() == QEvent::EnabledChange) {
    // FDown outlives disabling, so a grouped button that was down returns to bsExclusive when
    // enabled again.
    FState = !isEnabled() ? bsDisabled : (FDown && FGroupIndex != 0) ? bsExclusive : bsUp;
    if (!isEnabled()) FMouseInControl = false;
    update();
  }
  QWidget::changeEvent(Event);
}

void TKtSpeedButton::paintEvent(QPaintEvent* /*Event*/) {
  QStylePainter painter(this);
  const bool pressed = FState == bsDown || FState == bsExclusive;
  const bool hot = FMouseInControl && isEnabled();
  if (!FTransparent) painter.fillRect(rect(), palette().color(QPalette::Button));
  if (FFlat) {
    if (hot || pressed) {
      QStyleOptionToolButton option;
      option.initFrom(this);
      option.state |= QStyle::State_AutoRaise;
      if (hot) option.state |= QStyle::State_MouseOver | QStyle::State_Raised;
      if (pressed) option.state |= QStyle::State_Sunken | QStyle::State_On;
      painter.drawPrimitive(QStyle::PE_PanelButtonTool, option);
    }
  } else {
    QStyleOptionButton option;
    option.initFrom(this);
    option.state |= pressed ? QStyle::State_Sunken : QStyle::State_Raised;
    if (FState == bsExclusive) option.state |= QStyle::State_On;
    painter.drawPrimitive(QStyle::PE_PanelButtonCommand, option);
  }
  // The dotted fill marks a button that stays down; a flat one under the pointer goes without it,
  // which leaves the hover look visible.
  if (FState == bsExclusive && !(FFlat && hot))
    painter.fillRect(rect().adjusted(2, 2, -2, -2),
                     QBrush(palette().color(QPalette::Light), Qt::Dense4Pattern));
  const QPoint offset = pressed ? QPoint(1, 1) : QPoint();
  FDraw.Draw(painter, *this, rect(), offset, FCaption, FLayout, FMargin, FSpacing, FState, false);
  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = rect().adjusted(2, 2, -2, -2);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
  }
}

QHBoxLayout* AddOkCancelButtons(QDialog& Dialog, QWidget& Parent, TSvgIconList* Images, TKtButton*& Ok,
                                TKtButton*& Cancel) {
  Ok = new TKtButton(_d(DialogsTextDomain, "OK"), &Parent);
  Ok->setObjectName(QStringLiteral("OKBtn"));
  Cancel = new TKtButton(_d(DialogsTextDomain, "Cancel"), &Parent);
  Cancel->setObjectName(QStringLiteral("CancelBtn"));
  for (TKtButton* b : {Ok, Cancel}) {
    b->SetImages(Images);
    b->SetLayout(blGlyphLeft);
  }
  Ok->SetImageIndex(0);
  Ok->SetModalResult(mrOk);
  // Default and autoDefault are separate settings, so OK takes the dialog's Enter although its
  // constructor switched autoDefault off.
  Ok->setDefault(true);
  Cancel->SetImageIndex(1);
  Cancel->SetModalResult(mrCancel);
  // The buttons close the dialog through these connections; SetModalResult just stores a number.
  QObject::connect(Ok, &QPushButton::clicked, &Dialog, &QDialog::accept);
  QObject::connect(Cancel, &QPushButton::clicked, &Dialog, &QDialog::reject);
  // Parent owns the buttons, but the row has no owner until the caller adds it to a layout, as the
  // TInputStringDialog constructor does with addLayout.
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(Ok);
  row->addWidget(Cancel);
  return row;
}

TKtButton* MakeGlyphButton(QWidget* Parent, const QString& Name, const QString& Caption, const QString& Hint,
                           TSvgIconList* Images, int Glyph) {
  auto* b = new TKtButton(Caption, Parent);
  b->setObjectName(Name);
  if (!Hint.isEmpty()) {
    b->setToolTip(Hint);
    // A button with a caption is read by its caption.
    if (Caption.isEmpty()) b->setAccessibleName(Hint);
  }
  b->SetImages(Images);
  b->SetImageIndex(Glyph);
  // Without this the picture would sit above the caption, the class's initial layout.
  b->SetLayout(blGlyphLeft);
  b->setAutoDefault(false);
  return b;
}

} // namespace sv
