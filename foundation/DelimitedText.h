#pragma once
// Lists kept in one line of text: items separated by a delimiter (a comma for "comma text"), an item that
// holds the delimiter, the quote character or a blank written in quotes, where a doubled quote stands for
// one.

#include <QChar>
#include <QString>
#include <QStringList>

namespace sv {

// Splits Text into its items. Leading and trailing blanks around an item are dropped; inside quotes every
// character counts. Without StrictDelimiter a blank (any character up to the space) outside quotes ends an
// item as the delimiter does, so "txt doc" gives two items; with it only the delimiter does. A delimiter at
// the very end adds an empty item; an empty text gives no item.
QStringList SplitListText(const QString& Text, QChar Delimiter = u',', QChar Quote = u'"',
                               bool StrictDelimiter = false);
// The items joined by Delimiter; an item that is empty or holds the delimiter, the quote or a character up to
// the space is quoted, so splitting the result gives the same items back.
QString JoinListText(const QStringList& Items, QChar Delimiter = u',', QChar Quote = u'"');

} // namespace sv
