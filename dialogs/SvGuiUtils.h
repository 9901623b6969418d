#pragma once
// The window side of the suite utilities: help pages in the desktop's browser, hints of a form's controls
// and whether a screen reader runs.

#include <QString>
#include <QStringList>

class QListWidget;
class QWidget;

namespace sv {

class IUserPrompt;

// Opens the help page of Topic (see HelpUrl) with the desktop's browser. When the page is missing, or no
// program shows it (no opener, no browser), the user is told so and where the page lies, in the suite's
// message dialog or through Prompt. True when a page was opened.
bool ShowHelp(const QString& Topic, QWidget* Parent = nullptr);
bool ShowHelp(const QString& Topic, IUserPrompt& Prompt);

// Shows or hides the hints (tool tips) of Control and of every control inside it, however deep. A control
// keeps its hint text; only whether it pops up changes.
void SetShowHints(QWidget* Control, bool Show);
// Whether the hints of Widget are shown (true unless SetShowHints turned them off).
bool ShowsHints(const QWidget* Widget);

// The texts of the list's entries, top to bottom.
QStringList ListWidgetTexts(const QListWidget* List);

// True when the desktop's accessibility bus reports a running screen reader; false where no such bus answers.
bool IsScreenReaderActive();

} // namespace sv
