#pragma once
// A user and a program installation in a temporary folder: home with its configuration and documents
// folders, the program folder, a current folder, and the start-up values saved and restored around each test.

#include "foundation/InitProg.h"
#include "foundation/LangUtils.h"
#include "foundation/SvUtils.h"
#include "platform/GetText.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

namespace sv::test {

class StartupFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    T = QDir(FDir.path()).canonicalPath();
    for (const char* dir : {"home/.config", "home/Documents", "prog", "cwd", "conf"})
      ASSERT_TRUE(QDir().mkpath(T + "/" + dir));
    FSaved = {PrgPath, PrgName, CfgFileName, LangCode, SettingsPath, SuiteIniName};
    FSavedLcid = LangLcid;
    PrgPath = T + "/prog/";
    PrgName = "mailkeep";
    CfgFileName.clear();
    Env.Env.clear();
    Env.Env.insert("HOME", T + "/home");
    Env.Env.insert("XDG_CONFIG_HOME", T + "/home/.config");
    WriteFileBytes(T + "/home/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
    Env.CurrentDir = T + "/cwd";
    Env.Roots.MountInfo = T + "/no-mountinfo";
  }

  void TearDown() override {
    PrgPath = FSaved[0];
    PrgName = FSaved[1];
    CfgFileName = FSaved[2];
    LangCode = FSaved[3];
    SettingsPath = FSaved[4];
    SuiteIniName = FSaved[5];
    LangLcid = FSavedLcid;
    TextDomains().Clear();
  }

  // Sets the registry value IniPath of the current user.
  void SetIniPathValue(const QString& value) {
    ASSERT_TRUE(QDir().mkpath(T + "/home/.config/SorvaneBackup6"));
    WriteFileBytes(T + "/home/.config/SorvaneBackup6/registry.ini",
                   ("[Software\\SorvaneBackup6]\nIniPath=" + value + "\n").toUtf8());
  }

  // Compiles the entries of a UTF-8 catalogue with msgfmt into the program's catalogue of lang and domain.
  void CompileCatalogue(const QString& lang, const QString& domain, const QByteArray& entries) {
    const QString dir = T + "/prog/locale/" + lang + "/LC_MESSAGES";
    ASSERT_TRUE(QDir().mkpath(dir));
    WriteFileBytes(dir + "/" + domain + ".po",
                   "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n" + entries);
    const auto r = RunCommand("msgfmt", {"-o", dir + "/" + domain + ".mo", dir + "/" + domain + ".po"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  }

  QTemporaryDir FDir;
  QString T; // the temporary folder, links resolved
  TStartEnvironment Env;

 private:
  QStringList FSaved;
  int FSavedLcid = 0;
};

} // namespace sv::test
