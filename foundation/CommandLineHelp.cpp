#include "foundation/CommandLineHelp.h"

#include "foundation/SvUtils.h"
#include "platform/ProcessList.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdio>

namespace sv {

namespace {

const TSwitchHelp kHelpSwitch{QStringLiteral("--help"), QStringLiteral("print these switches and end")};
const TSwitchHelp kVersionSwitch{QStringLiteral("--version"), QStringLiteral("print the version and end")};

} // namespace

TCommandLineRequest StandardRequest(const QStringList& Args) {
  for (const QString& arg : Args) {
    // After "--" come names, which may look like anything.
    if (arg == QLatin1String("--")) break;
    if (arg == QLatin1String("--help") || arg == QLatin1String("-?") || arg == QLatin1String("/?"))
      return TCommandLineRequest::Help;
    if (arg == QLatin1String("--version")) return TCommandLineRequest::Version;
  }
  return TCommandLineRequest::None;
}

QString HelpText(const TProgramHelp& Help) {
  QList<TSwitchHelp> switches = Help.Switches;
  switches << kHelpSwitch << kVersionSwitch;
  qsizetype width = 0;
  for (const TSwitchHelp& s : switches)
    width = std::max(width, s.Switch.size());
  QString text = QStringLiteral("Usage: %1 %2\n%3\n\nSwitches (\"/\" or \"-\", names may be shortened):\n")
                     .arg(Help.Program, Help.Arguments, Help.Purpose);
  for (const TSwitchHelp& s : switches)
    text += QStringLiteral("  ") + s.Switch.leftJustified(width + 2) + s.Text + u'\n';
  if (!Help.Topic.isEmpty()) {
    // The options come before the application object, so the program's folder is asked of the system.
    const QUrl page = HelpUrl(Help.Topic, QFileInfo(OwnExecutablePath()).path());
    if (!page.isEmpty()) text += QStringLiteral("\nThe switches are described in ") + page.toString() + u'\n';
  }
  return text;
}

QString VersionText(const QString& Program) {
  return QStringLiteral("%1 %2.%3.%4%5\n")
      .arg(Program)
      .arg(SV_VERSION_MAJOR)
      .arg(SV_VERSION_MINOR)
      .arg(SV_VERSION_PATCH)
      .arg(PlatformText());
}

bool TCommandLineAnswer::Print() const {
  if (!Out.isEmpty()) {
    std::fputs(Out.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
  }
  if (!Err.isEmpty()) {
    std::fputs(Err.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
  }
  return ExitCode.has_value();
}

TCommandLineAnswer AnswerCommandLine(const TProgramHelp& Help, const QStringList& Args,
                                     const QStringList& Unknown, bool Windowless) {
  TCommandLineAnswer answer;
  switch (StandardRequest(Args)) {
  case TCommandLineRequest::Help:
    answer.Out = HelpText(Help);
    answer.ExitCode = 0;
    return answer;
  case TCommandLineRequest::Version:
    answer.Out = VersionText(Help.Program);
    answer.ExitCode = 0;
    return answer;
  case TCommandLineRequest::None:
    break;
  }
  if (Unknown.isEmpty()) return answer;
  for (const QString& s : Unknown)
    answer.Err += QStringLiteral("%1: unknown switch \"%2\"\n").arg(Help.Program, s);
  answer.Err += HelpText(Help);
  if (Windowless) answer.ExitCode = kUsageExitCode;
  return answer;
}

} // namespace sv
