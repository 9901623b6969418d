#include "watchdog/WdStart.h"

#include "dialogs/FormUtils.h"

#include <QBoxLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSvgRenderer>
#include <QTimer>

namespace sv {

namespace {

// The logo at 96 dpi.
constexpr int kLogoWidth = 400;
constexpr int kLogoHeight = 175;
constexpr int kRadius = 18;

} // namespace

TStartScreen::TStartScreen(QWidget* Parent)
    : QWidget(Parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("StartScreen"));
  // Only the card of the logo shows: the corners outside it are transparent.
  setAttribute(Qt::WA_TranslucentBackground);
  Image = new QLabel(this);
  Image->setObjectName(QStringLiteral("Image"));
  lblVers = new QLabel(this);
  lblVers->setObjectName(QStringLiteral("lblVers"));
  lblVers->setAlignment(Qt::AlignCenter);
  lblVers->setTextFormat(Qt::PlainText);
  QFont bold = lblVers->font();
  bold.setBold(true);
  lblVers->setFont(bold);
  // The logo's card is light in either style: its text keeps the card's dark colour.
  QPalette text = lblVers->palette();
  text.setColor(QPalette::WindowText, QColor(0x0b, 0x2a, 0x4d));
  lblVers->setPalette(text);

  auto* form = new QVBoxLayout(this);
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(0);
  form->addWidget(Image);
  form->addWidget(lblVers);
  UpdatePictures();
}

void TStartScreen::UpdatePictures() {
  const QSize size(ScaleToFormPpi(kLogoWidth, this), ScaleToFormPpi(kLogoHeight, this));
  const qreal ratio = devicePixelRatioF();
  QPixmap logo(size * ratio);
  logo.setDevicePixelRatio(ratio);
  logo.fill(Qt::transparent);
  QSvgRenderer renderer(QStringLiteral(":/sv/watchdog/logo.svg"));
  QPainter painter(&logo);
  renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
  painter.end();
  Image->setPixmap(logo);
  Image->setFixedSize(size);
  const int margin = ScaleToFormPpi(kRadius, this);
  lblVers->setContentsMargins(margin, 0, margin, margin);
}

void TStartScreen::paintEvent(QPaintEvent*) {
  // A light card with round corners under logo and version, in either style; the rest stays transparent.
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal pen = ScaleToFormPpi(3, this);
  const QRectF card = QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
  QPainterPath path;
  const qreal radius = ScaleToFormPpi(kRadius, this);
  path.addRoundedRect(card, radius, radius);
  painter.fillPath(path, QColor(0xf4, 0xf8, 0xfc));
  painter.setPen(QPen(QColor(0x1b, 0x5e, 0x9e), pen));
  painter.drawPath(path);
}

void TStartScreen::ShowMsg(const QString& VersInfo) {
  lblVers->setText(VersInfo);
  // The logo is drawn for the density of the screen the form opens on.
  UpdatePictures();
  adjustSize();
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen != nullptr) {
    const QRect area = screen->geometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
  show();
}

TStartScreen* ShowStartScreen(const QString& VersInfo, int Ms) {
  auto* screen = new TStartScreen;
  screen->setAttribute(Qt::WA_DeleteOnClose);
  screen->ShowMsg(VersInfo);
  QTimer::singleShot(Ms, screen, &QWidget::close);
  return screen;
}

} // namespace sv
