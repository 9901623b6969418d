#pragma once
// The style of the suite's forms: Qt's Fusion with lines a user can see. Fusion draws the boxes of check
// boxes and radio buttons, the frames of fields and lists and its focus marks in shades of the window's own
// colour, less than 2:1 against it, so that an unchecked box all but vanishes in the dark palette. This style
// draws those indicators itself and redraws those frames over Fusion's, in colours that stand at least 3:1
// against the window, field and button colours of the palette in use; a control with the focus shows it as
// a solid line two pixels wide. Everything else is Fusion's.

#include <QColor>
#include <QPalette>
#include <QProxyStyle>

namespace sv {

// The colour of the outlines of indicators and frames: between the text and the window colour of Palette,
// moved toward the text until it stands 3:1 against the window, field and button colours.
QColor OutlineColor(const QPalette& Palette);
// The colour of focus marks: the highlight colour, moved toward the text until it stands 3:1 against the
// window, field and button colours.
QColor FocusColor(const QPalette& Palette);

class TSuiteStyle : public QProxyStyle {
  Q_OBJECT
 public:
  TSuiteStyle();

  void drawPrimitive(PrimitiveElement Element, const QStyleOption* Option, QPainter* Painter,
                     const QWidget* Widget = nullptr) const override;
  // The tab that holds the keyboard focus is marked by the focus line round it.
  void drawControl(ControlElement Element, const QStyleOption* Option, QPainter* Painter,
                   const QWidget* Widget = nullptr) const override;
  void drawComplexControl(ComplexControl Control, const QStyleOptionComplex* Option, QPainter* Painter,
                          const QWidget* Widget = nullptr) const override;
  // Lists and text areas get a frame two pixels wide, room for the focus line inside the view.
  int pixelMetric(PixelMetric Metric, const QStyleOption* Option = nullptr,
                  const QWidget* Widget = nullptr) const override;
  // Lists and text areas repaint their frame when the focus comes or goes, as it shows the focus.
  void polish(QWidget* Widget) override;
  void unpolish(QWidget* Widget) override;
  using QProxyStyle::polish;
  using QProxyStyle::unpolish;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
};

} // namespace sv
