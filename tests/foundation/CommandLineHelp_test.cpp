// The command-line answers: the logic on its own, then the three real programs as processes, which must
// answer
// "--help", "--version" and a mistyped switch without opening a window.

#include "foundation/CommandLineHelp.h"
#include "foundation/SvUtils.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace sv {
namespace {

const TProgramHelp kHelp{QStringLiteral("Prog"),
                         QStringLiteral("[switches] [task]"),
                         QStringLiteral("Does a thing."),
                         {{QStringLiteral("/force"), QStringLiteral("at once")},
                          {QStringLiteral("/ini:<file>"), QStringLiteral("the settings file")}},
                         {}};

TEST(CommandLineHelp, FindsTheRequestAmongOtherArguments) {
  struct Case {
    QStringList args;
    TCommandLineRequest request;
  };
  const Case cases[] = {
      {{}, TCommandLineRequest::None},
      {{QStringLiteral("/force"), QStringLiteral("task")}, TCommandLineRequest::None},
      {{QStringLiteral("/force"), QStringLiteral("--help")}, TCommandLineRequest::Help},
      {{QStringLiteral("-?")}, TCommandLineRequest::Help},
      {{QStringLiteral("/?")}, TCommandLineRequest::Help},
      {{QStringLiteral("--version"), QStringLiteral("--help")}, TCommandLineRequest::Version},
      // Not the same word: "-help" is a switch the program may or may not know.
      {{QStringLiteral("-help"), QStringLiteral("--versions")}, TCommandLineRequest::None},
      // After "--" a profile or task may be named "--help".
      {{QStringLiteral("--"), QStringLiteral("--help")}, TCommandLineRequest::None},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StandardRequest(c.args), c.request) << c.args.join(u' ').toStdString();
}

TEST(CommandLineHelp, HelpListsEverySwitchInOneColumn) {
  const QString text = HelpText(kHelp);
  EXPECT_TRUE(text.startsWith(QStringLiteral("Usage: Prog [switches] [task]\nDoes a thing.\n")));
  const QStringList lines = text.split(u'\n');
  // The descriptions start in one column, past the longest switch.
  QList<qsizetype> columns;
  for (const QString& s : {QStringLiteral("at once"), QStringLiteral("the settings file"),
                           QStringLiteral("print these switches"), QStringLiteral("print the version")}) {
    const auto line =
        std::find_if(lines.begin(), lines.end(), [&s](const QString& l) { return l.contains(s); });
    ASSERT_NE(line, lines.end()) << s.toStdString();
    columns.append(line->indexOf(s));
  }
  EXPECT_EQ(columns.count(columns.first()), columns.size()) << text.toStdString();
  EXPECT_GT(columns.first(), QStringLiteral("  /ini:<file>").size());
}

TEST(CommandLineHelp, AnswersByRequestAndUnknownSwitches) {
  const QString version = QStringLiteral("Prog %1.%2.%3%4\n")
                              .arg(SV_VERSION_MAJOR)
                              .arg(SV_VERSION_MINOR)
                              .arg(SV_VERSION_PATCH)
                              .arg(PlatformText());
  // Help wins over a mistyped switch and over a run without a window.
  TCommandLineAnswer a = AnswerCommandLine(kHelp, {QStringLiteral("/bogus"), QStringLiteral("--help")},
                                           {QStringLiteral("/bogus")}, true);
  EXPECT_EQ(a.ExitCode, 0);
  EXPECT_EQ(a.Out, HelpText(kHelp));
  EXPECT_TRUE(a.Err.isEmpty());

  a = AnswerCommandLine(kHelp, {QStringLiteral("--version")}, {}, false);
  EXPECT_EQ(a.ExitCode, 0);
  EXPECT_EQ(a.Out, version);

  // A mistyped switch ends a run without a window, with the switches on the error output only.
  a = AnswerCommandLine(kHelp, {QStringLiteral("/forse"), QStringLiteral("-x")},
                        {QStringLiteral("/forse"), QStringLiteral("-x")}, true);
  EXPECT_EQ(a.ExitCode, kUsageExitCode);
  EXPECT_TRUE(a.Out.isEmpty());
  EXPECT_TRUE(
      a.Err.startsWith(QStringLiteral("Prog: unknown switch \"/forse\"\nProg: unknown switch \"-x\"\n")));
  EXPECT_TRUE(a.Err.endsWith(HelpText(kHelp)));

  // A window still opens: the program is told to go on.
  a = AnswerCommandLine(kHelp, {QStringLiteral("/forse")}, {QStringLiteral("/forse")}, false);
  EXPECT_FALSE(a.ExitCode.has_value());
  EXPECT_TRUE(a.Err.contains(QStringLiteral("unknown switch \"/forse\"")));

  a = AnswerCommandLine(kHelp, {QStringLiteral("/force"), QStringLiteral("task")}, {}, true);
  EXPECT_FALSE(a.ExitCode.has_value());
  EXPECT_TRUE(a.Out.isEmpty() && a.Err.isEmpty());

  // The suite's common start options are listed for every program.
  for (const char* common : {"/lang:<code>", "/portable", "/design:<style>"})
    EXPECT_TRUE(HelpText(kHelp).contains(QLatin1String(common))) << common;
  EXPECT_EQ(HelpText(kHelp).count(QStringLiteral("/ini:")), 1) << "the program's own /ini: stands for both";
}

// A switch told back never drives the terminal: escape sequences, bells and direction marks come out as
// visible escapes, printable text as it was typed.
TEST(CommandLineHelp, UnknownSwitchesAreEchoedPrintable) {
  const struct {
    QString arg, shown;
  } cases[] = {
      {QStringLiteral("/\x1b]0;owned\x07x"), QStringLiteral("/\\x1b]0;owned\\x07x")},
      {QStringLiteral("-a\tb\rc"), QStringLiteral("-a\\x09b\\x0dc")},
      {QString::fromUtf8("/\u202eexe.txt"), QStringLiteral("/\\u202eexe.txt")},
      {QString::fromUtf8("/\xc2\x9b"
                         "31m"),
       QStringLiteral("/\\x9b31m")},
      {QString::fromUtf8("/grüße"), QString::fromUtf8("/grüße")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PrintableArgument(c.arg), c.shown) << c.shown.toStdString();
    const TCommandLineAnswer a = AnswerCommandLine(kHelp, {c.arg}, {c.arg}, true);
    EXPECT_TRUE(a.Err.contains(QStringLiteral("unknown switch \"") + c.shown + u'"')) << a.Err.toStdString();
    for (const QChar ch : a.Err)
      EXPECT_TRUE(ch == u'\n' || ch.isPrint()) << "control character " << int(ch.unicode());
  }
}

// The real programs, run with a home of their own so that nothing of the user's is read or written.
class ProgramCommandLine : public ::testing::TestWithParam<const char*> {
 protected:
  QString Program() const { return QString::fromUtf8(GetParam()); }
  QString Name() const { return Program().section(u'/', -1); }

  QProcessEnvironment Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home_.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.path() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home_.path() + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("SV_WATCHDOG_SETTINGS"), home_.path() + QStringLiteral("/watchdog"));
    env.insert(QStringLiteral("PORTAKEEP_DEVICE_FOLDER"), home_.path() + QStringLiteral("/devices"));
    // Without a display: an answer that needs a window fails at once instead of showing one.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("minimal"));
    return env;
  }

  test::CommandResult Run(const QStringList& args) const {
    test::CommandResult result;
    QProcess process;
    process.setProcessEnvironment(Environment());
    process.start(Program(), args);
    if (!process.waitForFinished(60000)) {
      process.kill();
      process.waitForFinished();
      ADD_FAILURE() << Name().toStdString() << " did not end";
      return result;
    }
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
  }

  QTemporaryDir home_;
};

TEST_P(ProgramCommandLine, HelpAndVersionPrintAndEnd) {
  ASSERT_TRUE(home_.isValid());
  for (const QString& request : {QStringLiteral("--help"), QStringLiteral("/?")}) {
    const test::CommandResult help = Run({QStringLiteral("/dark"), request});
    EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
    const QString out = QString::fromUtf8(help.out);
    EXPECT_TRUE(out.startsWith(QStringLiteral("Usage: ") + Name() + u' ')) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("/dark")) && out.contains(QStringLiteral("--version")));
    EXPECT_TRUE(help.err.isEmpty()) << help.err.toStdString();
  }
  const test::CommandResult version = Run({QStringLiteral("--version")});
  EXPECT_EQ(version.exitCode, 0) << version.err.toStdString();
  EXPECT_EQ(QString::fromUtf8(version.out), VersionText(Name()));
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramCommandLine,
                         ::testing::Values(SV_PORTAKEEP, SV_MAILKEEP, SV_WATCHDOG),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return QString::fromUtf8(info.param).section(u'/', -1).toStdString();
                         });

// A mistyped switch in a run without a window: nothing is run, the switches are told, and the exit code says
// the command line was not understood.
TEST(ProgramCommandLine, UnknownSwitchEndsARunWithoutWindow) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  struct Case {
    const char* program;
    QStringList args;
    QString unknown;
  };
  const Case cases[] = {
      {SV_PORTAKEEP,
       {QStringLiteral("/force"), QStringLiteral("/close"), QStringLiteral("/compres"),
        QStringLiteral("task")},
       QStringLiteral("/compres")},
      {SV_MAILKEEP,
       {QStringLiteral("/force"), QStringLiteral("--backupdir=/tmp")},
       QStringLiteral("--backupdir=/tmp")},
  };
  for (const Case& c : cases) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
    process.setProcessEnvironment(env);
    process.start(QString::fromUtf8(c.program), c.args);
    ASSERT_TRUE(process.waitForFinished(60000)) << c.program;
    const QString err = QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), kUsageExitCode) << c.program << ": " << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("unknown switch \"") + c.unknown + u'"')) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("Usage: "))) << err.toStdString();
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    // Nothing was written: no log of a run, no settings.
    EXPECT_TRUE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
        << c.program;
  }
}

// The suite's common start options by their abbreviations are known to every program, in a run without a
// window (which runs, with its own result) and in one that opens its window (which stays open).
TEST(ProgramCommandLine, CommonStartOptionsAreKnownToEveryProgram) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QStringList common{"/l:de",     "-lang:de", "/p",
                           "-Portable", "/d:plain", "/i:" + home.path() + "/conf/"};
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home.path());
  env.insert("XDG_CONFIG_HOME", home.path() + "/.config");
  env.insert("XDG_DATA_HOME", home.path() + "/.local/share");
  env.insert("XDG_RUNTIME_DIR", home.path() + "/run");
  env.insert("SV_WATCHDOG_SETTINGS", home.path() + "/watchdog");
  env.insert("PORTAKEEP_DEVICE_FOLDER", home.path() + "/devices");
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  QDir().mkpath(home.path() + "/run");
  QFile::setPermissions(home.path() + "/run",
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

  // Without a window: Mailkeep finds no mail profile and Portakeep no task, each with its own result.
  const struct {
    const char* program;
    QStringList own;
    QString said;
  } forced[] = {
      {SV_MAILKEEP, {"/force"}, "No Thunderbird profiles found!"},
      {SV_PORTAKEEP, {"/force", "/close", "missing"}, "missing.dbj"},
  };
  for (const auto& c : forced) {
    SCOPED_TRACE(c.program);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QString::fromUtf8(c.program), common + c.own);
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    EXPECT_FALSE(out.contains("unknown switch")) << out.toStdString();
    EXPECT_TRUE(out.contains(c.said)) << out.toStdString();
    EXPECT_NE(p.exitCode(), 0);
  }

  // With a window: it opens and stays, nothing is told.
  for (const char* program : {SV_MAILKEEP, SV_PORTAKEEP, SV_WATCHDOG}) {
    SCOPED_TRACE(program);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QString::fromUtf8(program), common);
    EXPECT_FALSE(p.waitForFinished(8000)) << "ended with " << p.exitCode();
    const QByteArray err = p.readAllStandardError();
    EXPECT_FALSE(err.contains("unknown switch")) << err.toStdString();
    p.kill();
    p.waitForFinished();
  }
}

// A program that opens its window tells a mistyped switch and goes on.
TEST(ProgramCommandLine, UnknownSwitchIsToldAndTheWindowStillOpens) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), home.path());
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
  env.insert(QStringLiteral("SV_WATCHDOG_SETTINGS"), home.path() + QStringLiteral("/watchdog"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  process.setProcessEnvironment(env);
  process.start(QStringLiteral(SV_WATCHDOG), {QStringLiteral("/darc")});
  QByteArray err;
  for (int i = 0; i < 300 && !err.contains("unknown switch"); ++i) {
    process.waitForReadyRead(100);
    err += process.readAllStandardError();
  }
  EXPECT_TRUE(err.contains("unknown switch \"/darc\"")) << err.toStdString();
  EXPECT_FALSE(process.waitForFinished(1500)) << "ended with " << process.exitCode();
  process.kill();
  process.waitForFinished();
}

} // namespace
} // namespace sv
