#pragma once
// Small helpers of the device backup program: count texts, size texts read back into numbers, file times in
// UTC and the path separator of zip member names.

#include "foundation/FileTimes.h"
#include "foundation/IStreamApi.h"
#include "foundation/UserPrompt.h"

#include <QChar>
#include <QString>

#include <cstdint>

class QComboBox;

namespace sv {

// OneText for 1; ZeroText for 0 when it is not empty; else ManyFmt filled with the count ("%u"). With Grouped
// a count above 9999 is written with the locale's thousands separators.
QString FormatCount(const QString& ZeroText, const QString& OneText, const QString& ManyFmt, bool Grouped,
                    std::int64_t Count);

// Every "/" replaced by "\".
QString SlashToBackslash(const QString& Text);

// The last-write time of a file or folder (links followed) as a UTC date-time; 0 when it cannot be read.
TDateTime GetFileLastWriteUtc(const QString& Name);
// Sets only the last-write time (Time is UTC) of a file or folder; 0 or the Windows error code (2 for a
// missing file).
int SetFileLastWriteUtc(const QString& Name, TDateTime Time);

// A FILETIME as local date-time; 1 January 1980 when it cannot be converted.
TDateTime FileTimeToLocalDateTimeOr1980(FILETIME FileTime);
TDateTime FileDataCreationTime(const TFileData& FileData);

// Reads a size text such as "1.5 KB", "2 GiB" or "12" (K, M, G, T; an "i" makes the base 1024, else 1000;
// a trailing "B" is optional). A null DecimalSep takes the locale's. False (and Size 0) for a text that is no
// size.
bool StrToSize(const QString& Text, std::int64_t& Size, QChar DecimalSep = QChar());
// Compares the sizes two texts name (an unreadable text counts as 0): -1, 0 or 1.
int CompareSizeStr(const QString& A, const QString& B);

// Puts the combo box's own text at the top of its history (see AddComboHistory).
void AddTextToHistory(QComboBox* Combo);

// A question with Yes, No and Cancel at APos; the modal result of the answer (mrYes, mrNo or mrCancel).
int YesNoCancelDialog(IUserPrompt& Prompt, const QPoint& APos, const QString& AText,
                      TMsgDlgBtn ADefaultButton, TDefaultMonitor AMonitor);

} // namespace sv
