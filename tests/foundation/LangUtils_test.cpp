/*
 * Runs the option matching, start options, variable expansion, language table and locale lookup
 * over tables of inputs with their expected results. The start options build on the abbreviation
 * rule tested first: a keyword may be cut to a leading part and typed in any case, while the value
 * behind the colon stays as typed. Functions that depend on environment variables get a
 * QProcessEnvironment built in the test, so the variables of the machine have no influence. The
 * loops print the input beside a failed check, which names the row.
 */
#include "foundation/LangUtils.h"
#include "foundation/StringUtils.h"

#include <gtest/gtest.h>

#include <set>

namespace sv {
namespace {

TEST(LangUtils, OptionsMatchByAbbreviation) {
  const struct {
    QString text, keyword;
    bool match;
  } matches[] = {
      {"p", "portable", true},          {"Port", "portable", true}, {"PORTABLE", "portable", true},
      {"portables", "portable", false}, {"x", "portable", false},   {"", "portable", false},
      {"lang", "lang", true},
  };
  for (const auto& m : matches)
    EXPECT_EQ(MatchesAbbreviation(m.text, m.keyword), m.match) << m.text.toStdString();

  const struct {
    QString option, keyword;
    bool match;
    // What is left in the option afterwards: the value on a match, the untouched text otherwise.
    // The cut is made at the first colon, so "ini:/a:b/x.ini" leaves "/a:b/x.ini" whole.
    QString after;
  } options[] = {
      {"l:de", "lang", true, "de"},
      {"LANG:de-AT", "lang", true, "de-AT"},
      {"ini:/a:b/x.ini", "ini", true, "/a:b/x.ini"},
      {"lang:", "lang", true, ""},
      {"lang", "lang", false, "lang"},
      {":de", "lang", false, ":de"},
      {"language:de", "lang", false, "language:de"},
      {"ini:x", "lang", false, "ini:x"},
  };
  for (const auto& o : options) {
    // CheckOption rewrites its first argument, so each row works on a copy.
    QString option = o.option;
    EXPECT_EQ(CheckOption(option, o.keyword), o.match) << o.option.toStdString();
    EXPECT_EQ(option, o.after) << o.option.toStdString();
  }
}

// The common start options as every program tells them from its own switches: in the order lang, ini,
// portable, design, each by any leading part of its name.
TEST(LangUtils, StartOptionsAreToldFromOtherArguments) {
  // An option with a value is known by its colon, even if nothing follows it, while portable must
  // stand without one. So "/d:plain" is design and "/d" is not, "/p" is portable and "/p:wait" is
  // not.
  const struct {
    QString arg;
    TStartOption kind;
    QString value;
  } cases[] = {
      {"/lang:de", TStartOption::soLang, "de"},
      {"/l:de", TStartOption::soLang, "de"},
      {"-LANG:en-US", TStartOption::soLang, "en-US"},
      {"/lang:", TStartOption::soLang, ""},
      {"/i:/etc/x:y/", TStartOption::soIni, "/etc/x:y/"},
      {"-ini:conf.ini", TStartOption::soIni, "conf.ini"},
      {"/p", TStartOption::soPortable, ""},
      {"-Portable", TStartOption::soPortable, ""},
      {"/d:plain", TStartOption::soDesign, "plain"},
      {"-design:none", TStartOption::soDesign, "none"},
      // Other programs' switches and what only looks alike.
      {"/d", TStartOption::soNone, "?"},      // dark
      {"/lo:2", TStartOption::soNone, "?"},   // Mailkeep's /logmode:
      {"/p:wait", TStartOption::soNone, "?"}, // Mailkeep's /prompt:
      {"/portables", TStartOption::soNone, "?"},
      {"/language:de", TStartOption::soNone, "?"},
      {"/:de", TStartOption::soNone, "?"},
      {"/", TStartOption::soNone, "?"},
      {"--", TStartOption::soNone, "?"},
      {"--lang:de", TStartOption::soNone, "?"},
      {"lang:de", TStartOption::soNone, "?"}, // a name, not an option
      {"/home/me/lang:de.dbj", TStartOption::soNone, "?"},
  };
  for (const auto& c : cases) {
    // The "?" shows whether the value was written: rows with soNone expect it back, while "/p" and
    // "/lang:" expect an empty string.
    QString value = "?";
    EXPECT_EQ(ReadStartOption(c.arg, value), c.kind) << c.arg.toStdString();
    EXPECT_EQ(value, c.value) << c.arg.toStdString();
    EXPECT_EQ(IsStartOption(c.arg), c.kind != TStartOption::soNone) << c.arg.toStdString();
  }
  // The result is the index of the first "--", here 1 although another follows, or the length of
  // the list if there is none.
  EXPECT_EQ(EndOfSwitches({"/a", "--", "/b", "--"}), 1);
  EXPECT_EQ(EndOfSwitches({"/a", "b"}), 2);
}

TEST(LangUtils, EnvironmentVariablesAreExpandedByTheirExactName) {
  QProcessEnvironment env;
  env.insert("A", "1");
  env.insert("HOME", "/home/ann");
  env.insert("Mixed", "m");
  // An unset name is replaced by nothing, and a percent sign without a partner stays: in
  // "%A%/50%/y" the pair gives 1 and the sign after 50 is kept.
  const struct {
    QString text, result;
  } cases[] = {
      {"%HOME%/x", "/home/ann/x"},
      {"%A%%A%", "11"},
      {"%A% and %A%", "1 and 1"},
      {"%home%/x", "/x"},
      {"%Mixed%", "m"},
      {"%UNSET%x", "x"},
      {"50%", "50%"},
      {"%A%/50%/y", "1/50%/y"},
      {"no variables", "no variables"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ExpandEnvVars(c.text, env), c.result) << c.text.toStdString();
}

TEST(LangUtils, LanguageIdsComeFromTheTable) {
  std::set<QString> codes;
  std::set<std::uint32_t> ids;
  QString previous;
  for (const TLangEntry& e : LangTable) {
    EXPECT_EQ(e.ShortName.size(), 2);
    // Strictly ascending order also rules out a repeated code; the empty string at the start sorts
    // before them all.
    EXPECT_LT(previous, e.ShortName.toString());
    previous = e.ShortName.toString();
    codes.insert(previous);
    ids.insert(e.Id);
  }
  // As the codes cannot repeat, 82 codes mean 82 entries, and 82 ids mean that no two entries
  // share one. Both numbers change with the table.
  EXPECT_EQ(codes.size(), 82u);
  EXPECT_EQ(ids.size(), 82u);

  // Only the part before "-" or "_" counts, in any case, so "DE_ch" gets the id of "de". A code
  // without an entry gives 0.
  const struct {
    QString code;
    int id;
  } cases[] = {{"de", 0x0407}, {"de-AT", 0x0407}, {"DE_ch", 0x0407}, {"es", 0x0C0A},
               {"ga", 0x083C}, {"zh-TW", 0x0804}, {"af", 0x0436},    {"zu", 0x0435},
               {"d", 0},       {"", 0},           {"zz", 0}};
  for (const auto& c : cases)
    EXPECT_EQ(LcidFromLocaleName(c.code), c.id) << c.code.toStdString();
  EXPECT_EQ(LangIdFromCode("d"), 0);
  EXPECT_EQ(LocaleNameFromLcid(0x0C0A), "es");
  // The way back needs the exact id: 0x0C07 has the low byte of the "de" entry and still finds
  // nothing.
  EXPECT_EQ(LocaleNameFromLcid(0x0C07), "");
}

TEST(LangUtils, TheUserLanguageFollowsTheLocaleVariables) {
  // LC_ALL goes before LC_MESSAGES, and that before LANG. The first name in LANGUAGE overrides the
  // locale, but not when the locale is C.
  const struct {
    QStringList vars;
    QString lang;
  } cases[] = {
      {{"LANG=de_DE.UTF-8"}, "de-DE"},
      {{"LC_ALL=fr_CA.UTF-8", "LC_MESSAGES=it_IT", "LANG=de_DE"}, "fr-CA"},
      {{"LC_MESSAGES=it_IT.UTF-8@euro", "LANG=de_DE"}, "it-IT"},
      {{"LANG=en_US.UTF-8", "LANGUAGE=pt_BR:en"}, "pt-BR"},
      {{"LANG=C.UTF-8", "LANGUAGE=de"}, ""},
      {{"LANG=POSIX"}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) {
    QProcessEnvironment env;
    for (const QString& v : c.vars)
      env.insert(v.section('=', 0, 0), v.section('=', 1));
    EXPECT_EQ(GetUserDefaultLanguage(env), c.lang) << c.vars.join(' ').toStdString();
  }
}

} // namespace
} // namespace sv
