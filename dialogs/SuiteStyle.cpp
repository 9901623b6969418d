#include "dialogs/SuiteStyle.h"

#include "dialogs/StyleUtils.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace sv {

namespace {

// A little above 3:1, so that a line still reaches it where it is drawn over a shade of its ground.
constexpr double kLineContrast = 3.3;

QColor Mix(const QColor& From, const QColor& To, double T) {
  return QColor::fromRgbF(float(From.redF() + (To.redF() - From.redF()) * T),
                          float(From.greenF() + (To.greenF() - From.greenF()) * T),
                          float(From.blueF() + (To.blueF() - From.blueF()) * T));
}

// Start, moved toward Toward in steps until it stands out against every ground of the palette.
QColor StandOut(const QColor& Start, const QColor& Toward, const QPalette& Palette) {
  // Light: the face of raised buttons and combo boxes, and splitter handles, are shaded toward it.
  const QColor grounds[] = {Palette.color(QPalette::Window), Palette.color(QPalette::Base),
                            Palette.color(QPalette::Button), Palette.color(QPalette::Light)};
  constexpr int steps = 20;
  for (int step = 0; step <= steps; ++step) {
    const QColor c = Mix(Start, Toward, double(step) / steps);
    if (std::all_of(std::begin(grounds), std::end(grounds),
                    [&c](const QColor& g) { return ContrastRatio(c, g) >= kLineContrast; }))
      return c;
  }
  return Toward;
}

bool KeyboardFocus(const QStyleOption& Option) {
  return (Option.state & QStyle::State_HasFocus) && (Option.state & QStyle::State_KeyboardFocusChange);
}

// A line of Width pixels just inside Rect, with rounded corners of Radius.
void DrawEdge(QPainter& Painter, const QRect& Rect, const QColor& Color, int Width, qreal Radius) {
  Painter.save();
  // At a scale such as 125% a smoothed line falls across two device pixels, each partly covered, and fades
  // below 3:1 against its ground; unsmoothed, it covers whole device pixels in its full colour.
  const qreal ratio = Painter.device() != nullptr ? Painter.device()->devicePixelRatioF() : 1.0;
  Painter.setRenderHint(QPainter::Antialiasing, ratio == std::floor(ratio));
  Painter.setBrush(Qt::NoBrush);
  Painter.setPen(QPen(Color, Width));
  const qreal half = Width / 2.0;
  Painter.drawRoundedRect(QRectF(Rect).adjusted(half, half, -half, -half), Radius, Radius);
  Painter.restore();
}

// The outline of a field, list or box, or the focus mark in its place.
void DrawOutline(QPainter& Painter, const QRect& Rect, const QPalette& Palette, bool Focus, qreal Radius) {
  if (Focus)
    DrawEdge(Painter, Rect, FocusColor(Palette), 2, Radius);
  else
    DrawEdge(Painter, Rect, OutlineColor(Palette), 1, Radius);
}

void DrawCheckBox(QPainter& Painter, const QStyleOption& Option) {
  const QPalette& palette = Option.palette;
  const QRect r = Option.rect;
  QColor fill = palette.color(QPalette::Base);
  if (Option.state & QStyle::State_Sunken) fill = Mix(fill, palette.color(QPalette::Text), 0.15);
  Painter.save();
  Painter.fillRect(r, fill);
  DrawOutline(Painter, r, palette, KeyboardFocus(Option), 0);
  Painter.setRenderHint(QPainter::Antialiasing, true);
  const QColor mark = palette.color(QPalette::Text);
  if (Option.state & QStyle::State_On) {
    QPainterPath tick;
    tick.moveTo(r.left() + r.width() * 0.24, r.top() + r.height() * 0.52);
    tick.lineTo(r.left() + r.width() * 0.43, r.top() + r.height() * 0.72);
    tick.lineTo(r.left() + r.width() * 0.77, r.top() + r.height() * 0.29);
    Painter.setPen(QPen(mark, std::max(1.5, r.width() / 7.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    Painter.drawPath(tick);
  } else if (Option.state & QStyle::State_NoChange) {
    const qreal h = std::max(2.0, r.height() / 6.0);
    Painter.fillRect(QRectF(r.left() + r.width() * 0.25, r.center().y() + 0.5 - h / 2, r.width() * 0.5, h),
                     mark);
  }
  Painter.restore();
}

void DrawRadioButton(QPainter& Painter, const QStyleOption& Option) {
  const QPalette& palette = Option.palette;
  const QRectF r = QRectF(Option.rect);
  QColor fill = palette.color(QPalette::Base);
  if (Option.state & QStyle::State_Sunken) fill = Mix(fill, palette.color(QPalette::Text), 0.15);
  const bool focus = KeyboardFocus(Option);
  const qreal width = focus ? 2 : 1;
  Painter.save();
  Painter.setRenderHint(QPainter::Antialiasing, true);
  Painter.setBrush(fill);
  Painter.setPen(QPen(focus ? FocusColor(palette) : OutlineColor(palette), width));
  Painter.drawEllipse(r.adjusted(width / 2, width / 2, -width / 2, -width / 2));
  if (Option.state & QStyle::State_On) {
    Painter.setPen(Qt::NoPen);
    Painter.setBrush(palette.color(QPalette::Text));
    const qreal radius = r.width() * 0.22;
    Painter.drawEllipse(r.center(), radius, radius);
  }
  Painter.restore();
}

} // namespace

QColor OutlineColor(const QPalette& Palette) {
  const QColor text = Palette.color(QPalette::WindowText);
  return StandOut(Mix(text, Palette.color(QPalette::Window), 0.5), text, Palette);
}

QColor FocusColor(const QPalette& Palette) {
  return StandOut(Palette.color(QPalette::Highlight), Palette.color(QPalette::WindowText), Palette);
}

TSuiteStyle::TSuiteStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void TSuiteStyle::drawPrimitive(PrimitiveElement Element, const QStyleOption* Option, QPainter* Painter,
                                const QWidget* Widget) const {
  switch (Element) {
  case PE_IndicatorCheckBox:
    DrawCheckBox(*Painter, *Option);
    return;
  case PE_IndicatorRadioButton:
    DrawRadioButton(*Painter, *Option);
    return;
  case PE_FrameFocusRect:
    // As Fusion: only a focus the keyboard moved is marked.
    if (Option->state & State_KeyboardFocusChange)
      DrawEdge(*Painter, Option->rect, FocusColor(Option->palette), 1, 1);
    return;
  case PE_PanelButtonCommand:
    // Fusion's own mark on a button is a shade of the highlight, too faint on a small light button.
    QProxyStyle::drawPrimitive(Element, Option, Painter, Widget);
    if (KeyboardFocus(*Option)) DrawEdge(*Painter, Option->rect, FocusColor(Option->palette), 2, 2);
    return;
  case PE_FrameLineEdit:
    QProxyStyle::drawPrimitive(Element, Option, Painter, Widget);
    DrawOutline(*Painter, Option->rect, Option->palette, Option->state & State_HasFocus, 2);
    return;
  case PE_Frame:
    QProxyStyle::drawPrimitive(Element, Option, Painter, Widget);
    DrawOutline(*Painter, Option->rect, Option->palette, Option->state & State_HasFocus, 0);
    return;
  default:
    QProxyStyle::drawPrimitive(Element, Option, Painter, Widget);
  }
}

void TSuiteStyle::drawControl(ControlElement Element, const QStyleOption* Option, QPainter* Painter,
                              const QWidget* Widget) const {
  QProxyStyle::drawControl(Element, Option, Painter, Widget);
  if (Element == CE_TabBarTab && KeyboardFocus(*Option))
    DrawEdge(*Painter, Option->rect.adjusted(1, 1, -1, 0), FocusColor(Option->palette), 2, 2);
}

void TSuiteStyle::drawComplexControl(ComplexControl Control, const QStyleOptionComplex* Option,
                                     QPainter* Painter, const QWidget* Widget) const {
  QProxyStyle::drawComplexControl(Control, Option, Painter, Widget);
  if (Control == CC_ComboBox) {
    const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(Option);
    // A combo box that takes typing shows the focus as a field does; one that only drops down, as a button.
    const bool editable = combo != nullptr && combo->editable;
    const bool focus = editable ? bool(Option->state & State_HasFocus) : KeyboardFocus(*Option);
    if (combo == nullptr || combo->frame) DrawOutline(*Painter, Option->rect, Option->palette, focus, 2);
  } else if (Control == CC_SpinBox) {
    const auto* spin = qstyleoption_cast<const QStyleOptionSpinBox*>(Option);
    if (spin == nullptr || spin->frame)
      DrawOutline(*Painter, Option->rect, Option->palette, Option->state & State_HasFocus, 2);
  }
}

int TSuiteStyle::pixelMetric(PixelMetric Metric, const QStyleOption* Option, const QWidget* Widget) const {
  if (Metric == PM_DefaultFrameWidth && qobject_cast<const QAbstractScrollArea*>(Widget) != nullptr) return 2;
  return QProxyStyle::pixelMetric(Metric, Option, Widget);
}

void TSuiteStyle::polish(QWidget* Widget) {
  QProxyStyle::polish(Widget);
  if (qobject_cast<QAbstractScrollArea*>(Widget)) Widget->installEventFilter(this);
}

void TSuiteStyle::unpolish(QWidget* Widget) {
  if (qobject_cast<QAbstractScrollArea*>(Widget)) Widget->removeEventFilter(this);
  QProxyStyle::unpolish(Widget);
}

bool TSuiteStyle::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::FocusIn || Event->type() == QEvent::FocusOut)
    if (auto* w = qobject_cast<QWidget*>(Watched)) w->update();
  return QProxyStyle::eventFilter(Watched, Event);
}

} // namespace sv
