#pragma once
// What the list dialogs share: a description over a list of texts, the glyphs of their buttons, the usual
// form (the list on the left, the buttons in a column on its right), and what those buttons do to the
// entries: remove them, move them as a block, put a text in, ask before the list is emptied. Each list dialog
// adds its own buttons and rules on top.

#include "dialogs/KtButtons.h"
#include "dialogs/SvgIconList.h"
#include "foundation/UserPrompt.h"

#include <QDialog>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <memory>

class QBoxLayout;
class QGroupBox;
class QLabel;
class QListWidget;

namespace sv {

// Moves the entries at Selected one place up (Up) or down in Order. Selected entries already gathered at
// the top (or bottom) stay where they are; every other one moves past its unselected neighbour. Gives the
// new places of the selected entries, in the order they were moved (top first for Up, bottom first else).
QList<int> MoveSelectedEntries(QList<int>& Order, QList<int> Selected, bool Up);

class TListDialog : public QDialog {
  Q_OBJECT
 public:
  // The entries as the list shows them.
  QStringList Entries() const;

  QLabel* lbDesc;
  QListWidget* lbxStringList;
  TKtButton* OKBtn = nullptr;
  TKtButton* CancelBtn = nullptr;
  TSvgIconList* imlGlyphs;

 protected:
  // Name is the form's object name, Title its caption until a caller gives one, Glyphs the icon names of its
  // buttons in the order of their glyph numbers. Questions go to Prompt (the message dialog when none).
  TListDialog(QWidget* Parent, IUserPrompt* Prompt, const QString& Name, const QString& Title,
              const QStringList& Glyphs);

  // A button with a translated caption and hint and the glyph Glyph of imlGlyphs.
  TKtButton* MakeButton(QWidget* Parent, const char* Name, const char* Caption, const char* Hint, int Glyph);
  // The group box Name titled Title around the buttons UpBtn and DownBtn side by side, with their hints.
  QGroupBox* MakeMoveGroup(const char* Name, const char* Title, const char* UpHint, const char* DownHint,
                           int UpGlyph, int DownGlyph, TKtButton*& UpBtn, TKtButton*& DownBtn);
  // OKBtn, the default button, and CancelBtn, each with its glyph.
  void MakeOkCancel(int OkGlyph, int CancelGlyph);
  // The description over the list, taking the width, and Buttons in a column on the right.
  void LayOutBesideList(QBoxLayout* Buttons);
  // How ShowList takes a caption given empty: the form keeps its own (Keep) or shows none (Set).
  enum class TEmptyTitle { Keep, Set };
  // The caption, the description and the entries. The list is read out by the description, or by the
  // caption where there is none (the form's own caption where it shows none).
  void ShowList(const QString& Titel, const QString& Desc, const QStringList& Entries,
                TEmptyTitle EmptyTitle = TEmptyTitle::Keep);

  // The rows of the selected entries, top first.
  QList<int> SelectedRows() const;
  // Removes the entries at Rows. With Current >= 0 the entry now at that place (the last one where the list
  // has become shorter) becomes current and the only one selected.
  void RemoveRows(QList<int> Rows, int Current);
  // Moves the entries at Rows one place up or down as a block (MoveSelectedEntries). The entries at Rows end
  // selected, the first one in the order of moving current (top first for Up, bottom first else), even when
  // the block stands at the end it moves to; false when none could move.
  bool MoveRows(const QList<int>& Rows, bool Up);
  // Gives the entry at Row the text Text (a new entry at the end when Row is -1), and makes it current and
  // the only one selected.
  void PutEntry(int Row, const QString& Text);
  // Asks Text as a yes/no question at Pos, Yes being the default; true for Yes.
  bool Confirm(const QString& Text, const QPoint& Pos);

  IUserPrompt& Prompt() const { return *FPrompt; }

 private:
  IUserPrompt* FPrompt;
  std::unique_ptr<IUserPrompt> FOwnPrompt;
  // The form's own caption, before any caller gave one.
  QString FOwnTitle;
};

} // namespace sv
