#include "foundation/InitProg.h"
#include "foundation/LangUtils.h"
#include "tests/foundation/StartupFixture.h"

#include <gtest/gtest.h>

namespace sv {
namespace {

using test::StartupFixture;
using test::WriteFileBytes;

// Where the start options put the suite configuration file. T is the temporary folder, with the program in
// T/prog/, the user's configuration folder T/home/.config and the current folder T/cwd.
TEST_F(StartupFixture, StartOptionsMoveTheConfigurationFile) {
  Env.Env.insert("CONFDIR", T + "/conf");
  struct Case {
    QStringList args;
    QString cfg;
  };
  const QString def = T + "/home/.config/SorvBackup6/Sorvbackup.cfg";
  const Case cases[] = {
      {{}, def},
      {{"/portable"}, T + "/prog/Sorvbackup.cfg"},
      {{"-Port"}, T + "/prog/Sorvbackup.cfg"},
      {{"/ini:" + T + "/conf/"}, T + "/conf/Sorvbackup.cfg"},
      {{"/ini:" + T + "/conf/x.ini"}, T + "/conf/Sorvbackup.cfg"},
      {{"/ini:" + T + "/conf/x.ini", "/portable"}, T + "/conf/x.cfg"},
      {{"/portable", "/ini:sub/x.ini"}, T + "/prog/sub/x.cfg"},
      {{"/portable", "/ini:x.ini"}, T + "/prog/x.cfg"},
      {{"/ini:x.ini"}, T + "/home/.config/SorvBackup6/Sorvbackup.cfg"},
      {{"/ini:sub/x.ini"}, T + "/cwd/sub/Sorvbackup.cfg"},
      {{"/ini:../conf/"}, T + "/conf/Sorvbackup.cfg"},
      {{"/i:%CONFDIR%/x.ini"}, T + "/conf/Sorvbackup.cfg"},
      // Names of environment variables are case-sensitive: %confdir% is not defined and expands to nothing.
      {{"/ini:%confdir%/x.ini"}, "/Sorvbackup.cfg"},
      {{"/ini:" + T + "/50%/x.ini"}, T + "/50%/Sorvbackup.cfg"},
      {{"/ini:" + T + "/conf/a.ini", "/ini:" + T + "/other/"}, T + "/other/Sorvbackup.cfg"},
      {{"-I:" + T + "/conf/", "/P"}, T + "/conf/Sorvbackup.cfg"},
      // Arguments that are no option, and a "/" or "-" alone, change nothing.
      {{"default-profile", "/", "-", "/force"}, def},
      // "--" ends the options: what follows is a name (a task, a profile), even one that reads as an option.
      {{"--", "/portable"}, def},
      {{"/ini:" + T + "/conf/", "--", "/ini:" + T + "/other/"}, T + "/conf/Sorvbackup.cfg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    Env.Args = c.args;
    InitProgramPaths("SorvBackup6/", "Sorvbackup.cfg", {}, Env);
    EXPECT_EQ(CfgFileName.toStdString(), c.cfg.toStdString());
  }
  Env.Args.clear();
  InitProgramPaths(T + "/conf", "", {}, Env);
  EXPECT_EQ(CfgFileName, T + "/conf/mailkeep.cfg");
}

TEST_F(StartupFixture, TheLanguageComesFromTheOptionTheFileOrTheUser) {
  const QString cfg = T + "/home/.config/SorvBackup6/Sorvbackup.cfg";
  struct Case {
    QStringList args;
    QByteArray cfgText; // empty: no file
    QString envLang;
    QString code;
    int lcid;
  };
  const Case cases[] = {
      {{"/lang:de"}, "[Language]\nLangID=fr\n", "", "de", 0x0407},
      {{"/L:de-AT"}, "", "", "de-AT", 0x0407},
      {{"-LANG:es"}, "", "", "es", 0x0C0A},
      {{"/lang:"}, "[Language]\nLangID=ga\n", "de_DE.UTF-8", "ga", 0x083C},
      {{}, "[language]\nlangid=zh-CN\n", "", "zh-CN", 0x0804},
      {{}, "[Language]\nLangID=\n", "pt_BR.UTF-8", "pt-BR", 0x0416},
      {{}, "", "nl_BE.UTF-8@euro", "nl-BE", 0x0413},
      {{}, "", "C.UTF-8", "", 0},
      {{"/lang:x"}, "", "", "x", 0},
      {{"/lang:qq"}, "", "", "qq", 0},
      // An empty option name is no option: ":de" selects nothing.
      {{"/:de"}, "", "sv_SE.UTF-8", "sv-SE", 0x041D},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString() + " / " + c.cfgText.toStdString());
    QFile::remove(cfg);
    if (!c.cfgText.isEmpty()) {
      ASSERT_TRUE(QDir().mkpath(T + "/home/.config/SorvBackup6"));
      WriteFileBytes(cfg, c.cfgText);
    }
    Env.Env.remove("LANG");
    if (!c.envLang.isEmpty()) Env.Env.insert("LANG", c.envLang);
    Env.Args = c.args;
    InitProgramPaths("SorvBackup6/", "Sorvbackup.cfg", {}, Env);
    EXPECT_EQ(LangCode.toStdString(), c.code.toStdString());
    EXPECT_EQ(LangLcid, c.lcid);
  }

  // With /portable the language is read from the file beside the program.
  WriteFileBytes(T + "/prog/Sorvbackup.cfg", "[Language]\nLangID=it\n");
  Env.Args = {"/portable"};
  InitProgramPaths("SorvBackup6/", "Sorvbackup.cfg", {}, Env);
  EXPECT_EQ(LangCode, "it");
}

TEST(InitProg, VersionTextsKeepTheAskedNumberOfFields) {
  struct Case {
    QString version;
    int fields;
    QString text;
  };
  const Case cases[] = {
      {"4.8.0.12", 3, "Version 4.8.0"},
      {"4.8.0.12", 2, "Version 4.8"},
      {"4.8.0.12", 4, "Version 4.8.0.12"},
      {"4.8.0.12", 9, "Version 4.8.0.12"},
      {"4.8", 3, "Version 4.8"},
      {"4.8.0.12", 1, "Version 4"},
      {"4.8.0.12", 0, "Version 4"},
      {"4.8.0.12", -5, "Version 4"},
      {"", 3, "Version "},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatVersionText(c.version, c.fields), c.text) << c.version.toStdString() << " " << c.fields;
}

TEST(InitProg, ProgramInfoOfThisProgramOrTheDefaults) {
  const TFileVersionInfo saved = PrgInfo;
  QString name, versionText, dateText;
  InitProgramInfo("Test program", "1.2.3.4", "(C) nobody", 3, name, versionText, dateText);
  // The program was built with a version, so the defaults give only the missing display name.
  EXPECT_EQ(name, "Test program");
  EXPECT_EQ(versionText, QStringLiteral(" (Version %1.%2.%3)")
                             .arg(SV_VERSION_MAJOR)
                             .arg(SV_VERSION_MINOR)
                             .arg(SV_VERSION_PATCH));
  EXPECT_FALSE(dateText.isEmpty());
  QString title;
  InitProgramTitle("Test program", "1.2.3.4", "", 2, title, dateText);
  EXPECT_EQ(title,
            QStringLiteral("Test program (Version %1.%2)").arg(SV_VERSION_MAJOR).arg(SV_VERSION_MINOR));
  PrgInfo = saved;
}

// The start-up selects the catalogues below the program folder: a region falls back to its language.
TEST_F(StartupFixture, TheChosenLanguageTranslatesTheTexts) {
  if (!test::HaveProgram("msgfmt")) GTEST_SKIP() << "msgfmt missing";
  CompileCatalogue("de", "Units", "msgid \"Version\"\nmsgstr \"Fassung\"\n");
  Env.Args = {"/lang:de-AT"};
  InitProgramPaths("SorvBackup6/", "Sorvbackup.cfg", {"qt", "Units"}, Env);
  EXPECT_EQ(FormatVersionText("4.8.0.12", 3), "Fassung 4.8.0");
  Env.Args = {"/lang:fr"};
  InitProgramPaths("SorvBackup6/", "Sorvbackup.cfg", {"qt", "Units"}, Env);
  EXPECT_EQ(FormatVersionText("4.8.0.12", 3), "Version 4.8.0");
}

} // namespace
} // namespace sv
