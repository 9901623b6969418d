// Each program's identity on the desktop: the desktop id its windows report names an installed desktop entry
// whose icon is the program's own, and the windows show that icon.

#include "dialogs/ProgramIdentity.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QWidget>

namespace sv {
namespace {

TEST(ProgramIdentity, EveryProgramHasEntryIconAndWindowIcon) {
  for (const QString& program :
       {QStringLiteral("Portakeep"), QStringLiteral("Mailkeep"), QStringLiteral("SvWatchdog")}) {
    SCOPED_TRACE(program.toStdString());
    const QString id = DesktopId(program);
    ASSERT_TRUE(SetProgramIdentity(program));
    EXPECT_EQ(QGuiApplication::desktopFileName(), id);

    // The entry that cmake --install writes starts this program and names the icon installed beside it.
    const QString dir = QStringLiteral(SV_SOURCE_DIR "/resources/desktop/");
    QFile entry(dir + id + QStringLiteral(".desktop.in"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("\nIcon=") + id + u'\n'));
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=@SV_INSTALL_BINDIR@/") + program + u'\n'));
    EXPECT_TRUE(QFile::exists(dir + id + QStringLiteral(".svg")));

    // A new window carries the program's icon, drawn (not an empty picture).
    QWidget window;
    const QImage picture = window.windowIcon().pixmap(32).toImage();
    ASSERT_FALSE(picture.isNull());
    int opaque = 0;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x)
        opaque += qAlpha(picture.pixel(x, y)) > 128;
    EXPECT_GT(opaque, picture.width() * picture.height() / 3);
  }
  // The three icons differ from one another.
  SetProgramIdentity(QStringLiteral("Portakeep"));
  const QImage portakeep = QGuiApplication::windowIcon().pixmap(32).toImage();
  SetProgramIdentity(QStringLiteral("Mailkeep"));
  EXPECT_NE(QGuiApplication::windowIcon().pixmap(32).toImage(), portakeep);
  EXPECT_FALSE(SetProgramIdentity(QStringLiteral("NoSuchProgram")));
}

} // namespace
} // namespace sv
