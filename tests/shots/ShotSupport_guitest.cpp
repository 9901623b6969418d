/*
 * Feeds CheckForm small windows built on the spot and looks for the expected sentence among the
 * faults it returns. The first test walks a table: a case has a build function that fills an empty
 * dialog and the text its fault must contain, and the dialog is shown and laid out before it is
 * checked. An empty fault text turns the case round, so the check must then return nothing at all.
 * The second test does without the table, because it needs a top-level widget that is not a
 * dialog.
 */
#include "tests/shots/ShotSupport.h"

#include "dialogs/ElidedLabel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>
#include <utility>

namespace sv {
namespace {

// The form check finds what a user of the keyboard or of a screen reader trips over, and passes a form made
// right. Each case builds a small dialog with one fault; the last has none.
TEST(FormCheck, FindsSharedKeysNamesOtherThanTheLabelAndCutTexts) {
  using Build = std::function<void(QDialog&, QVBoxLayout&)>;
  // Ties the caption to the field as its buddy, which gives the field both the caption's Alt key
  // and its name. The field is returned so that a case can spoil it afterwards.
  const auto labelled = [](QDialog& d, QVBoxLayout& l, const QString& caption) {
    auto* label = new QLabel(caption, &d);
    auto* edit = new QLineEdit(&d);
    label->setBuddy(edit);
    l.addWidget(label);
    l.addWidget(edit);
    return edit;
  };
  // Plain labels of values beside their captions, one row each.
  const auto values = [](QDialog& d, QVBoxLayout& l,
                         std::initializer_list<std::pair<const char*, const char*>> rows) {
    // These captions have no buddy, so just their place in the same grid row links them to the
    // values. The grid starts without a parent; addLayout hands it to the dialog's layout.
    auto* grid = new QGridLayout;
    int row = 0;
    for (const auto& [caption, value] : rows) {
      grid->addWidget(new QLabel(QString::fromUtf8(caption), &d), row, 0);
      grid->addWidget(new QLabel(QString::fromUtf8(value), &d), row++, 1);
    }
    l.addLayout(grid);
  };
  const struct {
    const char* what;
    Build build;
    QString fault; // empty: the form passes
  } cases[] = {
      {"a label's key taken by a button",
       [&](QDialog& d, QVBoxLayout& l) {
         // Both texts mark the letter L, "Backup &log:" and "C&lear". The last case marks E in
         // "Cl&ear" instead and must pass.
         labelled(d, l, QStringLiteral("Backup &log:"));
         l.addWidget(new QPushButton(QStringLiteral("C&lear"), &d));
       },
       QStringLiteral("Alt+L is the key of")},
      {"a field named other than its label",
       [&](QDialog& d, QVBoxLayout& l) {
         // An explicit accessible name wins over the one Qt takes from the buddy label. The
         // expected text has no "&", so the label must be quoted without its key mark.
         labelled(d, l, QStringLiteral("&Destination:"))->setAccessibleName(QStringLiteral("Firmware"));
       },
       QStringLiteral("not by its label \"Destination:\"")},
      {"a combo box with no label",
       [](QDialog& d, QVBoxLayout& l) {
         // The first item added to an empty combo box becomes the current one, so this box shows "
         // Minutes". That is its value and must not pass for a name.
         auto* combo = new QComboBox(&d);
         combo->addItems({QStringLiteral(" Minutes"), QStringLiteral(" Hours")});
         l.addWidget(combo);
       },
       QStringLiteral("QComboBox in 'form' has no accessible name")},
      {"a group read by the title of the group around it",
       [](QDialog& d, QVBoxLayout& l) {
         auto* outer = new QGroupBox(QStringLiteral("Backup files"), &d);
         auto* inner = new QGroupBox(QStringLiteral("Evaluate by"), outer);
         (new QVBoxLayout(inner))->addWidget(new QPushButton(QStringLiteral("&OR"), inner));
         (new QVBoxLayout(outer))->addWidget(inner);
         l.addWidget(outer);
       },
       QStringLiteral("not by its own title \"Evaluate by\"")},
      {"an empty value read by its neighbour",
       [&](QDialog& d, QVBoxLayout& l) {
         // An empty label has no text of its own to be read by, so the caption beside it is the
         // one thing that can name it.
         values(d, l, {{"Firmware:", ""}, {"Type:", "Demo Pixel"}});
       },
       QStringLiteral("is read as \"\", not by its caption \"Firmware:\"")},
      {"a value read by itself",
       [&](QDialog& d, QVBoxLayout& l) {
         values(d, l, {{"Type:", "Demo Pixel"}});
       },
       QStringLiteral("is read as \"Demo Pixel\", not by its caption \"Type:\"")},
      {"a value cut at the label's edge",
       [](QDialog& d, QVBoxLayout& l) {
         auto* value = new QLabel(QStringLiteral("Demo Make of a long name"), &d);
         // A fixed width is minimum and maximum at once, so the layout cannot widen the label. 24
         // characters in 60 pixels leave 2.5 pixels for a character.
         value->setFixedWidth(60);
         l.addWidget(value);
       },
       QStringLiteral("cut to")},
      {"all made right",
       [&](QDialog& d, QVBoxLayout& l) {
         labelled(d, l, QStringLiteral("Backup &log:"));
         l.addWidget(new QPushButton(QStringLiteral("Cl&ear"), &d));
         auto* grid = new QGridLayout;
         int row = 0;
         // A long value that has to be shortened and an empty one: the two kinds that fail above
         // as plain labels.
         for (const QString& text : {QStringLiteral("Demo Make of a long name"), QString()}) {
           auto* caption = new QLabel(QStringLiteral("Value %1:").arg(row), &d);
           auto* value = new TElidedLabel(&d);
           // Ignored keeps the width of the text out of the layout's minimum, so the narrow dialog
           // can squeeze the label below its full text.
           value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
           value->SetCaption(caption);
           value->SetValue(text);
           grid->addWidget(caption, row, 0);
           grid->addWidget(value, row++, 1);
         }
         l.addLayout(grid);
         // Combo boxes by the name the form gives, their label, or the group they sit in.
         auto* combo = new QComboBox(&d);
         combo->addItem(QStringLiteral(" Minutes"));
         combo->setAccessibleName(QStringLiteral("Unit"));
         l.addWidget(combo);
         auto* labelled = new QComboBox(&d);
         labelled->addItem(QStringLiteral("*"));
         auto* label = new QLabel(QStringLiteral("&Mask:"), &d);
         label->setBuddy(labelled);
         l.addWidget(label);
         l.addWidget(labelled);
         auto* group = new QGroupBox(QStringLiteral("Time slot"), &d);
         auto* grouped = new QComboBox(group);
         grouped->addItem(QStringLiteral(" All"));
         (new QVBoxLayout(group))->addWidget(grouped);
         l.addWidget(group);
         // Forces the long value to be shortened, so the case also covers a text that ends in
         // "..." with the whole of it in the tooltip.
         d.setMaximumWidth(150);
       },
       {}},
  };
  for (const auto& c : cases) {
    QDialog form;
    form.setObjectName(QStringLiteral("form"));
    // The controls become children of the dialog on the stack and go with it at the end of the
    // pass, so no case sees those of another.
    auto* layout = new QVBoxLayout(&form);
    c.build(form, *layout);
    form.show();
    // Handling one event can post others, such as a new layout request, so a single round might
    // leave controls unplaced.
    for (int i = 0; i < 5; ++i)
      QApplication::processEvents();
    const QStringList faults = test::CheckForm(form, QStringLiteral("form"));
    // Joined so that one search covers the whole list. A faulty case may therefore report further
    // faults as well, as long as the expected one is among them.
    const QString all = faults.join(u'\n');
    if (c.fault.isEmpty())
      EXPECT_TRUE(faults.isEmpty()) << c.what << ":\n" << all.toStdString();
    else
      EXPECT_TRUE(all.contains(c.fault)) << c.what << ":\n" << all.toStdString();
  }
}

// A window that is no dialog tells screen readers the role of a window, which a plain widget does not.
TEST(FormCheck, AMainWindowIsReadAsAWindow) {
  // Has a title and a captioned button, so what sets it apart from a proper window is its role.
  // Other faults would not fail the test.
  QWidget plain;
  plain.setObjectName(QStringLiteral("plain"));
  plain.setWindowTitle(QStringLiteral("Watchdog"));
  (new QVBoxLayout(&plain))->addWidget(new QPushButton(QStringLiteral("&Start"), &plain));
  plain.show();
  QApplication::processEvents();
  EXPECT_TRUE(test::CheckForm(plain, QStringLiteral("plain")).join(u'\n').contains("not that of a window"));
}

} // namespace
} // namespace sv
