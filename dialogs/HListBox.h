#pragma once
// Lists of most recently used entries for forms.
//
// THistoryList: recent entries, newest first, at most MaxLen (1 to 100). It can mirror its entries as
// numbered items ("1 entry" ... "f entry", "10 entry" ...) into a menu, with a copy in a second menu, append
// them to another string list, and keep itself in an ini section as History0, History1, ...
//
// THistoryCombo: an editable combo box whose drop-down list is such a history. Leaving the box puts its text
// at the top of the history. It loads its history from its ini file and section (Loaded or LoadFromIni) but
// never saves in its destructor, where a write error could not be reported: the form calls Save.
//
// Ini values are trimmed when read, so an entry of one blank is stored as "?". An entry made of question
// marks only gets one more "?" when stored and loses one when read, so a real "?" comes back as it was.

#include "foundation/MemIniFile.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace sv {

using TListMenuEvent = std::function<void(QObject* sender, const QString& menuText)>;
using TListMenuEventIndex = std::function<void(QObject* sender, int index)>;

class THistoryList {
 public:
  static constexpr int DefaultMaxLen = 15;

  THistoryList() = default;
  // Takes its items out of the menus and the attached list.
  ~THistoryList();
  THistoryList(const THistoryList&) = delete;
  THistoryList& operator=(const THistoryList&) = delete;

  const QStringList& Strings() const { return FItems; }
  int Count() const { return static_cast<int>(FItems.size()); }
  const QString& operator[](int index) const { return FItems[index]; }
  QVariant Object(int index) const { return FObjects.value(index); }
  // Index of the entry equal to s ignoring case, -1 when none.
  int IndexOf(const QString& s) const;

  // An empty text is ignored; a known one (ignoring case) moves to the top with the new spelling; the list
  // is cut to MaxLen from the end. Menus and the attached list are rebuilt.
  void AddString(const QString& s);
  void AddStringObject(const QString& s, const QVariant& object);
  void RemString(const QString& s);
  // Takes the entries out of the menus and the attached list, then clears.
  void ClearAll();
  // Checks the menu item of entry s; false when s is not in the list.
  bool SelectMenuItem(const QString& s);

  // With erase the section is erased first. Raises what the ini file raises (EWriteError by name).
  void SaveToIni(TMemIniFile& ini, const QString& section, bool erase) const;
  void SaveToIni(const QString& iniName, const QString& section, bool erase) const;
  // Clears, then reads History0 ... History(MaxLen-1), skipping empty values. Menus are not refreshed.
  void LoadFromIni(const TMemIniFile& ini, const QString& section);
  void LoadFromIni(const QString& iniName, const QString& section);
  // Clears and takes the first MaxLen strings (no objects). Menus are not refreshed.
  void AssignList(const QStringList& list);

  int MaxLen() const { return FMaxLen; }
  // Values outside 1 to 100 are ignored; a smaller value cuts the list from the end.
  void SetMaxLen(int maxLen);

  QMenu* Menu() const { return FMenu; }
  // Takes the history out of the old menu, remembers the new one's own items and builds. nullptr detaches.
  void SetMenu(QMenu* menu);
  QMenu* Menu2() const { return FMenu2; }
  void SetMenu2(QMenu* menu) { FMenu2 = menu; }
  QStringList* StrList() const { return FList; }
  // Takes the entries out of the old list, remembers the new one's size and appends them. nullptr detaches.
  void SetStrList(QStringList* list);

  bool ShowHotKeys() const { return FShowHotKeys; }
  void SetShowHotKeys(bool value);
  bool RadioMenu() const { return FRadioMenu; }
  void SetRadioMenu(bool value);
  void SetOnAutoItemClick(TListMenuEvent event) { FOnAutoItemClick = std::move(event); }
  void SetOnAutoItemClickIndex(TListMenuEventIndex event) { FOnAutoItemClickIndex = std::move(event); }

  // The click of a history menu item: checks it and reports the entry its number stands for.
  virtual void ItemClick(QAction* item);

  // The caption of entry index (0 based) in a menu.
  QString MenuCaption(int index) const;
  // The value stored for an entry and the entry a stored value stands for.
  static QString StoredValue(const QString& entry);
  static QString EntryOfStored(const QString& value);

 private:
  void RemoveMenuItems();
  void BuildMenu();
  void RemoveListItems();
  void AppendListItems();
  void Rebuild();

  QStringList FItems;
  QList<QVariant> FObjects;
  QPointer<QMenu> FMenu;
  QPointer<QMenu> FMenu2;
  QStringList* FList = nullptr;
  int SeparatorCount = 0;
  int ListSizeBefore = 0;
  int MenuSizeBefore = 0;
  TListMenuEvent FOnAutoItemClick;
  TListMenuEventIndex FOnAutoItemClickIndex;
  bool FShowHotKeys = true;
  bool FRadioMenu = false;
  QString FCheckedItem;
  int FMaxLen = DefaultMaxLen;
  QList<QPointer<QAction>> FMenuItems;
  QList<QPointer<QAction>> FMenu2Items;
};

class THistoryCombo : public QComboBox {
  Q_OBJECT
 public:
  explicit THistoryCombo(QWidget* parent = nullptr);

  void AddItem(const QString& s);
  void AddItemObject(const QString& s, const QVariant& object);
  void DeleteItem(const QString& s);
  // Index of the first entry that starts with text, ignoring case; -1 when none.
  int FindItem(const QString& text) const;
  // The items become the history's entries; the drop-down button shows only when there are items and the
  // box is not read-only. The edit text stays.
  void UpdateList();

  // Loads the history from the ini file and section when both are set (after they were set up).
  void Loaded();
  void LoadFromIni(const TMemIniFile& ini, const QString& section);
  // Remembers file and section; loads when the file exists and the section has keys.
  void LoadFromIni(const QString& iniName, const QString& section);
  void SaveToIni(TMemIniFile& ini, const QString& section, bool erase) const;
  // Saves into the remembered file and section (erasing it first with EraseSection); nothing when either is
  // not set. Raises EWriteError when the file cannot be written.
  void Save() const;
  void AssignList(const QStringList& list);

  bool AutoUpdate() const { return FAutoUpdate; }
  void SetAutoUpdate(bool value) { FAutoUpdate = value; }
  int MaxItems() const { return FHistoryList.MaxLen(); }
  void SetMaxItems(int value) { FHistoryList.SetMaxLen(value); }
  QString IniFileName() const { return FIniFileName; }
  void SetIniFileName(const QString& name) { FIniFileName = name; }
  QString IniSection() const { return FIniSection; }
  void SetIniSection(const QString& section) { FIniSection = section; }
  bool EraseSection() const { return FEraseSection; }
  void SetEraseSection(bool value) { FEraseSection = value; }
  THistoryList& HistoryList() { return FHistoryList; }
  const THistoryList& HistoryList() const { return FHistoryList; }
  bool Modified() const { return FModified; }
  void SetModified(bool value) { FModified = value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value);

  void showPopup() override;

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  QString FSaveText;
  bool FReadOnly = false;
  bool FModified = false;
  bool FAutoUpdate = true;
  QString FIniFileName;
  QString FIniSection;
  THistoryList FHistoryList;
  bool FEraseSection = false;
};

} // namespace sv
