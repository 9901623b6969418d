/*
 * Lets the user pick a placeholder from pages of radio buttons and returns its text. The free
 * functions hold the data: captions, jumps between pages, cycle limits and the resulting text. The
 * dialog builds its pages from them, with one index serving as item number, button id and grid
 * row. Execute calls Prepare, which opens a start page; checking a button then runs ItemSelected,
 * which opens another page or, on the time page, sets up the cycle edit. After OK, Selected turns
 * page, item and cycle into the text.
 */
#include "dialogs/PhDlg.h"

#include "dialogs/FormUtils.h"
#include "dialogs/KtButtons.h"
#include "dialogs/NumberEd.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/SvgIconList.h"
#include "foundation/PlaceHolders.h"
#include "platform/GetText.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace sv {

namespace {

// Serves the date page and, behind one extra item, the device page. The index of a caption is also
// its index in DatePlaceholders, so inserting or moving one here needs the same change there and
// in DevicePlaceholders.
const QStringList& DateItems() {
  static const QStringList items{"Date (e.g. 2010-12-04)",
                                 "Year and week (e.g. 2009-53)",
                                 "Short day of the week (e.g. Mon,Tue)",
                                 "Long day of the week (e.g. Monday)",
                                 "Number of day of week (Monday = 1)",
                                 "Day of year (001 .. 365)",
                                 "Week of year (01 .. 53)",
                                 "Day of month (01 .. 31)",
                                 "Week of month (1 .. 6)",
                                 "Month of year (01 .. 12)",
                                 "Name of month (e.g. January)",
                                 "Year (e.g. 2010)"};
  return items;
}

// Item 0 leads to the date page and has no entry in ExecPlaceholders, so captions and table are
// shifted by one: "Filename of task" is item 1 and takes entry 0. The page for programs after the
// backup appends two items, which use entries 8 and 9.
const QStringList& ExecItems() {
  static const QStringList items{"Date and time",       "Filename of task", "Destination path",
                                 "Name of zip archive", "System directory", "Backup task path",
                                 "Sorvane Backup path", "User name",        "Password"};
  return items;
}

// The last three captions concern the destination and are cut off for the other logs, so they must
// stay at the end. Both log pages can then index LogPlaceholders with the same numbers.
const QStringList& LogItems() {
  static const QStringList items{"Date (e.g. 2010-12-04)",
                                 "Time (000000 .. 235959)",
                                 "Year and week (e.g. 2009-53)",
                                 "Year and month (e.g. 2019-07)",
                                 "Year (e.g. 2010)",
                                 "User name",
                                 "Computer name",
                                 "Destination path",
                                 "Drive of destinatiom",
                                 "Volume name of destination"};
  return items;
}

// Becomes the accessible name of a page; the stacked widget has no tabs that could show it.
const char* PageCaption(TPhPage page) {
  switch (page) {
  case pgDate:
    return "Date and time";
  case pgTime:
    return "Time";
  case pgPath:
    return "File path:";
  case pgSystem:
    return "System";
  case pgMail:
    return "Mail subject";
  case pgPreEx:
    return "External programs before backup";
  case pgPostEx:
    return "External programs after backup";
  case pgLog:
    return "Log file";
  case pgOtherLog:
    return "Other logs";
  case pgDevice:
    return "Portable devices";
  }
  return "";
}

// Gives an empty string for an index outside the table. This covers the -1 that a button group
// reports while nothing is checked.
template <std::size_t N> QString At(const std::array<QStringView, N>& table, int index) {
  return index >= 0 && index < static_cast<int>(N) ? table[index].toString() : QString();
}

// The UTF-8 buffer is a temporary that lives until the end of the return expression, so the
// pointer must not be kept beyond it.
QString Tr(const QString& text) {
  return _d(DialogsTextDomain, text.toUtf8().constData());
}

} // namespace

// ptTime opens the date page; the time page is reached from there through the last item. pgTime
// and pgSystem are no start pages.
TPhPage PhStartPage(TPhType pt) {
  switch (pt) {
  case ptTime:
    return pgDate;
  case ptPath:
    return pgPath;
  case ptMail:
    return pgMail;
  case ptPreEx:
    return pgPreEx;
  case ptPostEx:
    return pgPostEx;
  case ptBuLog:
    return pgLog;
  case ptOtherLog:
    return pgOtherLog;
  case ptPortable:
    return pgDevice;
  }
  return pgDate;
}

// The position of a caption is its identity: PhLeadsTo, PhCycleMax and PhPlaceholder work with
// these numbers. The items leading on from the date, time and path pages must stay last, and the
// alternating items of the time page must stay at 3 to 7.
QStringList PhItems(TPhPage page) {
  switch (page) {
  case pgDate:
    return DateItems() + QStringList{"Other"};
  case pgTime:
    return {"Time (000000 .. 235959)",
            "Hour (00 .. 23)",
            "Minute (00 .. 59)",
            "Alternating days:",
            "Alternating weeks:",
            "Alternating months:",
            "Alternating years:",
            "Alternating versions:",
            "User name",
            "Computer name",
            "Volume name of source",
            "Backup mode",
            "Other"};
  case pgPath:
    return {"My Documents",        "Application data",
            "User profile",        "Desktop",
            "Favorites",           "Program files",
            "Sorvane Backup path", "User name",
            "Computer name",       "Other environment variables"};
  case pgSystem:
    return {"User application data", "User local application data",
            "All users profile",     "Public files",
            "Program files",         "Common program files",
            "Program files (x86)",   "Common program files (x86)",
            "Program data"};
  case pgMail:
    return {"Task name",          "User name",          "Computer name",   "Start time of action",
            "End time of action", "Duration of action", "Status of action"};
  case pgPreEx:
    return ExecItems();
  case pgPostEx:
    return ExecItems() + QStringList{"Log file", "Backup status"};
  case pgLog:
    return LogItems();
  case pgOtherLog:
    return LogItems().mid(0, 7);
  case pgDevice:
    // The device name takes item 0, so a date item stands one higher than on the date page: the
    // plain year is 12 here and 11 there.
    return QStringList{"Device name"} + DateItems();
  }
  return {};
}

// The program pages start at 1, because their item 0 would jump to the date page as soon as it is
// checked.
int PhFirstItem(TPhPage page) {
  return page == pgPreEx || page == pgPostEx ? 1 : 0;
}

// The date and time pages lead to each other through their last items, number 12 on both. An item
// of -1 leads nowhere, as it equals neither a last index nor 0.
std::optional<TPhPage> PhLeadsTo(TPhPage page, int item) {
  const int last = static_cast<int>(PhItems(page).size()) - 1;
  switch (page) {
  case pgDate:
    if (item == last) return pgTime;
    break;
  case pgTime:
    if (item == last) return pgDate;
    break;
  case pgPath:
    if (item == last) return pgSystem;
    break;
  case pgPreEx:
  case pgPostEx:
    if (item == 0) return pgDate;
    break;
  default:
    break;
  }
  return std::nullopt;
}

// Item 5, the months, reads maxima[2] and gives 12. ItemSelected takes the 0 of the other items as
// the sign to hide the cycle edit.
int PhCycleMax(int timeItem) {
  static constexpr int maxima[] = {366, 53, 12, 99, 147};
  return timeItem >= 3 && timeItem <= 7 ? maxima[timeItem - 3] : 0;
}

QString PhPlaceholder(TPhPage page, int item, int cycle) {
  if (PhLeadsTo(page, item)) return {};
  switch (page) {
  case pgDate:
    return At(DatePlaceholders, item);
  case pgTime: {
    QString ph = At(TimePlaceholders, item);
    // The cycle is filled in where the table text contains "#"; a "?" in a text without it stays
    // as it is. A text holding "#?" would get "#5" for a cycle of 5.
    if (ph.contains(QLatin1Char('#'))) ph.replace(QLatin1Char('?'), QString::number(cycle));
    return ph;
  }
  case pgPath:
    return At(PathPlaceholders, item);
  case pgSystem:
    return At(EnvPlaceholders, item);
  case pgMail:
    return At(ReportPlaceholders, item);
  case pgPreEx:
  case pgPostEx:
    return At(ExecPlaceholders, item - 1);
  case pgLog:
  case pgOtherLog:
    return At(LogPlaceholders, item);
  case pgDevice:
    return At(DevicePlaceholders, item);
  }
  return {};
}

TPlaceHolderDialog::TPlaceHolderDialog(QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
  setObjectName(QStringLiteral("PlaceHolderDialog"));
  setWindowTitle(_d(DialogsTextDomain, "Insert placeholder"));
  pcPages = new QStackedWidget(this);
  pcPages->setObjectName(QStringLiteral("pcPages"));
  // The pages must be added in the order of the enum: CurrentPage casts the stack index to
  // TPhPage, and rgGroups and Groups are indexed by page. No button is checked here, so nothing is
  // selected until Prepare or SelectItem runs.
  for (int p = 0; p < PhPageCount; ++p) {
    const auto page = static_cast<TPhPage>(p);
    auto* sheet = new QWidget(pcPages);
    sheet->setObjectName(QStringLiteral("ts%1").arg(p));
    sheet->setAccessibleName(_d(DialogsTextDomain, PageCaption(page)));
    auto* group = new QGroupBox(_d(DialogsTextDomain, "Placeholder for"), sheet);
    group->setObjectName(QStringLiteral("rgPage%1").arg(p));
    auto* sheetLayout = new QVBoxLayout(sheet);
    sheetLayout->setContentsMargins(0, 0, 0, 0);
    sheetLayout->addWidget(group);
    auto* grid = new QGridLayout(group);
    auto* buttons = new QButtonGroup(group);
    const QStringList items = PhItems(page);
    for (int i = 0; i < items.size(); ++i) {
      auto* radio = new QRadioButton(Tr(items[i]), group);
      radio->setObjectName(QStringLiteral("rb%1_%2").arg(p).arg(i));
      grid->addWidget(radio, i, 0);
      buttons->addButton(radio, i);
    }
    grid->setColumnStretch(0, 1);
    // The page is captured by value, since the loop variable is gone when the signal arrives. A
    // change of selection toggles two buttons, and the one being unchecked is ignored.
    connect(buttons, &QButtonGroup::idToggled, this, [this, page](int id, bool checked) {
      if (checked) ItemSelected(page, id);
    });
    pcPages->addWidget(sheet);
    rgGroups.push_back(group);
    Groups.push_back(buttons);
  }

  // The cycle of the alternating items, beside the selected one.
  FCycleBox = new QWidget(rgGroups[pgTime]);
  auto* cycleLayout = new QHBoxLayout(FCycleBox);
  cycleLayout->setContentsMargins(0, 0, 0, 0);
  cycleLayout->setSpacing(0);
  edCycle = new TRangeEdit(FCycleBox);
  edCycle->setObjectName(QStringLiteral("edCycle"));
  // The minimum stays 2 for all alternating items. 366 is the largest limit PhCycleMax gives;
  // ItemSelected sets the one of the chosen item.
  edCycle->SetMinValue(2);
  edCycle->SetMaxValue(366);
  edCycle->SetValue(2);
  edCycle->setMaximumWidth(edCycle->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 12);
  udCycle = new TNumUpDown(FCycleBox);
  udCycle->setObjectName(QStringLiteral("udCycle"));
  cycleLayout->addWidget(edCycle);
  cycleLayout->addWidget(udCycle);
  udCycle->SetAssociate(edCycle);
  FCycleBox->hide();

  auto* glyphs = new TSvgIconList(16, {QStringLiteral("ok"), QStringLiteral("cancel")}, this);
  LoadDefaultIcons({glyphs});
  QHBoxLayout* bottom = AddOkCancelButtons(*this, *this, glyphs, btnOk, btnCancel);
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnCancel->setObjectName(QStringLiteral("btnCancel"));

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pcPages);
  layout->addLayout(bottom);
  // Ties the dialog to the size its layout asks for, so the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TPlaceHolderDialog::Prepare(TPhType pt, const QString& action) {
  if (pt == ptMail) {
    // The title is built from the base text each time, so a second call does not append the action
    // twice.
    rgGroups[pgMail]->setTitle(_d(DialogsTextDomain, "Placeholder for") + QLatin1Char(' ') + action);
  }
  const TPhPage page = PhStartPage(pt);
  OpenPage(page, PhFirstItem(page));
}

QString TPlaceHolderDialog::Execute(const QPoint& pos, TPhType pt, const QString& action) {
  Prepare(pt, action);
  // The page is open and the size settled before PlaceForm runs, so the dialog is placed with the
  // size it will have.
  adjustSize();
  PlaceForm(this, pos, false);
  if (exec() != QDialog::Accepted) return {};
  return Selected();
}

// The cycle is passed along for any item and has an effect on the alternating ones. With nothing
// checked the result is empty, the same as after a cancel in Execute.
QString TPlaceHolderDialog::Selected() const {
  return PhPlaceholder(CurrentPage(), CurrentItem(), static_cast<int>(edCycle->Value()));
}

TPhPage TPlaceHolderDialog::CurrentPage() const {
  return static_cast<TPhPage>(pcPages->currentIndex());
}

// -1 while no button of the page is checked.
int TPlaceHolderDialog::CurrentItem() const {
  return Groups[CurrentPage()]->checkedId();
}

// Checking the button runs ItemSelected through its signal, so selecting a leading item also
// changes the page. A number without a button is ignored.
void TPlaceHolderDialog::SelectItem(int item) {
  if (QAbstractButton* button = Groups[CurrentPage()]->button(item)) button->setChecked(true);
}

// The page is switched before the button is checked, because ItemSelected ignores a page that is
// not the current one.
void TPlaceHolderDialog::OpenPage(TPhPage page, int item) {
  pcPages->setCurrentIndex(page);
  if (page == pgTime) FCycleBox->hide();
  QAbstractButton* button = Groups[page]->button(item);
  if (button != nullptr) {
    // A button that is already checked emits no toggle, so ItemSelected is called directly;
    // otherwise the cycle box hidden above would not return for an alternating item.
    if (button->isChecked())
      ItemSelected(page, item);
    else
      button->setChecked(true);
    button->setFocus();
  }
  adjustSize();
}

void TPlaceHolderDialog::ItemSelected(TPhPage page, int item) {
  if (page != CurrentPage()) return;
  if (const auto next = PhLeadsTo(page, item)) {
    // Leave the leading item unselected, so that coming back and choosing it again works.
    OpenPage(*next, 0);
    // OpenPage has already handled the selection on the new page, so the cycle steps below must
    // not run for the old item.
    return;
  }
  if (page != pgTime) return;
  const int maximum = PhCycleMax(item);
  FCycleBox->setVisible(maximum > 0);
  if (maximum == 0) return;
  // With 20 entered for days, choosing months lowers both the limit and the value to 12; going
  // back to days does not bring the 20 back.
  edCycle->SetMaxValue(maximum);
  if (edCycle->Value() > maximum) edCycle->SetValue(maximum);
  // The cycle is told by the item it stands beside.
  if (QAbstractButton* button = Groups[pgTime]->button(item))
    edCycle->setAccessibleName(button->text().remove(QLatin1Char('&')));
  // The constructor gives each group a grid layout, which makes the cast valid. The row is the
  // item number and column 1 lies beside the radio buttons; adding the box again moves it out of
  // its former row.
  auto* grid = static_cast<QGridLayout*>(rgGroups[pgTime]->layout());
  grid->addWidget(FCycleBox, item, 1);
}

// Each call builds a new dialog, so no selection or cycle carries over from an earlier one.
QString SelectPlaceholder(const QPoint& pos, TPhType pt, const QString& action) {
  TPlaceHolderDialog dialog(QApplication::activeWindow());
  return dialog.Execute(pos, pt, action);
}

} // namespace sv
