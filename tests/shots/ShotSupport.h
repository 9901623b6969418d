#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace sv::test {

// What a shots program draws into: one PNG per form and style, named <form>-<style>.png.
class ShotSession {
public:
  ShotSession(QString outDir, bool dark) : outDir_(std::move(outDir)), dark_(dark) {}

  // Shows the widget (offscreen), lets it lay itself out and saves a picture of it. Returns false when the
  // picture could not be written.
  bool Shoot(QWidget& widget, const QString& name);

  bool Dark() const { return dark_; }

private:
  QString outDir_;
  bool dark_;
};

// The main of every shots program: `shots_<name> <output folder> light|dark`. It starts a QApplication on
// the offscreen platform with the project's fonts and the chosen style, then calls `draw`.
int RunShots(int argc, char** argv, const std::function<void(ShotSession&)>& draw);

} // namespace sv::test
