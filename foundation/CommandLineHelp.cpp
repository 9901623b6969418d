/*
 * Builds the texts a program prints for a help request, a version request or unknown switches, and
 * decides whether it then ends. AnswerCommandLine lets StandardRequest look for a request first
 * and only then turns to the unknown switches, filling a TCommandLineAnswer without writing
 * anything. Output happens when the caller runs Print, whose result tells it whether to stop with
 * ExitCode.
 */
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

// The start options every program of the suite reads (LangUtils, ImageLoader).
const QList<TSwitchHelp>& CommonSwitches() {
  static const QList<TSwitchHelp> switches{
      {QStringLiteral("/lang:<code>"), QStringLiteral("the language of the texts (de, en-US, ...)")},
      {QStringLiteral("/ini:<path>"),
       QStringLiteral("the folder of the suite configuration Sorvbackup.cfg (a folder, or a file in it)")},
      {QStringLiteral("/portable"), QStringLiteral("the suite configuration beside the program")},
      {QStringLiteral("/design:<style>"),
       QStringLiteral("the icon set: plain, or none for the built-in icons")},
  };
  return switches;
}

} // namespace

QString PrintableArgument(const QString& Argument) {
  QString text;
  // Walks whole code points, not UTF-16 units, so a character stored as a surrogate pair is tested
  // and copied as one.
  for (const char32_t c : Argument.toUcs4()) {
    if (QChar::isPrint(c))
      text += QString::fromUcs4(&c, 1);
    else if (c < 0x100)
      text += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
    else
      text += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
  }
  return text;
}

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
  // A common option that the program describes itself (Mailkeep's /ini:) is listed once, as the program has
  // it.
  for (const TSwitchHelp& common : CommonSwitches()) {
    const QString name = common.Switch.section(u':', 0, 0);
    if (std::none_of(switches.cbegin(), switches.cend(),
                     [&name](const TSwitchHelp& s) { return s.Switch.section(u':', 0, 0) == name; }))
      switches << common;
  }
  switches << kHelpSwitch << kVersionSwitch;
  qsizetype width = 0;
  // The longest switch sets the column: with 15 characters as the longest, each switch is padded
  // to 17 and, after the indent of 2, the descriptions start at offset 19.
  for (const TSwitchHelp& s : switches)
    width = std::max(width, s.Switch.size());
  // One arg call with three texts fills the places in a single pass, so a "%1" inside Purpose is
  // not replaced.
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
    // The converted bytes are a temporary that lives until fputs returns; the pointer must not be
    // kept beyond this statement.
    std::fputs(Out.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
  }
  if (!Err.isEmpty()) {
    std::fputs(Err.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
  }
  // Tests whether a code is set, not its value, since help and version end with 0.
  return ExitCode.has_value();
}

TCommandLineAnswer AnswerCommandLine(const TProgramHelp& Help, const QStringList& Args,
                                     const QStringList& Unknown, bool Windowless) {
  TCommandLineAnswer answer;
  // A help or version request returns at once, so unknown switches beside it are not reported.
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
  // ExitCode stays unset here, so Print returns false and the program goes on.
  if (Unknown.isEmpty()) return answer;
  for (const QString& s : Unknown)
    answer.Err += QStringLiteral("%1: unknown switch \"%2\"\n").arg(Help.Program, PrintableArgument(s));
  answer.Err += HelpText(Help);
  if (Windowless) answer.ExitCode = kUsageExitCode;
  return answer;
}

} // namespace sv
