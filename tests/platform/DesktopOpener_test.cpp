#include "platform/DesktopOpener.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

namespace sv {
namespace {

// The opener's verdict: its exit code when it ends within the wait, "opened" while it still runs (it hands
// the page to a program in the foreground), and "no opener" where PATH has none. The address reaches it
// whole.
TEST(DesktopOpener, TellsWhetherAProgramShowsThePage) {
  QTemporaryDir bin;
  ASSERT_TRUE(bin.isValid());
  const QString opener = bin.filePath("xdg-open");
  const QByteArray path = qgetenv("PATH");
  const QUrl page = QUrl::fromLocalFile("/usr/share/help/a page.html").resolved(QUrl("#part"));
  const struct {
    const char* name;
    QByteArray script; // empty: no opener on PATH
    TDesktopOpen outcome;
  } cases[] = {
      {"found a program", "exit 0", TDesktopOpen::doOpened},
      {"no browser", "exit 3", TDesktopOpen::doNotOpened},
      {"the program failed", "exit 4", TDesktopOpen::doNotOpened},
      {"shows it in the foreground", "sleep 30", TDesktopOpen::doOpened},
      {"none on PATH", "", TDesktopOpen::doNoOpener},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(opener);
    QFile::remove(bin.filePath("given"));
    if (!c.script.isEmpty()) {
      test::WriteFileBytes(
          opener, "#!/bin/sh\nPATH=/usr/bin:/bin\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/given\"\n" +
                      c.script + '\n');
      QFile::setPermissions(opener, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    qputenv("PATH", QFile::encodeName(bin.path()));
    int calls = 0;
    QElapsedTimer clock;
    clock.start();
    const TDesktopOpen outcome = OpenWithDesktop(page, 1500, [&calls] { ++calls; });
    qputenv("PATH", path);
    EXPECT_EQ(outcome, c.outcome);
    // An opener that ends gives its verdict at once; one that keeps running is waited for the whole time.
    EXPECT_LT(clock.elapsed(), 10000);
    if (c.script == "sleep 30") {
      EXPECT_GE(clock.elapsed(), 1400);
      EXPECT_GT(calls, 5);
    }
    if (c.script.isEmpty()) continue;
    // The opener writes down what it was given as it starts, which may be after a verdict of "opened".
    QFile given(bin.filePath("given"));
    EXPECT_TRUE(test::WaitFor([&] { return given.exists() && given.size() > 0; }));
    ASSERT_TRUE(given.open(QIODevice::ReadOnly));
    EXPECT_EQ(QUrl::fromEncoded(given.readAll()), page);
  }
}

} // namespace
} // namespace sv
