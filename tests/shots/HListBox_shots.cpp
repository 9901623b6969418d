// Pictures of the history combo box: with entries (drop-down) and empty (no button).
#include "dialogs/HListBox.h"
#include "tests/shots/ShotSupport.h"

#include <QFormLayout>
#include <QWidget>

// Puts two history combo boxes in one form and shoots them together. The server box gets a list
// and a text, the subject box only a text, so its history stays empty.
int main(int argc, char** argv) {
  return sv::test::RunShots(argc, argv, [](sv::test::ShotSession& s) {
    QWidget form;
    form.setObjectName(QStringLiteral("HistoryCombos"));
    auto* layout = new QFormLayout(&form);
    auto* server = new sv::THistoryCombo(&form);
    server->setObjectName(QStringLiteral("cbServer"));
    server->AssignList({QStringLiteral("smtp.example.org"), QStringLiteral("mail.example.net")});
    server->setEditText(QStringLiteral("smtp.example.org"));
    auto* subject = new sv::THistoryCombo(&form);
    subject->setObjectName(QStringLiteral("cbSubject"));
    subject->setEditText(QStringLiteral("Backup %taskname%"));
    layout->addRow(QStringLiteral("Server:"), server);
    layout->addRow(QStringLiteral("Subject:"), subject);
    // The width is fixed, but the height comes from the layout, so this must follow the adding of
    // both rows.
    form.resize(360, form.sizeHint().height());
    s.Shoot(form, QStringLiteral("HistoryCombo"));
  });
}
