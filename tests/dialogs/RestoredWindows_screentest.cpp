// The main windows restored from settings that a larger desktop at 100% saved: run once on a screen at 100%
// and once on one at 200% (tests/CMakeLists.txt gives the screen), each window opens whole on the screen,
// its buttons in reach.
#include "device-backup/PkMainForm.h"
#include "device-backup/PkProgram.h"
#include "foundation/IniFileUtils.h"
#include "platform/FolderDevices.h"
#include "tests/support/TestSupport.h"
#include "watchdog/DirectMain.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

namespace sv {
namespace {

::testing::AssertionResult WholeOnItsScreen(const QWidget& window) {
  const QRect area = window.screen()->availableGeometry();
  if (area.contains(window.frameGeometry())) return ::testing::AssertionSuccess();
  const QRect f = window.frameGeometry();
  return ::testing::AssertionFailure() << "window at " << f.x() << "," << f.y() << " " << f.width() << "x"
                                       << f.height() << " on a work area of " << area.width() << "x"
                                       << area.height() << " at scale " << window.devicePixelRatioF();
}

// Places a 1920 x 1080 desktop at 100% saves: at its lower right, or far off a smaller screen.
const QPoint SavedPlaces[] = {{1500, 900}, {1000, 500}, {-400, -300}, {5000, 3000}};

TEST(RestoredWindows, PortakeepOpensWholeOnTheScreen) {
  for (const QPoint& at : SavedPlaces) {
    SCOPED_TRACE(testing::Message() << "saved at " << at.x() << "," << at.y());
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QDir().mkpath(tmp.filePath("devices"));
    TPkSettings saved;
    saved.Left = at.x();
    saved.Top = at.y();
    saved.Save(tmp.filePath("Portakeep.ini"));
    TScriptedPrompt prompt;
    TMainFormSetup setup;
    setup.Backend = std::make_shared<TFolderDeviceBackend>(tmp.filePath("devices"));
    setup.IniName = tmp.filePath("Portakeep.ini");
    setup.JobDir = tmp.filePath("jobs/");
    setup.SettingsFolder = tmp.path() + u'/';
    setup.DesktopFolder = tmp.filePath("desktop");
    setup.Prompt = &prompt;
    TMainForm form(setup);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(WholeOnItsScreen(form));
  }
}

TEST(RestoredWindows, SvWatchdogOpensWholeOnTheScreen) {
  for (const QPoint& at : SavedPlaces) {
    SCOPED_TRACE(testing::Message() << "saved at " << at.x() << "," << at.y());
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    {
      // A window the user had made large on the larger desktop.
      TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(tmp.filePath("SvWatchdog.ini"), true);
      ini.WriteInteger(QStringLiteral("Config"), QStringLiteral("Left"), at.x());
      ini.WriteInteger(QStringLiteral("Config"), QStringLiteral("Top"), at.y());
      ini.WriteInteger(QStringLiteral("Config"), QStringLiteral("Width"), 1400);
      ini.WriteInteger(QStringLiteral("Config"), QStringLiteral("Height"), 900);
      ini.UpdateFile();
    }
    TScriptedPrompt prompt;
    TfrmSvWatchdog form(tmp.path(), {});
    form.SetPrompt(&prompt);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(WholeOnItsScreen(form));
    form.Core().SetGoStandby(false);
    form.close();
  }
}

} // namespace
} // namespace sv
