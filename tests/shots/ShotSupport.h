#pragma once
// The frame of every shots program: one picture per form and style, and the same forms checked as a user of
// the desktop needs them. With "check" as the third argument a shots program writes no pictures; each form it
// would draw is checked instead, and the program fails when one check fails (CTest runs every shots program
// so, in light and dark style):
// - every control has an accessible name, and no control reports itself as a plain client area; a button is
//   read by its own caption (an image button by its tooltip), a control with a label by that label, no
//   control by the title of the group it sits in when it has a label of its own, nor by the name of a button,
//   nor by its value; a titled group is read by its own title, a value beside its caption by that caption
//   (even when it is empty), and a program's window tells the role of a window;
// - no two captions of a window mark the same Alt key;
// - check boxes, radio buttons and check marks in lists, and the frames of fields and lists, stand at least
//   3:1 against what surrounds them; the focus mark of every control changes its pixels by at least 3:1;
// - the tab order follows the visual order: it never goes back up to a control above and left of the last;
// - a window fits the screen at its minimum size, and there every control lies whole inside the window and
//   keeps at least its minimum size, and no label cuts its text (one that ends it in "..." holds it whole in
//   its tooltip);
// - every icon and picture has pixels enough for the screen's scale: it is drawn from a scalable image, not
//   blown up from a smaller bitmap.
// The mode may carry a scale, "check@1.25" or "check@2" (likewise "draw@2" for pictures): the forms are then
// shown on a screen that a desktop at that scale gives, 1366 x 768 at 125% and 2560 x 1440 at 200%, and
// the window must fit that screen's logical size (1093 x 614 and 1280 x 720). At 100% the screen is
// 1280 x 720.

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace sv::test {

// What a shots program draws into: one PNG per form and style, named <form>-<style>.png.
class ShotSession {
 public:
  ShotSession(QString outDir, bool dark, bool check = false, QString scaleSuffix = {})
      : outDir_(std::move(outDir)), dark_(dark), check_(check), scaleSuffix_(std::move(scaleSuffix)) {}

  // Shows the widget (offscreen), lets it lay itself out and saves a picture of it (or, in check mode, checks
  // it). Returns false when the picture could not be written or a check failed.
  bool Shoot(QWidget& widget, const QString& name);

  bool Dark() const { return dark_; }
  // What the checks found so far, one line each.
  const QStringList& Faults() const { return faults_; }

 private:
  QString outDir_;
  bool dark_;
  bool check_;
  // Added to the names of pictures and faults when a scale is given, as "@125".
  QString scaleSuffix_;
  QStringList faults_;
};

// The checks of check mode on one shown form: one line per fault, each naming the form and the control.
// The form must fit the screen it is shown on.
QStringList CheckForm(QWidget& form, const QString& name);

// The main of every shots program: `shots_<name> <output folder> light|dark [draw|check][@<scale>]`. It
// starts a QApplication on the offscreen platform, on a screen of the scale's size, with the project's fonts
// and the chosen style, then calls `draw`. In check mode it exits with 1 when a check failed.
int RunShots(int argc, char** argv, const std::function<void(ShotSession&)>& draw);

} // namespace sv::test
