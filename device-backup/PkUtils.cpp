/*
 * Turns counts and sizes into and out of text, reads and sets last-write times, and passes combo
 * box and question requests on to shared helpers. The functions keep no state between calls.
 * Failures come back as plain values: 0 for a time that cannot be read, false or an error code
 * elsewhere. CompareSizeStr builds on StrToSize and relies on its output being 0 after a failure.
 */
#include "device-backup/PkUtils.h"

#include "dialogs/ComboHistory.h"
#include "foundation/FileErrors.h"
#include "foundation/FileUtils.h"

#include <QComboBox>
#include <QLocale>

#include <cmath>

namespace sv {

QString FormatCount(const QString& ZeroText, const QString& OneText, const QString& ManyFmt, bool Grouped,
                    std::int64_t Count) {
  if (Count == 1) return OneText;
  if (Count == 0 && !ZeroText.isEmpty()) return ZeroText;
  // QLocale gives a text, so the placeholder must change from "%u" to "%s" first. With English
  // separators 12345 becomes "12,345", while 9999 stays ungrouped.
  if (Grouped && Count > 9999) {
    QString fmt = ManyFmt;
    fmt.replace(QStringLiteral("%u"), QStringLiteral("%s"));
    return SafeFormat(fmt, {QLocale().toString(static_cast<qlonglong>(Count))});
  }
  return SafeFormat(ManyFmt, {static_cast<long long>(Count)});
}

QString SlashToBackslash(const QString& Text) {
  QString s = Text;
  s.replace(QLatin1Char('/'), QLatin1Char('\\'));
  return s;
}

TDateTime GetFileLastWriteUtc(const QString& Name) {
  TWin32FileAttributeData data;
  if (GetFileAttributesFollow(Name, data, kFollowReparsePoint) != 0) return 0;
  TDateTime dt = 0;
  if (!FileTimeToDateTime(data.LastWriteTime, dt)) return 0;
  return dt;
}

int SetFileLastWriteUtc(const QString& Name, TDateTime Time) {
  FILETIME ft = 0;
  if (!DateTimeToFileTime(Time, ft)) return 87; // ERROR_INVALID_PARAMETER: no time a file can carry
  return SetLastWriteTimeChecked(Name, ft, false);
}

TDateTime FileTimeToLocalDateTimeOr1980(FILETIME FileTime) {
  TDateTime dt = 0;
  if (FileTimeToLocalDateTime(FileTime, dt)) return dt;
  return 29221.0; // 1980-01-01 00:00
}

TDateTime FileDataCreationTime(const TFileData& FileData) {
  return FileTimeToLocalDateTimeOr1980(FileData.TimeStamps.CreationTime);
}

bool StrToSize(const QString& Text, std::int64_t& Size, QChar DecimalSep) {
  // Cleared first, so that every early return leaves 0 behind; CompareSizeStr ignores the result
  // and depends on this.
  Size = 0;
  const QLocale locale;
  const QChar sep = DecimalSep.isNull() ? locale.decimalPoint().at(0) : DecimalSep;
  QString s = Text.trimmed();
  // An empty text is a valid size of 0, unlike a lone "B", which fails below.
  if (s.isEmpty()) s = QStringLiteral("0");
  // Suffixes come off from the end: "2 GiB" becomes "2 Gi", then "2 G" with base 1024, and so 2 *
  // 1024^3 = 2147483648.
  if (s.endsWith(QLatin1Char('B')) || s.endsWith(QLatin1Char('b'))) s.chop(1);
  double base = 1000;
  if (s.endsWith(QLatin1Char('I')) || s.endsWith(QLatin1Char('i'))) {
    s.chop(1);
    base = 1024;
  }
  s = s.trimmed();
  if (s.isEmpty()) return false; // "B" or "iB" alone names no number
  const QChar c = s.back().toUpper();
  if (c < QLatin1Char('0')) return false;
  double factor = 1;
  QString number = s;
  if (!c.isDigit()) {
    const qsizetype unit = QStringLiteral("KMGT").indexOf(c);
    if (unit < 0) return false;
    // The position in "KMGT" plus one is the exponent: M is at 1, so "3 MB" gives 3 * 1000^2 =
    // 3000000.
    factor = std::pow(base, double(unit + 1));
    const qsizetype blank = s.indexOf(QLatin1Char(' '));
    number = blank >= 0 ? s.left(blank) : s.left(s.size() - 1);
  }
  // The number in the C locale's form: the given separator becomes the point.
  number = number.trimmed();
  // With a comma as separator "1,5" is read as "1.5", and a text that already holds a point is
  // refused rather than misread.
  if (sep != QLatin1Char('.')) {
    if (number.contains(QLatin1Char('.'))) return false;
    number.replace(sep, QLatin1Char('.'));
  }
  bool ok = false;
  const double value = QLocale::c().toDouble(number, &ok);
  if (!ok || !std::isfinite(value * factor)) return false;
  Size = static_cast<std::int64_t>(std::nearbyint(value * factor)); // halves to even (default rounding mode)
  return true;
}

int CompareSizeStr(const QString& A, const QString& B) {
  std::int64_t a = 0, b = 0;
  StrToSize(A, a);
  StrToSize(B, b);
  return a < b ? -1 : (a > b ? 1 : 0);
}

void AddTextToHistory(QComboBox* Combo) {
  AddComboHistory(Combo, Combo->currentText());
}

int YesNoCancelDialog(IUserPrompt& Prompt, const QPoint& APos, const QString& AText,
                      TMsgDlgBtn ADefaultButton, TDefaultMonitor AMonitor) {
  return Prompt.Message({.Text = AText,
                         .DlgType = mdtConfirmYesNo,
                         .DefaultButton = ADefaultButton,
                         .Pos = APos,
                         .Monitor = AMonitor});
}

} // namespace sv
