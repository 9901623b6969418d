// A gallery of the shared controls: number edits in every base, progress bars in every style, the check combo
// box closed and open, check group boxes and the status window.
#include "dialogs/CheckBoxes.h"
#include "dialogs/NumberEd.h"
#include "dialogs/Prgrss.h"
#include "dialogs/StatWind.h"
#include "tests/shots/ShotSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

using namespace sv;

// An edit with its up/down buttons in one row.
QWidget* WithButtons(QWidget* parent, TNumberEdit* edit, const char* name, TNumUpDown::TAlignButton align) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(1);
  // The edit arrives here without a parent; from now on the row owns it and deletes it with
  // itself.
  edit->setParent(row);
  layout->addWidget(edit);
  auto* upDown = new TNumUpDown(row);
  upDown->setObjectName(name);
  upDown->SetAlignButton(align);
  // The buttons are not added to the layout here; this call alone ties them to the edit.
  upDown->SetAssociate(edit);
  layout->addStretch();
  return row;
}

// Returns an edit without a parent, so the caller must put it in a form or a row that takes it
// over. The value is set after the mode, bits, bytes and grouping, so that the width below is
// measured on the text in its final format.
TNumberEdit* NumberEdit(const char* name, TNumMode mode, std::int64_t value, int bits = 32,
                        bool bytes = false, int group = 0) {
  auto* edit = new TNumberEdit;
  edit->setObjectName(name);
  edit->SetNumMode(mode);
  edit->SetBits(bits);
  edit->SetBytes(bytes);
  edit->SetGroupDigits(group);
  edit->SetValue(value);
  // The formatted text plus 16 pixels is only a lower limit, so the form may still stretch the
  // edit.
  edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(edit->text()) + 16);
  return edit;
}

QGroupBox* NumberEdits(QWidget* parent) {
  auto* box = new QGroupBox(QStringLiteral("Number edits"), parent);
  auto* form = new QFormLayout(box);
  // As in the forms, the label of a row with up/down buttons stands for the edit, not for the row.
  const auto withButtons = [&](const char* label, TNumberEdit* edit, const char* name,
                               TNumUpDown::TAlignButton align) {
    // The row, not the edit, is the field of the form and is returned, so that a caller can act on
    // the edit and its buttons together.
    QWidget* row = WithButtons(box, edit, name, align);
    form->addRow(label, row);
    // addRow makes a QLabel from the text and takes the field, here the row, as its buddy; this
    // replaces that buddy with the edit. The cast relies on the label having been made from a
    // text.
    static_cast<QLabel*>(form->labelForField(row))->setBuddy(edit);
    return row;
  };
  auto* port = new TRangeEdit;
  port->setObjectName("edPort");
  port->SetMaxValue(65535);
  port->SetValue(25);
  withButtons("Port (0 .. 65535):", port, "udPort", TNumUpDown::udRight);
  auto* wait = new TRangeEdit;
  wait->setObjectName("edWait");
  wait->SetMinValue(1);
  wait->SetMaxValue(99);
  wait->SetValue(10);
  wait->setAlignment(Qt::AlignRight);
  // Room for four digits plus 16 pixels, while the largest value, 99, needs two.
  wait->setMaximumWidth(wait->fontMetrics().horizontalAdvance("0000") + 16);
  withButtons("Wait (buttons left):", wait, "udWait", TNumUpDown::udLeft);
  // The value lies far beyond the 32-bit range of about 2.1 billion either way, hence the 64 bits.
  form->addRow("Decimal, groups of 3:",
               NumberEdit("edDecimal", TNumMode::nmDecimal, -1234567890123, 64, false, 3));
  form->addRow("Zero-filled, 16 bits:", NumberEdit("edZeroDec", TNumMode::nmZeroDec, 42, 16));
  form->addRow("Hexadecimal, 32 bits:", NumberEdit("edHex", TNumMode::nmHex, 255));
  // In two's complement -2 is FFFF FFFF FFFF FFFE, so all sixteen digits are in use.
  form->addRow("Hexadecimal, 64 bits:", NumberEdit("edHex64", TNumMode::nmHex, -2, 64, false, 4));
  // The leading 0 makes this an octal literal: 0755 is 7 * 64 + 5 * 8 + 5 = 493.
  form->addRow("Octal, 16 bits:", NumberEdit("edOctal", TNumMode::nmOctal, 0755, 16));
  // The bits of 0xA5C3 are 1010 0101 1100 0011, four different groups.
  form->addRow("Binary, 16 bits, groups of 4:",
               NumberEdit("edBinary", TNumMode::nmBin, 0xA5C3, 16, false, 4));
  // The four bytes 12, 34, 56 and 78 differ, so their order can be read off the picture.
  form->addRow("Bytes, hexadecimal:", NumberEdit("edBytesHex", TNumMode::nmHex, 0x12345678, 32, true));
  // The bytes of this value are 192, 168, 0 and 1 in decimal.
  form->addRow("Bytes, decimal:", NumberEdit("edBytesDec", TNumMode::nmDecimal, 0xC0A80001, 32, true));
  auto* disabled = NumberEdit("edDisabled", TNumMode::nmDecimal, 7);
  // Disabling the row disables the edit and the buttons in it; the label is a widget of its own
  // and stays enabled.
  withButtons("Disabled:", disabled, "udDisabled", TNumUpDown::udRight)->setEnabled(false);
  return box;
}

QGroupBox* ProgressBars(QWidget* parent) {
  auto* box = new QGroupBox(QStringLiteral("Progress"), parent);
  auto* form = new QFormLayout(box);
  // Still pictures: the moving blocks are advanced by nudges (interval 10: every 11th moves one step).
  const auto bar = [box](TNewProgressBarStyle style, int position, bool flat, int steps) {
    auto* b = new TNewProgressBar(box);
    b->SetStyle(style);
    b->SetProgressStatus(TProgressStatus::psNudge);
    // One step takes Interval() + 1 nudges: with an interval of 10, 30 steps are 330 nudges and 60
    // steps are 660. With 0 steps the loop does nothing, as for the two normal bars.
    for (int i = 0; i < steps * (b->Interval() + 1); ++i)
      b->Nudge();
    b->Stop();
    b->SetPosition(position);
    b->SetFlat(flat);
    b->setFixedSize(220, 14);
    return b;
  };
  auto* normal = bar(TNewProgressBarStyle::npsNormal, 60, true, 0);
  normal->setObjectName("pbNormal");
  form->addRow("Normal, 60 %:", normal);
  auto* raised = bar(TNewProgressBarStyle::npsNormal, 30, false, 0);
  raised->setObjectName("pbNotFlat");
  raised->SetTransparent(false);
  form->addRow("Not flat, 30 %:", raised);
  auto* reverse = bar(TNewProgressBarStyle::npsReverse, 0, true, 30);
  reverse->setObjectName("pbReverse");
  form->addRow("Back and forth:", reverse);
  auto* running = bar(TNewProgressBarStyle::npsContinuous, 0, true, 60);
  running->setObjectName("pbContinuous");
  form->addRow("Running:", running);
  // Another type than the lambda makes, so the size is set again here to match the bars above.
  auto* stripes = new TCustomProgress(box);
  stripes->setObjectName("pgStripes");
  stripes->setFixedSize(220, 14);
  form->addRow("Base look:", stripes);
  return box;
}

// The weekday combo box is handed back through the reference because main opens its list later. It
// belongs to the group box, so the pointer is good only as long as that lives.
QGroupBox* CheckControls(QWidget* parent, TCheckComboBox*& days) {
  auto* box = new QGroupBox(QStringLiteral("Check boxes"), parent);
  auto* form = new QFormLayout(box);
  days = new TCheckComboBox(box);
  days->setObjectName("cbDays");
  for (const char* day :
       {"Monday|Mo", "Tuesday|Tu", "Wednesday|We", "Thursday|Th", "Friday|Fr", "Saturday|Sa", "Sunday|Su"})
    days->AddChecked(day, false);
  // 0x15 is binary 10101, which has bits 0, 2 and 4 set; counted from the first entry these are
  // Monday, Wednesday and Friday.
  days->SetSelected(0x15);
  days->setMinimumWidth(180);
  form->addRow("Weekdays:", days);
  auto* weeks = new TCheckComboBox(box);
  weeks->setObjectName("cbWeeks");
  for (const char* week :
       {"First week|1.", "Second week|2.", "Third week|3.", "Fourth week|4.", "Last week|L"})
    weeks->AddChecked(week, false);
  weeks->SetDefaultIndex(0);
  weeks->setMinimumWidth(180);
  form->addRow("Weeks (default first):", weeks);
  auto* fixed = new TCheckComboBox(box);
  fixed->setObjectName("cbFixed");
  fixed->AddChecked("Errors|E", true);
  fixed->AddChecked("Warnings|W", true);
  fixed->SetCaption("Log entries");
  fixed->setMinimumWidth(180);
  form->addRow("Fixed caption:", fixed);

  // The same contents are built twice; only the state, the object name and the row label differ.
  for (const bool checked : {true, false}) {
    auto* group = new TCheckGroupBox(box);
    group->setObjectName(checked ? "gbEncrypt" : "gbEncryptOff");
    group->SetCaption("Encrypt files");
    auto* inner = new QFormLayout(group);
    auto* password = new QLineEdit(group);
    password->setEchoMode(QLineEdit::Password);
    password->setText("secret");
    inner->addRow("Password:", password);
    inner->addRow("Repeat:", new QLineEdit(group));
    group->SetChecked(checked);
    form->addRow(checked ? "Checked group:" : "Unchecked group:", group);
  }
  return box;
}

} // namespace

int main(int argc, char** argv) {
  return sv::test::RunShots(argc, argv, [](sv::test::ShotSession& s) {
    // A page of samples, not a window of a program: it goes without a title (and the role of one).
    QWidget gallery;
    gallery.setObjectName("frmControls");
    auto* columns = new QHBoxLayout(&gallery);
    // Both columns start without a parent. Their group boxes already belong to the gallery, and
    // addLayout below hands over the layouts themselves.
    auto* left = new QVBoxLayout;
    left->addWidget(NumberEdits(&gallery));
    left->addStretch();
    auto* right = new QVBoxLayout;
    TCheckComboBox* days = nullptr;
    right->addWidget(ProgressBars(&gallery));
    right->addWidget(CheckControls(&gallery, days));
    right->addStretch();
    columns->addLayout(left);
    columns->addLayout(right);
    s.Shoot(gallery, "Controls");

    // The weekday list open, with the keyboard on Wednesday.
    days->setFocus();
    days->showPopup();
    days->view()->setCurrentIndex(days->view()->model()->index(2, 0));
    // The open list lives in a top-level window of its own, so that window is shot instead of the
    // combo box.
    s.Shoot(*days->view()->window(), "CheckComboList");
    days->hidePopup();

    // A child of the gallery that lives on the stack: it must be declared after the gallery, so
    // that it is destroyed first. The other way round the gallery would try to delete it.
    TStatusWindow status(&gallery);
    status.ShowStatus(QPoint(-1, -1), "Sending test mail", "Connecting to smtp.example.org:587", true, -1);
    status.SetProgress(45);
    status.SetInfo("/home/user/Documents/Mail/Archive/2026/very long folder name/message-0001.eml");
    s.Shoot(status, "StatusWindow");
  });
}
