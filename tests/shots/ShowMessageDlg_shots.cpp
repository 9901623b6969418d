// Pictures of the message dialog, one per type.
#include "dialogs/ShowMessageDlg.h"
#include "tests/shots/ShotSupport.h"

#include <QCoreApplication>
#include <QString>

// Runs a table of messages through a new dialog each, then repeats two of them after switching the
// icon set. The set is loaded between the loops, so the first ten pictures keep the icons in use
// before it.
int main(int argc, char** argv) {
  return sv::test::RunShots(argc, argv, [](sv::test::ShotSession& s) {
    // Name becomes the name of the picture, so it must be unique in the table; a second row of the
    // same name would overwrite the first one's file.
    struct TShot {
      sv::TMsgDialogType Type;
      const char* Name;
      QString Text;
      QString Title;
      sv::TMsgDlgBtn Default;
    };
    // One long text without any line break, so the dialog has to find room for it by itself.
    const QString longLine = QStringLiteral(
        "The backup of /home/anna/Documents/Projects/2026/Quarterly report final (revised).odt to the USB "
        "drive could not be completed because the target folder is write-protected. Check the drive and "
        "start the backup again.");
    // The order counts: the second loop picks rows by index, 2 for "MsgError" and 7 for
    // "MsgConfirmYesNo". A row put in before them shifts that choice.
    const TShot shots[] = {
        {sv::mdtInformation,
         "MsgInformation",
         QStringLiteral("The backup finished without errors."),
         {},
         sv::mbYes},
        {sv::mdtWarning,
         "MsgWarning",
         QStringLiteral("3 files were skipped:\r\nreport.odt\r\nnotes|draft.txt"),
         {},
         sv::mbYes},
        {sv::mdtError, "MsgError", QStringLiteral("Disk full"), QStringLiteral("Copy"), sv::mbYes},
        {sv::mdtConfirm, "MsgConfirm", QStringLiteral("Delete the task \"Daily mail\"?"), {}, sv::mbNo},
        {sv::mdtConfirmError,
         "MsgConfirmError",
         QStringLiteral("The profile is in use. Go on anyway?"),
         {},
         sv::mbYes},
        {sv::mdtConfirmRetry, "MsgConfirmRetry", QStringLiteral("The drive is not ready."), {}, sv::mbYes},
        {sv::mdtConfirmCancel,
         "MsgConfirmCancel",
         QStringLiteral("Save the changed settings?"),
         {},
         sv::mbYes},
        {sv::mdtConfirmYesNo,
         "MsgConfirmYesNo",
         QStringLiteral("Replace the existing backup?"),
         {},
         sv::mbYes},
        {sv::mdtCustom, "MsgCustom", QStringLiteral("Folder that receives the backup copies"), {}, sv::mbYes},
        {sv::mdtError, "MsgLongText", longLine, {}, sv::mbYes},
    };
    // A new dialog for each row, so no text, button or size carries over from the message before.
    for (const TShot& shot : shots) {
      sv::TShowMsgDialog dialog;
      dialog.Prepare(
          {.Text = shot.Text, .DlgType = shot.Type, .Title = shot.Title, .DefaultButton = shot.Default});
      s.Shoot(dialog, QString::fromLatin1(shot.Name));
    }
    // The same questions with the "plain" icon set that the build zipped beside the programs.
    sv::IconSets().Load(QCoreApplication::applicationDirPath() + "/..", "images", sv::isPlain, {"dialogs"});
    for (const TShot& shot : {shots[2], shots[7]}) {
      sv::TShowMsgDialog dialog;
      dialog.Prepare(
          {.Text = shot.Text, .DlgType = shot.Type, .Title = shot.Title, .DefaultButton = shot.Default});
      // The suffix keeps these files apart from the first ones, as "MsgErrorPlain" beside
      // "MsgError".
      s.Shoot(dialog, QString::fromLatin1(shot.Name) + "Plain");
    }
  });
}
