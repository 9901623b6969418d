#pragma once
// History lists kept in the items of combo boxes, stored with the key prefix "History" (see
// foundation/ListUtils), and the list-less ("simple") form of an editable combo box, which shows no drop-down
// button and opens no list: what a combo box with at most one remembered entry looks like.

#include <QString>

class QComboBox;

namespace sv {

// Shows or hides the drop-down button of the combo box and stops or allows its list from opening.
void SetComboSimple(QComboBox* combo, bool simple);
bool IsComboSimple(const QComboBox* combo);

// Loads the combo box's items (a negative maxCount means its maxVisibleItems); nothing changes when the
// section does not exist. Selects the first item when there is one; drop-down for two or more items, simple
// otherwise.
void LoadComboHistory(const QString& fileName, const QString& section, QComboBox* combo, int maxCount,
                      bool convert);
// Saves the combo box's items (a negative maxCount means its maxVisibleItems); raises EWriteError.
void SaveComboHistory(const QString& fileName, const QString& section, bool erase, QComboBox* combo,
                      int maxCount, bool convert);
// Puts text at the top of the items (at most maxVisibleItems), selects it and, unless the box is a fixed
// list (not editable), makes it simple for at most one item, else drop-down.
void AddComboHistory(QComboBox* combo, const QString& text);

} // namespace sv
