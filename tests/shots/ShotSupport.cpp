#include "tests/shots/ShotSupport.h"

#include "dialogs/FormUtils.h"
#include "dialogs/KtButtons.h"
#include "dialogs/StyleUtils.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHash>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QMenuBar>
#include <QPixmap>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSplitterHandle>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace sv::test {

namespace {

// The window manager's title bar above the client area, in logical pixels (it grows with the scale as the
// forms do).
constexpr int kTitleBar = 32;
// Non-text contrast that WCAG asks of the parts of a control a user must see to find and use it.
constexpr double kMinContrast = 3.0;

void Settle() {
  for (int i = 0; i < 5; ++i)
    QApplication::processEvents();
}

QString Describe(const QWidget& w) {
  QString text = QString::fromLatin1(w.metaObject()->className());
  if (!w.objectName().isEmpty()) return text + QStringLiteral(" '") + w.objectName() + u'\'';
  // An unnamed control is told by the nearest named one around it.
  for (const QWidget* p = w.parentWidget(); p != nullptr; p = p->parentWidget())
    if (!p->objectName().isEmpty()) return text + QStringLiteral(" in '") + p->objectName() + u'\'';
  return text;
}

// A part that another control draws and speaks for: the edit of a combo or spin box, scroll bars, the
// viewport, header and header corner of a list, a splitter's handle.
bool IsInnerPart(const QWidget& w) {
  if (qobject_cast<const QScrollBar*>(&w) || qobject_cast<const QHeaderView*>(&w) ||
      qobject_cast<const QSplitterHandle*>(&w) || w.inherits("QTableCornerButton"))
    return true;
  for (const QWidget* p = w.parentWidget(); p != nullptr; p = p->parentWidget()) {
    if (qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractSpinBox*>(p)) return true;
    if (p->isWindow()) break;
  }
  if (const auto* area = qobject_cast<const QAbstractScrollArea*>(w.parentWidget()))
    if (area->viewport() == &w) return true;
  return false;
}

// Something a user works: a button, or whatever takes the focus by the tab key. A widget that hands its
// focus on to another (a tab widget to its tab bar) is worked through that one, and it speaks for it.
bool IsControl(const QWidget& w) {
  if (IsInnerPart(w) || w.focusProxy() != nullptr) return false;
  if (qobject_cast<const QAbstractButton*>(&w)) return true;
  if (w.inherits("sv::TKtSpeedButton")) return true;
  return (w.focusPolicy() & Qt::TabFocus) != 0;
}

bool Shown(const QWidget& w, const QWidget& form) {
  return w.isVisibleTo(&form) && !w.size().isEmpty();
}

// The shown widgets of the form, the form first.
QList<QWidget*> ShownWidgets(QWidget& form) {
  QList<QWidget*> result{&form};
  for (QWidget* w : form.findChildren<QWidget*>())
    if (!w->isWindow() && Shown(*w, form)) result.append(w);
  return result;
}

QRect RectIn(const QWidget& w, const QWidget& form, const QRect& r) {
  return QRect(w.mapTo(&form, r.topLeft()), r.size());
}
QRect RectIn(const QWidget& w, const QWidget& form) {
  return RectIn(w, form, w.rect());
}

// A picture of the form, read in the form's coordinates.
class TPicture {
 public:
  explicit TPicture(QWidget& form) : FImage(form.grab().toImage()), FRatio(FImage.devicePixelRatio()) {}
  std::optional<QColor> At(const QPoint& p) const {
    const QPoint d(int(p.x() * FRatio), int(p.y() * FRatio));
    if (!FImage.rect().contains(d)) return std::nullopt;
    return FImage.pixelColor(d);
  }
  // The strongest contrast of any pixel in Area against Ground.
  double MaxContrast(const QRect& Area, const QColor& Ground) const {
    double best = 1.0;
    const int x0 = int(Area.left() * FRatio), y0 = int(Area.top() * FRatio);
    const int x1 = int((Area.right() + 1) * FRatio), y1 = int((Area.bottom() + 1) * FRatio);
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (FImage.rect().contains(x, y))
          best = std::max(best, ContrastRatio(FImage.pixelColor(x, y), Ground));
    return best;
  }

 private:
  QImage FImage;
  double FRatio;
};

QString Ratio(double r) {
  return QString::number(r, 'f', 2) + QStringLiteral(":1");
}

// A caption as a screen reader says it, without the blanks around it.
QString WithoutMnemonic(const QString& caption) {
  return WithoutHotkey(caption).trimmed();
}

// The name a button has of its own: its caption, or for a button that shows a picture (a caption without a
// letter or digit, such as "..." or ">") the text of its tooltip. Empty for a control that is no button.
QString OwnButtonName(const QWidget& w) {
  QString caption;
  if (const auto* speed = qobject_cast<const TKtSpeedButton*>(&w))
    caption = speed->Caption();
  else if (const auto* button = qobject_cast<const QAbstractButton*>(&w))
    caption = button->text();
  else
    return {};
  caption = WithoutMnemonic(caption);
  const bool words =
      std::any_of(caption.begin(), caption.end(), [](QChar c) { return c.isLetterOrNumber(); });
  return words ? caption : w.toolTip().trimmed();
}

// The titles of the group boxes around the control.
QStringList GroupTitles(const QWidget& w) {
  QStringList titles;
  for (const QWidget* p = w.parentWidget(); p != nullptr && !p->isWindow(); p = p->parentWidget())
    if (const auto* group = qobject_cast<const QGroupBox*>(p))
      if (!group->title().isEmpty()) titles << WithoutMnemonic(group->title());
  return titles;
}

// The visible label of a control, as a screen reader should say it: the text of the label whose buddy it is.
QString LabelOf(const QWidget& w) {
  return BuddyLabelText(&w).trimmed();
}

// A name as compared with a label: the colon that closes a caption is no part of it.
QString Spoken(QString text) {
  text = text.trimmed();
  if (text.endsWith(u':')) text.chop(1);
  return text.trimmed();
}

// Whether a control is read by its label: the name holds the label's words ("Start: Select date" for
// "Start:"), or the label adds to the name what the control shows ("Files (3)" for "Files").
bool ReadByLabel(const QString& spoken, const QString& label) {
  const QString a = Spoken(spoken), b = Spoken(label);
  if (a.isEmpty()) return b.isEmpty();
  return a.contains(b, Qt::CaseInsensitive) || b.contains(a, Qt::CaseInsensitive);
}

// The caption in front of a label that shows a value: in a grid, the label ending in a colon in the same row
// just left of it; in a form layout, the label of its row. Null for a label that stands for itself or is the
// caption of another control.
const QLabel* CaptionBefore(const QLabel& value) {
  const QWidget* parent = value.parentWidget();
  if (parent == nullptr || value.buddy() != nullptr) return nullptr;
  for (auto* grid : parent->findChildren<QGridLayout*>()) {
    const int index = grid->indexOf(&value);
    if (index < 0) continue;
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(index, &row, &column, &rows, &columns);
    if (column == 0) return nullptr;
    const QLayoutItem* item = grid->itemAtPosition(row, column - 1);
    const auto* caption = item != nullptr ? qobject_cast<const QLabel*>(item->widget()) : nullptr;
    return caption != nullptr && caption->text().trimmed().endsWith(u':') ? caption : nullptr;
  }
  for (auto* form : parent->findChildren<QFormLayout*>())
    if (const auto* caption = qobject_cast<const QLabel*>(form->labelForField(const_cast<QLabel*>(&value))))
      return caption->text().trimmed().endsWith(u':') ? caption : nullptr;
  return nullptr;
}

// What a field holds, which a screen reader tells after its name: the text of a combo box, a line edit or a
// spin box.
QString ValueOf(const QWidget& w) {
  if (const auto* combo = qobject_cast<const QComboBox*>(&w)) return combo->currentText().trimmed();
  if (const auto* edit = qobject_cast<const QLineEdit*>(&w)) return edit->text().trimmed();
  if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(&w)) return spin->text().trimmed();
  return {};
}

// What is read besides the controls: a program's window by the role of a window, a titled group by its own
// title (or its label), and a label that shows a value beside its caption by that caption, never by the
// value itself or, where the value is empty, by the text of a neighbour.
void CheckShownNames(QWidget& form, const QString& name, const QList<QWidget*>& shown, QStringList& faults) {
  // A window of its own in the task bar; the pictures of single controls show them in an untitled one.
  if (form.isWindow() && !form.inherits("QDialog") && form.windowType() == Qt::Window &&
      !form.windowTitle().isEmpty())
    if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&form);
        iface != nullptr && iface->role() != QAccessible::Window && iface->role() != QAccessible::Dialog)
      faults << name + QStringLiteral(": ") + Describe(form) +
                    QStringLiteral(" tells the role %1, not that of a window").arg(int(iface->role()));
  for (QWidget* w : shown) {
    if (w == &form || IsInnerPart(*w)) continue;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    if (iface == nullptr) continue;
    const QString spoken = iface->text(QAccessible::Name).trimmed();
    const QString told = QStringLiteral(" is read as \"") + spoken + u'"';
    if (const auto* group = qobject_cast<const QGroupBox*>(w)) {
      const QString title = WithoutMnemonic(group->title());
      if (!title.isEmpty() && LabelOf(*w).isEmpty() && spoken != title)
        faults << name + QStringLiteral(": ") + Describe(*w) + told +
                      QStringLiteral(", not by its own title \"") + title + u'"';
      continue;
    }
    const auto* label = qobject_cast<const QLabel*>(w);
    if (label == nullptr || IsControl(*w) || !label->pixmap().isNull()) continue;
    const QLabel* before = CaptionBefore(*label);
    const QString caption = before != nullptr ? WithoutMnemonic(before->text()) : LabelOf(*w);
    if (!caption.isEmpty() && !ReadByLabel(spoken, caption))
      faults << name + QStringLiteral(": ") + Describe(*w) + told +
                    QStringLiteral(", not by its caption \"") + caption + u'"';
  }
}

// Every Alt key of the window reaches one control: two captions that mark the same letter leave the key to
// whichever Qt finds first, and the other is never reached by it.
void CheckMnemonics(QWidget& form, const QString& name, QStringList& faults) {
  QMap<QString, QStringList> owners;
  const auto add = [&](const QString& caption, const QString& who) {
    const QKeySequence key = QKeySequence::mnemonic(caption);
    if (key.isEmpty()) return;
    QStringList& list = owners[key.toString(QKeySequence::PortableText)];
    if (!list.contains(who)) list << who;
  };
  for (QWidget* w : ShownWidgets(form)) {
    const QString who = Describe(*w);
    if (const auto* speed = qobject_cast<const TKtSpeedButton*>(w))
      add(speed->Caption(), who);
    else if (const auto* button = qobject_cast<const QAbstractButton*>(w))
      add(button->text(), who);
    else if (const auto* label = qobject_cast<const QLabel*>(w);
             label != nullptr && label->buddy() != nullptr)
      add(label->text(), Describe(*label->buddy()));
    else if (const auto* group = qobject_cast<const QGroupBox*>(w))
      add(group->title(), who);
    else if (const auto* tabs = qobject_cast<const QTabBar*>(w)) {
      for (int i = 0; i < tabs->count(); ++i)
        if (tabs->isTabVisible(i))
          add(tabs->tabText(i), who + QStringLiteral(" tab \"%1\"").arg(tabs->tabText(i)));
    } else if (const auto* bar = qobject_cast<const QMenuBar*>(w)) {
      for (const QAction* action : bar->actions())
        if (action->isVisible()) add(action->text(), QStringLiteral("menu \"%1\"").arg(action->text()));
    }
  }
  for (auto it = owners.cbegin(); it != owners.cend(); ++it)
    if (it->size() > 1)
      faults << name + QStringLiteral(": ") + it.key() + QStringLiteral(" is the key of ") +
                    it->join(QStringLiteral(" and "));
}

// Every control has a name of its own: a button is read by its caption (an image button by its tooltip),
// never by the title of the group it sits in or by the caption of another button.
void CheckNames(QWidget& form, const QString& name, QStringList& faults) {
  const QList<QWidget*> shown = ShownWidgets(form);
  // The names of the push buttons: a field read by one of them cannot be told from the button. (A field
  // after a check box or radio button that switches it on may be read by that box's caption.)
  QHash<QString, const QWidget*> buttonNames;
  for (QWidget* w : shown)
    if (IsControl(*w) && !w->inherits("QCheckBox") && !w->inherits("QRadioButton"))
      if (const QString own = OwnButtonName(*w); !own.isEmpty()) buttonNames.insert(own, w);
  for (QWidget* w : shown) {
    if (!IsControl(*w)) continue;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    if (iface == nullptr) {
      faults << name + QStringLiteral(": ") + Describe(*w) + QStringLiteral(" is not accessible");
      continue;
    }
    const QString spoken = iface->text(QAccessible::Name).trimmed();
    if (spoken.isEmpty())
      faults << name + QStringLiteral(": ") + Describe(*w) + QStringLiteral(" has no accessible name");
    if (iface->role() == QAccessible::Client)
      faults << name + QStringLiteral(": ") + Describe(*w) + QStringLiteral(" tells no role but \"client\"");
    if (spoken.isEmpty()) continue;
    const QString own = OwnButtonName(*w);
    const QString told = QStringLiteral(" is read as \"") + spoken + u'"';
    if (!own.isEmpty()) {
      if (spoken != own)
        faults << name + QStringLiteral(": ") + Describe(*w) + told + QStringLiteral(", not by its own \"") +
                      own + u'"';
      continue;
    }
    const QString label = LabelOf(*w);
    if (!label.isEmpty() && !ReadByLabel(spoken, label))
      faults << name + QStringLiteral(": ") + Describe(*w) + told + QStringLiteral(", not by its label \"") +
                    label + u'"';
    else if (GroupTitles(*w).contains(spoken) && !label.isEmpty() && label != spoken)
      faults << name + QStringLiteral(": ") + Describe(*w) + told +
                    QStringLiteral(", the title of its group");
    else if (const QWidget* other = buttonNames.value(spoken); other != nullptr && other != w)
      faults << name + QStringLiteral(": ") + Describe(*w) + told + QStringLiteral(", the name of ") +
                    Describe(*other);
    else if (const QString value = ValueOf(*w); label.isEmpty() && !value.isEmpty() && spoken == value)
      faults << name + QStringLiteral(": ") + Describe(*w) + told + QStringLiteral(", its value");
  }
  CheckShownNames(form, name, shown, faults);
}

// An entry shows a check box when it has a check state: entries of the item widgets may be checked by the
// user by default, and show no box until a state is given.
bool HasCheckBox(Qt::ItemFlags flags, const QVariant& state) {
  return (flags & Qt::ItemIsUserCheckable) && state.isValid();
}

// The check boxes and radio buttons, and the check marks of list entries.
void CheckIndicators(QWidget& form, const QString& name, const TPicture& picture, QStringList& faults) {
  for (QWidget* w : ShownWidgets(form)) {
    auto* button = qobject_cast<QAbstractButton*>(w);
    const bool radio = qobject_cast<QRadioButton*>(w) != nullptr;
    // A control that cannot be used need not stand out (as WCAG has it for inactive parts).
    if (!w->isEnabled()) continue;
    if (button != nullptr && (radio || w->inherits("QCheckBox"))) {
      QStyleOptionButton option;
      option.initFrom(button);
      const QRect box =
          RectIn(*w, form,
                 w->style()->subElementRect(
                     radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, w));
      // The gap between the box and its text is the ground the box stands on.
      const std::optional<QColor> ground = picture.At(QPoint(box.right() + 2, box.center().y()));
      if (!ground) continue;
      // The box is told by its edge: the outer two pixels all round.
      double edge = 1.0;
      for (const QRect& side :
           {QRect(box.left(), box.top(), box.width(), 2), QRect(box.left(), box.bottom() - 1, box.width(), 2),
            QRect(box.left(), box.top(), 2, box.height()),
            QRect(box.right() - 1, box.top(), 2, box.height())})
        edge = std::max(edge, picture.MaxContrast(side, *ground));
      if (edge < kMinContrast)
        faults << name + QStringLiteral(": ") + Describe(*w) + QStringLiteral(" shows its box at ") +
                      Ratio(edge);
    }
    // Entries of a list with a check mark: the mark sits in the square at the left of the entry.
    auto checkEntry = [&](QAbstractItemView& view, const QRect& entry, const QString& text) {
      if (!entry.intersects(view.viewport()->rect())) return;
      const QRect r = RectIn(*view.viewport(), form, entry);
      const std::optional<QColor> ground = picture.At(r.topLeft() + QPoint(1, 1));
      if (!ground) return;
      const double mark = picture.MaxContrast(QRect(r.topLeft(), QSize(r.height(), r.height())), *ground);
      if (mark < kMinContrast)
        faults << name + QStringLiteral(": ") + Describe(view) +
                      QStringLiteral(" shows the check box of \"") + text + QStringLiteral("\" at ") +
                      Ratio(mark);
    };
    if (auto* list = qobject_cast<QListWidget*>(w)) {
      for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem* item = list->item(row);
        if (HasCheckBox(item->flags(), item->data(Qt::CheckStateRole)) && !item->isHidden())
          checkEntry(*list, list->visualItemRect(item), item->text());
      }
    } else if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
      for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if (HasCheckBox((*it)->flags(), (*it)->data(0, Qt::CheckStateRole)) && !(*it)->isHidden())
          checkEntry(*tree, tree->visualItemRect(*it), (*it)->text(0));
    }
  }
}

// The frame of a field or list against the ground beside it, on its left (or right) and top (or bottom)
// side.
void CheckFrames(QWidget& form, const QString& name, const TPicture& picture, QStringList& faults) {
  for (QWidget* w : ShownWidgets(form)) {
    if (IsInnerPart(*w) || !w->isEnabled()) continue;
    bool framed = false;
    if (auto* edit = qobject_cast<QLineEdit*>(w)) framed = edit->hasFrame();
    if (auto* combo = qobject_cast<QComboBox*>(w)) framed = combo->isEditable() && combo->hasFrame();
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) framed = spin->hasFrame();
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
      framed = area->frameShape() != QFrame::NoFrame && area->frameWidth() > 0;
    if (!framed) continue;
    const QRect r = RectIn(*w, form);
    // Off the middle of the sides, where splitter handles have their grip.
    const QPoint mid(r.center().x(), r.top() + r.height() / 3);
    struct Side {
      QPoint outside;
      QRect line;
    };
    const Side horizontal[] = {{QPoint(r.left() - 2, mid.y()), QRect(r.left(), mid.y() - 1, 2, 3)},
                               {QPoint(r.right() + 2, mid.y()), QRect(r.right() - 1, mid.y() - 1, 2, 3)}};
    const Side vertical[] = {{QPoint(mid.x(), r.top() - 2), QRect(mid.x() - 1, r.top(), 3, 2)},
                             {QPoint(mid.x(), r.bottom() + 2), QRect(mid.x() - 1, r.bottom() - 1, 3, 2)}};
    // The ground is read where only what lies around the field is drawn: beside a field that touches
    // another control (the up/down buttons of a number field) the other side is read, as that control's
    // own edge is no ground.
    const auto onGround = [&](const QPoint& p) {
      const QWidget* at = form.childAt(p);
      return at == nullptr || at == w || at->isAncestorOf(w);
    };
    for (const auto& pair : {horizontal, vertical}) {
      const Side* side = nullptr;
      for (const bool free : {true, false}) {
        for (int i = 0; i < 2 && side == nullptr; ++i)
          if (picture.At(pair[i].outside) && (!free || onGround(pair[i].outside))) side = &pair[i];
        if (side != nullptr) break;
      }
      if (side == nullptr) continue;
      const double edge = picture.MaxContrast(side->line, *picture.At(side->outside));
      if (edge < kMinContrast)
        faults << name + QStringLiteral(": ") + Describe(*w) + QStringLiteral(" shows its frame at ") +
                      Ratio(edge);
    }
  }
}

// Each control that the tab key reaches is given the focus as the tab key gives it; the pixels the focus
// changes must change by at least 3:1 somewhere.
void CheckFocusMarks(QWidget& form, const QString& name, QStringList& faults) {
  QWidget* window = form.window();
  // As after a press of the tab key: the style shows the focus it moved.
  window->setAttribute(Qt::WA_KeyboardFocusChange);
  window->activateWindow();
  QApplication::setActiveWindow(window);
  Settle();
  if (QApplication::activeWindow() != window) return;
  QWidget* const before = QApplication::focusWidget();
  for (QWidget* w : ShownWidgets(form)) {
    if (!IsControl(*w) || !(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled()) continue;
    if (w->hasFocus()) w->clearFocus();
    Settle();
    const QRect area = RectIn(*w, form).adjusted(-4, -4, 4, 4) & form.rect();
    const QImage without = form.grab(area).toImage();
    w->setFocus(Qt::TabFocusReason);
    Settle();
    const QImage with = form.grab(area).toImage();
    double change = 1.0;
    for (int y = 0; y < std::min(with.height(), without.height()); ++y)
      for (int x = 0; x < std::min(with.width(), without.width()); ++x)
        change = std::max(change, ContrastRatio(with.pixelColor(x, y), without.pixelColor(x, y)));
    if (!w->hasFocus())
      faults << name + QStringLiteral(": ") + Describe(*w) + QStringLiteral(" does not take the focus");
    else if (change < kMinContrast)
      faults << name + QStringLiteral(": ") + Describe(*w) + QStringLiteral(" shows its focus at ") +
                    Ratio(change);
    w->clearFocus();
  }
  if (before != nullptr) before->setFocus(Qt::OtherFocusReason);
  Settle();
}

// The tab order goes on in reading order: never back up to a control that lies wholly above the last one
// and not to the right of it.
void CheckTabOrder(QWidget& form, const QString& name, QStringList& faults) {
  QList<QWidget*> chain;
  QWidget* w = &form;
  do {
    w = w->nextInFocusChain();
    if (w != &form && form.isAncestorOf(w) && Shown(*w, form) && IsControl(*w) &&
        (w->focusPolicy() & Qt::TabFocus) && !chain.contains(w))
      chain.append(w);
  } while (w != &form && chain.size() < 1000);
  for (qsizetype i = 1; i < chain.size(); ++i) {
    const QRect a = RectIn(*chain[i - 1], form);
    const QRect b = RectIn(*chain[i], form);
    if (b.bottom() < a.top() && b.left() <= a.right())
      faults << name + QStringLiteral(": the tab key goes back up from ") + Describe(*chain[i - 1]) +
                    QStringLiteral(" to ") + Describe(*chain[i]);
  }
}

// At its smallest the window fits the screen, and no control is cut off by the window or squeezed below its
// own minimum.
void CheckMinimumSize(QWidget& form, const QString& name, QStringList& faults) {
  // A pop-up takes the size its owner gives it; no user makes it smaller.
  if (!form.isWindow() || form.layout() == nullptr || form.windowType() == Qt::Popup) return;
  const QSize shown = form.size();
  // What shows at the window's first size, so that a control the layout squeezes to nothing is missed.
  const QList<QWidget*> before = ShownWidgets(form);
  form.resize(1, 1);
  Settle();
  const QSize least = form.size();
  const QSize screen = form.screen()->availableGeometry().size();
  if (least.width() > screen.width() || least.height() + kTitleBar > screen.height())
    faults << name + QStringLiteral(": at its smallest the window is %1 x %2, more than a screen of %3 x %4")
                         .arg(least.width())
                         .arg(least.height() + kTitleBar)
                         .arg(screen.width())
                         .arg(screen.height());
  for (QWidget* w : before) {
    if (w == &form || IsInnerPart(*w)) continue;
    const bool control = IsControl(*w);
    const auto* label = qobject_cast<const QLabel*>(w);
    if (!control && (label == nullptr || (label->text().isEmpty() && label->pixmap().isNull()))) continue;
    if (w->size().isEmpty()) {
      faults << name + QStringLiteral(": at the window's smallest ") + Describe(*w) +
                    QStringLiteral(" is squeezed out of sight");
      continue;
    }
    // Cut off by a parent: scrolled content is not.
    QRect visible = RectIn(*w, form);
    const QRect whole = visible;
    for (const QWidget* p = w->parentWidget(); p != nullptr && p != &form; p = p->parentWidget()) {
      if (const auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget()))
        if (area->viewport() == p) break;
      visible &= RectIn(*p, form);
    }
    visible &= form.rect();
    if (visible != whole) {
      faults << name + QStringLiteral(": at the window's smallest ") + Describe(*w) +
                    QStringLiteral(" is cut off");
      continue;
    }
    // A text on one line that the label is too narrow for is cut where it stops; a label that ends its text
    // with "..." (an elided label) holds it whole in its tooltip. The last pixel of the width a label asks
    // for is the free side of its last letter.
    if (label != nullptr && !label->wordWrap() && !label->text().isEmpty() && label->pixmap().isNull() &&
        w->width() + 1 < label->sizeHint().width()) {
      const bool elided = w->inherits("sv::TElidedLabel");
      if (!elided || w->toolTip() != label->text())
        faults << name + QStringLiteral(": at the window's smallest ") + Describe(*w) +
                      QStringLiteral(" shows \"%1\" cut to %2 of %3 pixels")
                          .arg(label->text())
                          .arg(w->width())
                          .arg(label->sizeHint().width()) +
                      (elided ? QStringLiteral(" without it whole in its tooltip") : QString());
    }
    const QSize hint = w->minimumSizeHint();
    if (control && hint.isValid() &&
        (w->width() < std::min(hint.width(), w->maximumWidth()) ||
         w->height() < std::min(hint.height(), w->maximumHeight())))
      faults << name + QStringLiteral(": at the window's smallest ") + Describe(*w) +
                    QStringLiteral(" is squeezed to %1 x %2 below its %3 x %4")
                        .arg(w->width())
                        .arg(w->height())
                        .arg(hint.width())
                        .arg(hint.height());
  }
  form.resize(shown);
  Settle();
}

// A picture with no pixel to see, as a list's place holder for a missing icon.
bool Blank(const QPixmap& pixmap) {
  const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) != 0) return false;
  return true;
}

// An icon or picture must have a pixel of its own for every pixel of the screen it covers: one blown up from
// a smaller bitmap is blurred, at 200% beyond use. Icons drawn from the scalable sets have any size.
void CheckPictures(QWidget& form, const QString& name, QStringList& faults) {
  const qreal ratio = form.devicePixelRatioF();
  const auto needed = [ratio](const QSize& logical) {
    return QSize(int(logical.width() * ratio), int(logical.height() * ratio));
  };
  // A pixel less than asked comes from rounding at a scale such as 125%.
  const auto enough = [](const QSize& has, const QSize& need) {
    return has.width() + 1 >= need.width() && has.height() + 1 >= need.height();
  };
  const auto fault = [&](const QWidget& w, const QString& what, const QSize& has, const QSize& need) {
    faults << name + QStringLiteral(": ") + Describe(w) + u' ' + what +
                  QStringLiteral(" has %1 x %2 pixels for %3 x %4 on the screen")
                      .arg(has.width())
                      .arg(has.height())
                      .arg(need.width())
                      .arg(need.height());
  };
  // An icon is drawn as the pixmap it gives for its place at the screen's ratio; it gives one at most as
  // large as its largest picture (keeping its aspect, so one side may be shorter).
  const auto checkIcon = [&](const QWidget& w, const QString& what, const QIcon& icon, const QSize& place) {
    if (icon.isNull() || place.isEmpty()) return;
    const QSize need = needed(place);
    const QPixmap pixmap = icon.pixmap(place, ratio);
    const QSize has = pixmap.size();
    if (has.width() + 1 < need.width() && has.height() + 1 < need.height() && !Blank(pixmap))
      fault(w, what, has, need);
  };
  for (QWidget* w : ShownWidgets(form)) {
    if (IsInnerPart(*w)) continue;
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      checkIcon(*w, QStringLiteral("has an icon that"), button->icon(), button->iconSize());
    } else if (auto* label = qobject_cast<QLabel*>(w); label != nullptr && !label->pixmap().isNull()) {
      const QPixmap pixmap = label->pixmap();
      // A picture the label stretches fills the label.
      const QSize shown =
          label->hasScaledContents() ? label->contentsRect().size() : pixmap.deviceIndependentSize().toSize();
      if (!enough(pixmap.size(), needed(shown)))
        fault(*w, QStringLiteral("shows a picture that"), pixmap.size(), needed(shown));
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
      for (int i = 0; i < combo->count(); ++i)
        checkIcon(*w, QStringLiteral("has an icon of \"%1\" that").arg(combo->itemText(i)),
                  combo->itemIcon(i), combo->iconSize());
    } else if (auto* view = qobject_cast<QAbstractItemView*>(w);
               view != nullptr && view->model() != nullptr) {
      const int metric = view->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view);
      const QSize place = view->iconSize().isValid() ? view->iconSize() : QSize(metric, metric);
      const QAbstractItemModel& model = *view->model();
      // The top level of a list or tree: its entries share their icons.
      for (int row = 0; row < std::min(model.rowCount(), 100); ++row)
        for (int column = 0; column < model.columnCount(); ++column) {
          const QModelIndex index = model.index(row, column);
          const QVariant decoration = index.data(Qt::DecorationRole);
          if (decoration.userType() != QMetaType::QIcon) continue;
          checkIcon(*w,
                    QStringLiteral("has an icon of \"%1\" that").arg(index.data(Qt::DisplayRole).toString()),
                    decoration.value<QIcon>(), place);
        }
    }
  }
}

} // namespace

QStringList CheckForm(QWidget& form, const QString& name) {
  QStringList faults;
  CheckNames(form, name, faults);
  CheckMnemonics(form, name, faults);
  {
    const TPicture picture(form);
    CheckIndicators(form, name, picture, faults);
    CheckFrames(form, name, picture, faults);
  }
  CheckTabOrder(form, name, faults);
  CheckFocusMarks(form, name, faults);
  CheckPictures(form, name, faults);
  CheckMinimumSize(form, name, faults);
  return faults;
}

bool ShotSession::Shoot(QWidget& widget, const QString& name) {
  widget.show();
  Settle();
  const QString style = (dark_ ? QStringLiteral("dark") : QStringLiteral("light")) + scaleSuffix_;
  if (check_) {
    const QStringList faults = CheckForm(widget, name + u'-' + style);
    for (const QString& fault : faults)
      std::fprintf(stderr, "%s\n", qPrintable(fault));
    faults_ += faults;
    return faults.isEmpty();
  }
  const QString path = QDir(outDir_).filePath(name + u'-' + style + QStringLiteral(".png"));
  const bool ok = widget.grab().save(path);
  std::fprintf(ok ? stdout : stderr, "%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
  return ok;
}

namespace {

// A screen of the given scale, as a desktop gives it.
struct TScreen {
  double scale;
  QSize pixels;
};
// The smallest screens each scale is used on: a laptop's 1366 x 768 at 125%, a 1440p monitor at 200%.
// Logically each is about 1280 x 720 or less.
constexpr TScreen kScreens[] = {{1.0, {1280, 720}}, {1.25, {1366, 768}}, {2.0, {2560, 1440}}};

// The scale is taken as an X11 desktop sets it, through the screen's logical DPI (Xft.dpi 120 at 125%),
// from which Qt derives the scale of every window; the offscreen platform takes the screen from a
// configuration file. QT_SCALE_FACTOR alone would scale the default screen and not give it the size that
// goes with the scale. What the environment sets on scaling is cleared so that the run is the same
// everywhere.
bool UseScreen(double scale, const QTemporaryDir& dir) {
  QSize pixels(qRound(1280 * scale), qRound(720 * scale));
  for (const TScreen& screen : kScreens)
    if (qFuzzyCompare(screen.scale, scale)) pixels = screen.pixels;
  const QString path = dir.filePath(QStringLiteral("screen.json"));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(QStringLiteral(R"({"screens": [{"name": "shots", "x": 0, "y": 0, "width": %1, "height": %2, )"
                            R"("logicalDpi": %3, "logicalBaseDpi": 96, "dpr": 1}]})")
                 .arg(pixels.width())
                 .arg(pixels.height())
                 .arg(96 * scale)
                 .toUtf8());
  file.close();
  for (const char* name : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_ENABLE_HIGHDPI_SCALING",
                           "QT_SCALE_FACTOR_ROUNDING_POLICY", "QT_FONT_DPI", "QT_USE_PHYSICAL_DPI"})
    qunsetenv(name);
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(path));
  return true;
}

} // namespace

int RunShots(int argc, char** argv, const std::function<void(ShotSession&)>& draw) {
  // The mode and its scale: "check", "check@1.25", "draw@2".
  const QStringList mode = QString::fromLatin1(argc > 3 ? argv[3] : "draw").split(u'@');
  bool scaleOk = true;
  const double scale = mode.size() > 1 ? mode[1].toDouble(&scaleOk) : 1.0;
  if (argc < 3 || mode.size() > 2 || (mode[0] != "draw" && mode[0] != "check") || !scaleOk || scale < 1 ||
      scale > 4) {
    std::fprintf(stderr, "usage: %s <output folder> light|dark [draw|check][@<scale>]\n", argv[0]);
    return 2;
  }
  const QTemporaryDir screenDir;
  if (!screenDir.isValid() || !UseScreen(scale, screenDir)) {
    std::fprintf(stderr, "%s: cannot write the screen's configuration\n", argv[0]);
    return 1;
  }
  QApplication app(argc, argv);
  const QString outDir = QString::fromLocal8Bit(argv[1]);
  const bool dark = QString::fromLatin1(argv[2]) == "dark";
  const bool check = mode[0] == "check";
  if (!check) QDir().mkpath(outDir);
  QApplication::setFont(QFont("DejaVu Sans", 9));
  SetDarkMode(dark);
  const QString suffix = mode.size() > 1 ? QStringLiteral("@%1").arg(qRound(scale * 100)) : QString();
  ShotSession session(outDir, dark, check, suffix);
  draw(session);
  if (check) {
    std::fprintf(stderr, "%d fault(s)\n", int(session.Faults().size()));
    return session.Faults().isEmpty() ? 0 : 1;
  }
  return 0;
}

} // namespace sv::test
