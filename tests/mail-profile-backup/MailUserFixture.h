#pragma once
// A user of the mail client with two profiles (the default one and "work"), each with a message in its
// local folders, the stand-in of the main backup program in the program folder (where the program looks
// first) recording how it was started, and a backup folder that does not exist yet. Questions and messages
// go to a script.

#include "foundation/SvUtils.h"
#include "foundation/UserPrompt.h"
#include "tests/foundation/StartupFixture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace sv::test {

class MailUserFixture : public StartupFixture {
 protected:
  void SetUp() override {
    StartupFixture::SetUp();
    Root = T + "/home/.thunderbird";
    DefaultDir = Root + "/abc.default-release";
    WorkDir = Root + "/xyz.work";
    for (const QString& dir : {DefaultDir, WorkDir}) {
      ASSERT_TRUE(QDir().mkpath(dir + "/Mail/Local Folders"));
      WriteFileBytes(dir + "/prefs.js", ("prefs of " + QFileInfo(dir).fileName()).toUtf8());
      WriteFileBytes(dir + "/Mail/Local Folders/Inbox", "mail");
    }
    WriteProfiles();
    // A link, not a copy: the stand-in is large, and the disk is shared.
    Program = T + "/prog/SorvBackup";
    ASSERT_TRUE(QFile::link(SV_FAKE_SORVBACKUP, Program));
    Record = T + "/record";
    qputenv("SV_FAKE_RECORD", Record.toUtf8());
    qunsetenv("SV_FAKE_EXIT");
    Dest = T + "/backup";
  }
  void TearDown() override {
    qunsetenv("SV_FAKE_RECORD");
    qunsetenv("SV_FAKE_EXIT");
    StartupFixture::TearDown();
  }

  void WriteProfiles() {
    WriteFileBytes(Root + "/profiles.ini", "[Profile1]\nName=work\nIsRelative=1\nPath=xyz.work\n\n"
                                           "[Profile0]\nName=default-release\nIsRelative=1\n"
                                           "Path=abc.default-release\nDefault=1\n\n"
                                           "[General]\nStartWithLastProfile=1\nVersion=2\n");
  }

  // The arguments the main backup program's stand-in was started with last.
  QStringList RecordedArgs() const {
    QStringList args;
    for (const auto& a : QJsonDocument::fromJson(ReadFileBytes(Record + "/args.json")).array())
      args << a.toString();
    return args;
  }
  // The texts of the messages shown so far.
  QStringList Messages() const {
    QStringList texts;
    for (const TMessageRequest& r : Prompt.Asked)
      texts << r.Text;
    return texts;
  }
  // The folder of a profile's files in a backup below dest.
  static QString CopyOf(const QString& dest, const QString& mailDir) {
    return dest + "/" + PathInDriveFolder("Drv?", mailDir) + "/";
  }

  QString Root, DefaultDir, WorkDir, Program, Record, Dest;
  TScriptedPrompt Prompt;
};

} // namespace sv::test
