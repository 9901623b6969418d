#pragma once
// What each program answers on its command line before it opens a window: "--help" (also "-?" and "/?")
// prints the program's switches and "--version" its version to the standard output, and the program ends
// with 0. A switch the program does not know is told on the standard error output with the list of switches;
// a run without a window then ends with kUsageExitCode, as it cannot know what was meant, while a program
// that opens its window goes on. Needs no application object and no display.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace sv {

// The exit code of a command line that could not be understood.
inline constexpr int kUsageExitCode = 2;

struct TSwitchHelp {
  QString Switch; // as typed, with a placeholder for its value: "/ini:<file>"
  QString Text;   // what it does, one line
};

struct TProgramHelp {
  QString Program;   // the program file's name
  QString Arguments; // what follows the name in the synopsis: "[switches] [task]"
  QString Purpose;   // one sentence
  QList<TSwitchHelp> Switches;
  QString Topic; // the help page that describes the switches ("sv-device.html"); empty for none
};

enum class TCommandLineRequest { None, Help, Version };

// The first "--help", "-?", "/?" or "--version" among Args (without the program name) before a "--".
TCommandLineRequest StandardRequest(const QStringList& Args);

// The synopsis, the purpose and the switches in two columns, the suite's common start options (/lang:, /ini:,
// /portable, /design:, unless the program describes one itself), "--help" and "--version" among them, and the
// help page of Topic where one is found beside the running program or in the installed tree.
QString HelpText(const TProgramHelp& Help);
// "<Program> <major>.<minor>.<patch> - 64-bit" (the build's version and platform) and a line end.
QString VersionText(const QString& Program);

struct TCommandLineAnswer {
  std::optional<int> ExitCode; // set when the program ends now
  QString Out;                 // for the standard output
  QString Err;                 // for the standard error output

  // Writes Out and Err; true when the program is to end with ExitCode.
  bool Print() const;
};

// An argument as it may be shown on a terminal: every character that is not printable (control characters,
// escape sequences, direction marks) written as "\x1b" or "\u202e", so that a switch told back can neither
// drive the terminal nor hide what was typed.
QString PrintableArgument(const QString& Argument);

// The answer to Args (without the program name): a help or version request first; else the switches of
// Unknown (as the program's parser found them) each told (PrintableArgument), with the help text, and for a
// Windowless run the end with kUsageExitCode; else nothing and the program goes on.
TCommandLineAnswer AnswerCommandLine(const TProgramHelp& Help, const QStringList& Args,
                                     const QStringList& Unknown, bool Windowless);

} // namespace sv
