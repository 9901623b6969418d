#pragma once
// Help pages shown in the desktop's browser.

#include <QString>

class QWidget;

namespace sv {

// Opens the help page of Topic (see HelpUrl) with the desktop's browser; nothing happens where the help pages
// are not installed. When the browser cannot be started the user is told so, above Parent. True when a page
// was opened.
bool ShowHelp(const QString& Topic, QWidget* Parent = nullptr);

} // namespace sv
