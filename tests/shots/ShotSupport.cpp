#include "tests/shots/ShotSupport.h"

#include "dialogs/StyleUtils.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFont>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QRadioButton>
#include <QScrollBar>
#include <QSplitterHandle>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace sv::test {

namespace {

// The smallest screen a form must fit, and the window manager's title bar above the client area.
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 720;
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

void CheckNames(QWidget& form, const QString& name, QStringList& faults) {
  for (QWidget* w : ShownWidgets(form)) {
    if (!IsControl(*w)) continue;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    if (iface == nullptr) {
      faults << name + QStringLiteral(": ") + Describe(*w) + QStringLiteral(" is not accessible");
      continue;
    }
    if (iface->text(QAccessible::Name).trimmed().isEmpty())
      faults << name + QStringLiteral(": ") + Describe(*w) + QStringLiteral(" has no accessible name");
    if (iface->role() == QAccessible::Client)
      faults << name + QStringLiteral(": ") + Describe(*w) + QStringLiteral(" tells no role but \"client\"");
  }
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
        if ((item->flags() & Qt::ItemIsUserCheckable) && !item->isHidden())
          checkEntry(*list, list->visualItemRect(item), item->text());
      }
    } else if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
      for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if (((*it)->flags() & Qt::ItemIsUserCheckable) && !(*it)->isHidden())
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
  if (!form.isWindow() || form.layout() == nullptr) return;
  const QSize shown = form.size();
  form.resize(1, 1);
  Settle();
  const QSize least = form.size();
  if (least.width() > kScreenWidth || least.height() + kTitleBar > kScreenHeight)
    faults << name + QStringLiteral(": at its smallest the window is %1 x %2, more than a screen of %3 x %4")
                         .arg(least.width())
                         .arg(least.height() + kTitleBar)
                         .arg(kScreenWidth)
                         .arg(kScreenHeight);
  for (QWidget* w : ShownWidgets(form)) {
    if (w == &form || IsInnerPart(*w)) continue;
    const bool control = IsControl(*w);
    const auto* label = qobject_cast<const QLabel*>(w);
    if (!control && (label == nullptr || (label->text().isEmpty() && label->pixmap().isNull()))) continue;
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

} // namespace

QStringList CheckForm(QWidget& form, const QString& name) {
  QStringList faults;
  CheckNames(form, name, faults);
  {
    const TPicture picture(form);
    CheckIndicators(form, name, picture, faults);
    CheckFrames(form, name, picture, faults);
  }
  CheckTabOrder(form, name, faults);
  CheckFocusMarks(form, name, faults);
  CheckMinimumSize(form, name, faults);
  return faults;
}

bool ShotSession::Shoot(QWidget& widget, const QString& name) {
  widget.show();
  Settle();
  const QString style = dark_ ? QStringLiteral("dark") : QStringLiteral("light");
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

int RunShots(int argc, char** argv, const std::function<void(ShotSession&)>& draw) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <output folder> light|dark [check]\n", argv[0]);
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QString outDir = QString::fromLocal8Bit(argv[1]);
  const bool dark = QString::fromLatin1(argv[2]) == "dark";
  const bool check = argc > 3 && QString::fromLatin1(argv[3]) == "check";
  if (!check) QDir().mkpath(outDir);
  QApplication::setFont(QFont("DejaVu Sans", 9));
  SetDarkMode(dark);
  ShotSession session(outDir, dark, check);
  draw(session);
  if (check) {
    std::fprintf(stderr, "%d fault(s)\n", int(session.Faults().size()));
    return session.Faults().isEmpty() ? 0 : 1;
  }
  return 0;
}

} // namespace sv::test
