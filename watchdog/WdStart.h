#pragma once
// The start screen of a start at logon: the suite's logo and the program's version on the desktop for a few
// seconds, so that the user sees that the watchdog has started before it goes into the background.

#include <QString>
#include <QWidget>

class QLabel;

namespace sv {

class TStartScreen : public QWidget {
  Q_OBJECT
 public:
  explicit TStartScreen(QWidget* Parent = nullptr);

  // Shows the version text under the logo and the screen (not modal), centred on the primary monitor.
  void ShowMsg(const QString& VersInfo);

  QLabel* Image;
  QLabel* lblVers;

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  void UpdatePictures();
};

// The start screen of a forced start: shows VersInfo and closes and frees itself after Ms milliseconds (the
// main window's start timer). Gives the screen, which lives until then.
TStartScreen* ShowStartScreen(const QString& VersInfo, int Ms = 3000);

} // namespace sv
