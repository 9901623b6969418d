/*
 * Checks translation lookup against catalogues that GNU msgfmt builds from small PO texts in a
 * temporary locale tree. The first two tests work on a single catalogue, loaded from a path or
 * from bytes, and compare it with the gettext program or damage it on purpose. The other two go
 * through the object returned by TextDomains(), which _(), _d() and the Qt translator consult.
 * That object outlives a test, so these tests clear it first and last, and set root, domains and
 * language before any lookup.
 */
#include "platform/GetText.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

namespace sv {
namespace {

// msgfmt leaves fuzzy and untranslated entries out of the .mo by default, so looking those two up
// must act as if they were missing. "&Yes" appears with and without a context to show that the two
// stay apart.
const char* const GermanPo = R"po(msgid ""
msgstr ""
"Content-Type: text/plain; charset=UTF-8\n"
"Plural-Forms: nplurals=2; plural=(n != 1);\n"

msgid "Start backup"
msgstr "Sicherung starten"

msgid "Größe"
msgstr "Größe (ü)"

msgid "Line one\nLine \"two\""
msgstr "Zeile eins\nZeile \"zwei\""

msgid "%d file"
msgid_plural "%d files"
msgstr[0] "%d Datei"
msgstr[1] "%d Dateien"

#, fuzzy
msgid "Fuzzy text"
msgstr "Unsicher"

msgid "Untranslated"
msgstr ""

msgid "&Yes"
msgstr "Ja ohne Kontext"

msgctxt "QDialogButtonBox"
msgid "&Yes"
msgstr "&Ja"
)po";

// Compiles a catalogue with GNU msgfmt into <root>/<lang>/LC_MESSAGES/<domain>.mo.
void Compile(const QString& root, const QString& lang, const QString& domain, const QByteArray& po,
             const QStringList& extra = {}) {
  const QString dir = root + "/" + lang + "/LC_MESSAGES";
  // A failed ASSERT returns only from this helper: the test is marked failed, but its body goes
  // on.
  ASSERT_TRUE(QDir().mkpath(dir));
  const QString poFile = dir + "/" + domain + ".po";
  test::WriteFileBytes(poFile, po);
  const auto r =
      test::RunCommand("msgfmt", QStringList(extra) << "-o" << dir + "/" + domain + ".mo" << poFile);
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
}

// Both texts go between the quotes as they are, so they must already be escaped for PO. The result
// ends with a newline, which lets a caller append further entries.
QByteArray Po(const QByteArray& msgid, const QByteArray& msgstr) {
  return "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\nmsgid \"" + msgid +
         "\"\nmsgstr \"" + msgstr + "\"\n";
}

class GetText : public testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running at all.
    if (!test::HaveProgram("msgfmt") || !test::HaveProgram("gettext")) GTEST_SKIP() << "GNU gettext missing";
    root = dir.path() + "/locale";
  }
  QTemporaryDir dir;
  QString root;
};

// Our lookups agree with GNU gettext on the same catalogue, in both byte orders and in a catalogue that is
// not UTF-8.
TEST_F(GetText, LookupsAgreeWithGnuGettext) {
  // The final "e" is written as \x65 because a hex escape takes every hex digit that follows:
  // "\xdfe" would be read as one number.
  QByteArray latin1Po = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n\n"
                        "msgid \"Size\"\nmsgstr \"Gr\xf6\xdf\x65\"\n";
  const struct {
    QString domain;
    QByteArray po;
    QStringList flags;
  } catalogues[] = {
      {"little", GermanPo, {"--endianness=little"}},
      {"big", GermanPo, {"--endianness=big", "--no-hash"}},
      {"latin", latin1Po, {}},
  };
  const QStringList msgids = {"Start backup",
                              "Größe",
                              "Line one\nLine \"two\"",
                              "%d file",
                              "Fuzzy text",
                              "Untranslated",
                              "&Yes",
                              "Size",
                              "Not there",
                              "-x"};
  for (const auto& c : catalogues) {
    Compile(root, "de", c.domain, c.po, c.flags);
    const auto catalogue = TMoCatalogue::FromFile(root + "/de/LC_MESSAGES/" + c.domain + ".mo");
    ASSERT_TRUE(catalogue) << c.domain.toStdString();
    for (const QString& msgid : msgids) {
      // gettext prints the msgid itself when it finds no translation, hence the isNull() mapping
      // below. The "--" keeps "-x" from being taken as an option.
      const auto gnu = test::RunCommand("env", {"LANGUAGE=de", "LC_ALL=C.UTF-8", "TEXTDOMAINDIR=" + root,
                                                "gettext", "-d", c.domain, "--", msgid});
      ASSERT_EQ(gnu.exitCode, 0);
      const QString ours = catalogue->Lookup(msgid.toUtf8());
      EXPECT_EQ((ours.isNull() ? msgid : ours).toStdString(), QString::fromUtf8(gnu.out).toStdString())
          << c.domain.toStdString() << ": " << msgid.toStdString();
    }
  }
  const auto little = TMoCatalogue::FromFile(root + "/de/LC_MESSAGES/little.mo");
  EXPECT_EQ(little->Lookup("&Yes", "QDialogButtonBox").toStdString(), "&Ja");
  // A context that does not match gives null here, even though the msgid exists without one.
  EXPECT_TRUE(little->Lookup("Start backup", "Other").isNull());
}

TEST_F(GetText, DamagedCataloguesAreRefusedWithoutReadingOutsideThem) {
  Compile(root, "de", "default", GermanPo);
  const QByteArray good = test::ReadFileBytes(root + "/de/LC_MESSAGES/default.mo");
  // The intact bytes must load, or the refusals below would prove nothing.
  ASSERT_TRUE(TMoCatalogue::FromBytes(good));
  // Works on a copy and stores the value lowest byte first: 0x12345678 becomes 78 56 34 12.
  auto patched = [&](int pos, quint32 value) {
    QByteArray d = good;
    for (int i = 0; i < 4; ++i)
      d[pos + i] = char(value >> (8 * i));
    return d;
  };
  // The header is seven 32-bit words, so 27 bytes is one short. An offset of 0xfffffff0 plus 56
  // bytes for seven table entries wraps to 40 in 32-bit arithmetic and would look valid.
  const QByteArray damaged[] = {
      {},
      good.left(27),
      good.left(good.size() - 3),  // the last text runs past the end
      patched(0, 0x12345678),      // magic
      patched(4, 0x00020000),      // a major revision we do not know
      patched(8, 0x7fffffff),      // count far beyond the tables
      patched(12, 0xfffffff0),     // originals table outside
      patched(16, good.size() - 4) // translations table cut
  };
  for (const QByteArray& d : damaged)
    EXPECT_FALSE(TMoCatalogue::FromBytes(d)) << d.size();
}

TEST_F(GetText, LanguageFallsBackFromRegionAndDomainsAreSearchedInOrder) {
  Compile(root, "de", "default", Po("Open", "Öffnen"));
  Compile(root, "de", "qt", Po("Cancel", "Abbrechen (qt)"));
  Compile(root, "de", "Units",
          Po("Cancel", "Abbrechen (Units)") + "\nmsgid \"Close\"\nmsgstr \"Schließen\"\n");
  Compile(root, "de", "dialogs-svg", Po("Open", "Öffnen (Dialog)"));
  Compile(root, "pt_BR", "default", Po("Open", "Abrir (BR)"));
  Compile(root, "pt", "default", Po("Open", "Abrir (PT)"));

  TTextDomains& domains = TextDomains();
  domains.Clear();
  domains.SetLocaleRoot(root);
  domains.AddDomain("qt");
  domains.AddDomain("Units");
  // Adding a domain again neither duplicates it nor moves it.
  domains.AddDomain("qt");
  EXPECT_EQ(domains.Domains(), QStringList({"qt", "Units"}));

  // "de-AT" and "pt_PT" have no folder and fall back to "de" and "pt". "Cancel" is in both added
  // domains and qt wins by coming first; "Close" is found only in Units. Without a match the msgid
  // comes back.
  const struct {
    QString lang;
    QString open, cancel, close, dialogOpen;
  } cases[] = {
      {"de-AT", "Öffnen", "Abbrechen (qt)", "Schließen", "Öffnen (Dialog)"},
      {"de", "Öffnen", "Abbrechen (qt)", "Schließen", "Öffnen (Dialog)"},
      {"pt-BR", "Abrir (BR)", "Cancel", "Close", "Open"},
      {"pt_PT", "Abrir (PT)", "Cancel", "Close", "Open"},
      {"fr", "Open", "Cancel", "Close", "Open"},
      {"", "Open", "Cancel", "Close", "Open"},
  };
  for (const auto& c : cases) {
    domains.UseLanguage(c.lang);
    EXPECT_EQ(_("Open"), c.open) << c.lang.toStdString();
    EXPECT_EQ(_(QString("Cancel")), c.cancel) << c.lang.toStdString();
    EXPECT_EQ(_("Close"), c.close) << c.lang.toStdString();
    EXPECT_EQ(_d("dialogs-svg", "Open"), c.dialogOpen) << c.lang.toStdString();
    EXPECT_EQ(_d("dialogs-svg", "Close"), "Close") << c.lang.toStdString(); // only that domain
  }
  domains.Clear();
}

TEST_F(GetText, QtTextsComeFromTheSameCatalogues) {
  Compile(root, "de", "qt", GermanPo);
  TTextDomains& domains = TextDomains();
  domains.Clear();
  domains.SetLocaleRoot(root);
  domains.AddDomain("qt");
  domains.UseLanguage("de");
  {
    // The inner block ends the translator's life before the domains it was built on are cleared.
    TCatalogueTranslator translator(domains);
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    EXPECT_EQ(QCoreApplication::translate("QDialogButtonBox", "&Yes"), "&Ja");
    // No entry has this context, so the one without context answers; "&No" has neither and stays
    // as it is.
    EXPECT_EQ(QCoreApplication::translate("QMessageBox", "&Yes"), "Ja ohne Kontext");
    EXPECT_EQ(QCoreApplication::translate("QMessageBox", "&No"), "&No");
    QCoreApplication::removeTranslator(&translator);
  }
  domains.Clear();
}

} // namespace
} // namespace sv
