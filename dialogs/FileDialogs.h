#pragma once
// Opening files with the file dialog. The suite's callers give their filters in the form
// "Description|pattern;pattern|Description|pattern" (pairs of a description and its patterns, "*.*" for every
// file); Qt's dialog reads "Description (pattern pattern);;Description (pattern)" and would take the suite's
// form as one pattern that matches nothing. Every dialog that opens files goes through QtFileFilter, so that
// one conversion serves them all.

#include <QString>
#include <QStringList>

class QWidget;

namespace sv {

// The filter in Qt's form. Each description gets its patterns in parentheses; "*.*" becomes "*" (a file
// without an extension is also a file); a description without a pattern is left out. A filter without "|"
// is taken as Qt's form already and kept. Empty for a filter that names no pattern: every file is listed.
QString QtFileFilter(const QString& Filter);

// The open dialog with the suite's filter: the chosen existing files (one at most unless Multiple), empty
// when cancelled. Dir is the folder to start in, or a file in it to propose, or a pattern of names in it
// ("logs/SvWatchdog*.log"), which is then the filter offered first.
QStringList OpenFileNames(QWidget* Parent, const QString& Title, const QString& Dir, const QString& Filter,
                          bool Multiple);

} // namespace sv
