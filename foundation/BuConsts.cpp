/*
 * Defines the process-wide settings and formats with their initial values.
 */
#include "foundation/BuConsts.h"

namespace sv {

TSvSettings SuiteSettings;
QLocale SuiteFormatSettings;
bool ScreenReaderActive = false;

QString DefDateFormat = QStringLiteral("yyyy-mm-dd");
QString DefTimeFormat = QStringLiteral("hh:nn:ss");
QString DefShortTimeFormat = QStringLiteral("hh:nn");
QString PickerDateFormat = QStringLiteral("yyyy-MM-dd");
QString PickerTimeFormat = QStringLiteral("HH:mm");

// A copy of the table entry; the included header defines the table first.
TFileDateFormat CurrentFileDateFormat = FileDateFormats[0];

} // namespace sv
