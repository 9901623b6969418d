/*
 * Keeps recently used texts in FItems, with their objects at the same index in FObjects, and
 * mirrors them into a menu, its copy and a string list. AddString, RemString and SetMaxLen work in
 * a fixed order: RemoveMenuItems while the old entries are still there, then the change, then
 * Rebuild. Loading and AssignList touch just the two lists. The combo box owns one such history,
 * feeds it the typed text on losing focus and copies it into its own items with UpdateList.
 */
#include "dialogs/HListBox.h"

#include "dialogs/ComboHistory.h"

#include <QAction>
#include <QCompleter>
#include <QFileInfo>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMenu>

#include <algorithm>

namespace sv {

namespace {

QString HistoryKey(int index) {
  return QStringLiteral("History") + QString::number(index);
}

bool OnlyQuestionMarks(const QString& s) {
  return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](QChar c) { return c == QLatin1Char('?'); });
}

} // namespace

// --- THistoryList ---

THistoryList::~THistoryList() {
  // FList is a plain pointer, so an attached list must outlive the history or be detached with
  // SetStrList(nullptr). The menus are held by QPointer and may go first.
  RemoveMenuItems();
  RemoveListItems();
}

int THistoryList::IndexOf(const QString& s) const {
  for (int i = 0; i < Count(); ++i)
    if (QString::compare(FItems[i], s, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

void THistoryList::AddString(const QString& s) {
  AddStringObject(s, QVariant());
}

void THistoryList::AddStringObject(const QString& s, const QVariant& object) {
  if (s.isEmpty()) return;
  const int found = IndexOf(s);
  // Must come before FItems changes: the checked entry is looked up there by its position in the
  // menu.
  RemoveMenuItems();
  // With MaxLen 3 and the entries a, b, c, adding "B" finds index 1 and gives B, a, c. Adding "d"
  // instead gives d, a, b, c, and the cut drops c.
  if (found >= 0) {
    FItems.removeAt(found);
    FObjects.removeAt(found);
  }
  FItems.prepend(s);
  FObjects.prepend(object);
  while (Count() > FMaxLen) {
    FItems.removeLast();
    FObjects.removeLast();
  }
  Rebuild();
}

void THistoryList::RemString(const QString& s) {
  const int found = IndexOf(s);
  if (found < 0) return;
  RemoveMenuItems();
  FItems.removeAt(found);
  FObjects.removeAt(found);
  Rebuild();
}

void THistoryList::ClearAll() {
  RemoveMenuItems();
  RemoveListItems();
  FItems.clear();
  FObjects.clear();
}

bool THistoryList::SelectMenuItem(const QString& s) {
  const int found = IndexOf(s);
  if (found < 0) return false;
  for (int i = 0; i < FMenuItems.size(); ++i)
    if (FMenuItems[i] != nullptr) FMenuItems[i]->setChecked(i == found);
  return true;
}

QString THistoryList::StoredValue(const QString& entry) {
  if (entry == QLatin1String(" ")) return QStringLiteral("?");
  if (OnlyQuestionMarks(entry)) return entry + QLatin1Char('?');
  return entry;
}

QString THistoryList::EntryOfStored(const QString& value) {
  if (value == QLatin1String("?")) return QStringLiteral(" ");
  if (OnlyQuestionMarks(value)) return value.left(value.size() - 1);
  return value;
}

void THistoryList::SaveToIni(TMemIniFile& ini, const QString& section, bool erase) const {
  // Without the erase, keys of a longer list saved before stay: saving three entries over five
  // leaves History3 and History4, which a load with the default MaxLen reads again.
  if (erase) ini.EraseSection(section);
  for (int i = 0; i < Count(); ++i)
    ini.WriteString(section, HistoryKey(i), StoredValue(FItems[i]));
}

void THistoryList::SaveToIni(const QString& iniName, const QString& section, bool erase) const {
  TMemIniFile ini(iniName);
  SaveToIni(ini, section, erase);
  ini.UpdateFile();
}

void THistoryList::LoadFromIni(const TMemIniFile& ini, const QString& section) {
  FItems.clear();
  FObjects.clear();
  for (int i = 0; i < FMaxLen; ++i) {
    const QString value = ini.ReadString(section, HistoryKey(i), QString());
    if (value.isEmpty()) continue;
    FItems << EntryOfStored(value);
    // Objects are not stored in the ini file. The empty one keeps both lists the same length,
    // which removing by index from both relies on.
    FObjects << QVariant();
  }
}

void THistoryList::LoadFromIni(const QString& iniName, const QString& section) {
  LoadFromIni(TMemIniFile(iniName), section);
}

void THistoryList::AssignList(const QStringList& list) {
  FItems = list.mid(0, FMaxLen);
  FObjects = QList<QVariant>(FItems.size());
}

void THistoryList::SetMaxLen(int maxLen) {
  if (maxLen < 1 || maxLen > 100) return;
  FMaxLen = maxLen;
  if (Count() <= FMaxLen) return;
  RemoveMenuItems();
  FItems.resize(FMaxLen);
  FObjects.resize(FMaxLen);
  Rebuild();
}

void THistoryList::SetMenu(QMenu* menu) {
  // Comes before the count below: if the same menu is set again, its history items must not count
  // as its own.
  RemoveMenuItems();
  FMenu = menu;
  MenuSizeBefore = menu != nullptr ? static_cast<int>(menu->actions().size()) : 0;
  BuildMenu();
}

void THistoryList::SetStrList(QStringList* list) {
  RemoveListItems();
  FList = list;
  ListSizeBefore = list != nullptr ? static_cast<int>(list->size()) : 0;
  AppendListItems();
}

void THistoryList::SetShowHotKeys(bool value) {
  if (value == FShowHotKeys) return;
  RemoveMenuItems();
  FShowHotKeys = value;
  BuildMenu();
}

void THistoryList::SetRadioMenu(bool value) {
  if (value == FRadioMenu) return;
  RemoveMenuItems();
  FRadioMenu = value;
  BuildMenu();
}

// Numbers are hexadecimal and start at 1: index 0 gives "1", 9 gives "a", 15 gives "10". With
// ShowHotKeys off, "R&D" becomes "R&&D", which a menu shows as R&D instead of underlining the D.
QString THistoryList::MenuCaption(int index) const {
  QString entry = FItems[index];
  if (!FShowHotKeys) entry.replace(QLatin1Char('&'), QLatin1String("&&"));
  return QString::number(index + 1, 16) + QLatin1Char(' ') + entry;
}

void THistoryList::ItemClick(QAction* item) {
  if (item == nullptr) return;
  if (item->isCheckable()) {
    // Radio items: the clicked one is the only checked one of the history.
    for (const auto& other : FMenuItems)
      if (other != nullptr) other->setChecked(other == item);
    // Qt toggles a checkable item before it reports the click, so one that was checked is off by
    // then. This also covers a copy in the second menu, which the loop does not reach.
    item->setChecked(true);
  }
  // The entry is found from the caption alone, so items of both menus can use this method: "f
  // name" gives 15 and thus entry index 14.
  QString number = item->text().section(QLatin1Char(' '), 0, 0);
  number.remove(number.indexOf(QLatin1Char('&')), number.contains(QLatin1Char('&')) ? 1 : 0);
  bool ok = false;
  const int n = number.toInt(&ok, 16);
  if (!ok || n <= 0) return;
  if (FOnAutoItemClick) {
    if (n <= Count()) FOnAutoItemClick(FMenu, FItems[n - 1]);
  } else if (FOnAutoItemClickIndex) {
    FOnAutoItemClickIndex(FMenu, n - 1);
  }
}

// Notes the checked entry before deleting, so that BuildMenu can check it again by its text,
// wherever it has moved. Items already destroyed with their menu are null here and skipped.
void THistoryList::RemoveMenuItems() {
  FCheckedItem.clear();
  for (int i = static_cast<int>(FMenuItems.size()) - 1; i >= 0; --i) {
    QAction* item = FMenuItems[i];
    if (item == nullptr) continue;
    if (item->isChecked() && i < Count()) FCheckedItem = FItems[i];
    delete item;
  }
  FMenuItems.clear();
  for (const auto& item : FMenu2Items)
    delete item.data();
  FMenu2Items.clear();
  // The separator is the last item the history added to the menu.
  if (FMenu != nullptr && SeparatorCount > 0 && FMenu->actions().size() > MenuSizeBefore) {
    // In a menu with 3 items of its own the separator is at index 3 and the entries follow.
    // Deleted actions leave their menu, so index 3 is still the separator, provided the menu's own
    // items have not changed.
    QAction* separator = FMenu->actions().at(MenuSizeBefore);
    FMenu->removeAction(separator);
    delete separator;
  }
  SeparatorCount = 0;
}

void THistoryList::BuildMenu() {
  if (FMenu == nullptr) return;
  QList<QAction*> added;
  if (MenuSizeBefore > 0) {
    added << FMenu->addSeparator();
    SeparatorCount = 1;
  }
  for (int i = 0; i < Count(); ++i) {
    auto* item = new QAction(MenuCaption(i), FMenu);
    item->setEnabled(true);
    item->setCheckable(FRadioMenu);
    item->setChecked(FRadioMenu && FItems[i] == FCheckedItem);
    QObject::connect(item, &QAction::triggered, item, [this, item] { ItemClick(item); });
    FMenu->addAction(item);
    FMenuItems << item;
    added << item;
  }
  // SetMenu2 builds nothing itself: a second menu is filled here at the next build, and only while
  // there is a first one. It is emptied completely, including items of its own.
  if (FMenu2 == nullptr) return;
  for (const auto& item : FMenu2Items)
    delete item.data();
  FMenu2Items.clear();
  FMenu2->clear();
  for (QAction* original : added) {
    QAction* copy = nullptr;
    if (original->isSeparator()) {
      copy = FMenu2->addSeparator();
    } else {
      copy = new QAction(original->text(), FMenu2);
      copy->setShortcut(original->shortcut());
      copy->setCheckable(original->isCheckable());
      copy->setChecked(original->isChecked());
      copy->setEnabled(original->isEnabled());
      copy->setVisible(original->isVisible());
      copy->setToolTip(original->toolTip());
      copy->setStatusTip(original->statusTip());
      QObject::connect(copy, &QAction::triggered, copy, [this, copy] { ItemClick(copy); });
      FMenu2->addAction(copy);
    }
    FMenu2Items << copy;
  }
}

void THistoryList::RemoveListItems() {
  // Cuts to the size noted on attaching, so strings the owner appends later are lost at the next
  // rebuild.
  if (FList != nullptr && FList->size() > ListSizeBefore) FList->resize(ListSizeBefore);
}

void THistoryList::AppendListItems() {
  if (FList != nullptr) *FList << FItems;
}

void THistoryList::Rebuild() {
  BuildMenu();
  RemoveListItems();
  AppendListItems();
}

// --- THistoryCombo ---

THistoryCombo::THistoryCombo(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  // Completing from the history keeps the spelling the user types.
  if (completer() != nullptr) completer()->setCaseSensitivity(Qt::CaseSensitive);
  UpdateList();
}

void THistoryCombo::AddItem(const QString& s) {
  FHistoryList.AddString(s);
  UpdateList();
}

void THistoryCombo::AddItemObject(const QString& s, const QVariant& object) {
  FHistoryList.AddStringObject(s, object);
  UpdateList();
}

void THistoryCombo::DeleteItem(const QString& s) {
  FHistoryList.RemString(s);
  UpdateList();
}

int THistoryCombo::FindItem(const QString& text) const {
  for (int i = 0; i < FHistoryList.Count(); ++i)
    if (FHistoryList[i].startsWith(text, Qt::CaseInsensitive)) return i;
  return -1;
}

void THistoryCombo::UpdateList() {
  // clear and the first addItem change the edit text, so it is kept and put back. The blocker
  // stops the combo's own signals, which would report these steps as changes.
  const QString text = currentText();
  const QSignalBlocker blocker(this);
  clear();
  for (int i = 0; i < FHistoryList.Count(); ++i)
    addItem(FHistoryList[i], FHistoryList.Object(i));
  setEditText(text);
  SetComboSimple(this, FHistoryList.Count() == 0 || FReadOnly);
}

void THistoryCombo::Loaded() {
  if (FIniFileName.isEmpty() || FIniSection.isEmpty()) return;
  FHistoryList.LoadFromIni(FIniFileName, FIniSection);
  UpdateList();
}

void THistoryCombo::LoadFromIni(const TMemIniFile& ini, const QString& section) {
  FHistoryList.LoadFromIni(ini, section);
  UpdateList();
}

void THistoryCombo::LoadFromIni(const QString& iniName, const QString& section) {
  // Stored before the checks, so that Save can later write to a file that does not exist yet. If a
  // check fails, the history stays as it was.
  FIniFileName = iniName;
  FIniSection = section;
  if (!QFileInfo::exists(iniName)) return;
  const TMemIniFile ini(iniName);
  if (ini.ReadSection(section).isEmpty()) return;
  LoadFromIni(ini, section);
}

void THistoryCombo::SaveToIni(TMemIniFile& ini, const QString& section, bool erase) const {
  FHistoryList.SaveToIni(ini, section, erase);
}

void THistoryCombo::Save() const {
  if (FIniFileName.isEmpty() || FIniSection.isEmpty()) return;
  FHistoryList.SaveToIni(FIniFileName, FIniSection, FEraseSection);
}

void THistoryCombo::AssignList(const QStringList& list) {
  FHistoryList.AssignList(list);
  UpdateList();
}

void THistoryCombo::SetReadOnly(bool value) {
  FReadOnly = value;
  if (lineEdit() != nullptr) lineEdit()->setReadOnly(value);
  UpdateList();
}

void THistoryCombo::showPopup() {
  if (IsComboSimple(this)) return;
  QComboBox::showPopup();
}

void THistoryCombo::focusInEvent(QFocusEvent* event) {
  QComboBox::focusInEvent(event);
  if (event->reason() == Qt::PopupFocusReason) return;
  // After a change the older text stays the reference until Modified is reset: entering with "abc"
  // and leaving with "abd" sets it, returning and leaving with "abc" clears it again.
  if (!FModified) FSaveText = currentText();
}

void THistoryCombo::focusOutEvent(QFocusEvent* event) {
  QComboBox::focusOutEvent(event);
  // Opening the own list takes the focus for a moment; that is no leaving.
  if (event->reason() == Qt::PopupFocusReason) return;
  FModified = QString::compare(currentText(), FSaveText, Qt::CaseInsensitive) != 0;
  if (FAutoUpdate) {
    FHistoryList.AddString(currentText());
    UpdateList();
  }
}

} // namespace sv
