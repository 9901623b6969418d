#pragma once
// The user-interface language and the common start options of every program of the suite: /lang:, /ini:,
// /portable and /design: (the icon set, foundation/ImageLoader). Each program reads them beside its own
// switches; ReadStartOption is the one place that tells them apart, so that a program's own parser passes
// them over and names only what is truly unknown.

#include "foundation/InitProg.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>

namespace sv {

// A two-letter ISO 639-1 code and the Windows language id the suite stores for it.
struct TLangEntry {
  QStringView ShortName;
  std::uint32_t Id;
};

inline constexpr std::array<TLangEntry, 82> LangTable{{
    {u"af", 0x0436}, {u"ar", 0x0401}, {u"be", 0x0423}, {u"bg", 0x0402}, {u"bo", 0x0451}, {u"ca", 0x0403},
    {u"co", 0x0483}, {u"cs", 0x0405}, {u"cy", 0x0452}, {u"da", 0x0406}, {u"de", 0x0407}, {u"el", 0x0408},
    {u"en", 0x0409}, {u"es", 0x0C0A}, {u"et", 0x0425}, {u"fa", 0x0429}, {u"fi", 0x040B}, {u"fo", 0x0438},
    {u"fr", 0x040C}, {u"fy", 0x0462}, {u"ga", 0x083C}, {u"gd", 0x0491}, {u"gl", 0x0456}, {u"hi", 0x0439},
    {u"hr", 0x041A}, {u"hu", 0x040E}, {u"hy", 0x042B}, {u"id", 0x0421}, {u"ii", 0x0478}, {u"is", 0x040F},
    {u"it", 0x0410}, {u"ja", 0x0411}, {u"ka", 0x0437}, {u"kk", 0x043F}, {u"ko", 0x0412}, {u"ku", 0x0492},
    {u"ky", 0x0440}, {u"lb", 0x046E}, {u"lo", 0x0454}, {u"lt", 0x0427}, {u"lv", 0x0426}, {u"mi", 0x0481},
    {u"mk", 0x042F}, {u"mn", 0x0450}, {u"mt", 0x043A}, {u"ne", 0x0461}, {u"nl", 0x0413}, {u"no", 0x0414},
    {u"om", 0x0472}, {u"or", 0x0448}, {u"pa", 0x0446}, {u"pl", 0x0415}, {u"ps", 0x0463}, {u"pt", 0x0416},
    {u"rm", 0x0417}, {u"ro", 0x0418}, {u"ru", 0x0419}, {u"sa", 0x044F}, {u"se", 0x043B}, {u"sk", 0x041B},
    {u"sl", 0x0424}, {u"so", 0x0477}, {u"sq", 0x041C}, {u"st", 0x0430}, {u"sv", 0x041D}, {u"sw", 0x0441},
    {u"ta", 0x0449}, {u"th", 0x041E}, {u"tk", 0x0442}, {u"tr", 0x041F}, {u"tt", 0x0444}, {u"ug", 0x0480},
    {u"uk", 0x0422}, {u"ur", 0x0420}, {u"uz", 0x0443}, {u"ve", 0x0433}, {u"vi", 0x042A}, {u"wo", 0x0488},
    {u"xh", 0x0434}, {u"yo", 0x046A}, {u"zh", 0x0804}, {u"zu", 0x0435},
}};

// The language code chosen at start ("de", or a locale name such as "en-US"); empty before InitLanguage.
extern QString LangCode;
// The language id of LangCode from LangTable; 0 when the table does not know it.
extern int LangLcid;

// Each name between two "%" replaced by the value of that environment variable (an undefined one by
// nothing). Names are case-sensitive, as environment variables are here. A "%" without a partner ends the
// scan and leaves the rest as it is.
QString ExpandEnvVars(const QString& Text,
                      const QProcessEnvironment& Env = QProcessEnvironment::systemEnvironment());

// The id of the first LangTable entry whose code Code begins with, ignoring case ("de-AT" gives 0x0407); 0
// when none does.
int LangIdFromCode(const QString& Code);
// The code of a language id ("de"); empty when the table does not know it.
QString LocaleNameFromLcid(int Lcid);
// LangIdFromCode for a name of at least 2 characters, else 0.
int LcidFromLocaleName(const QString& Name);
// The user's language from the environment as a locale name ("de-DE"): the first entry of LANGUAGE, else
// LC_ALL, LC_MESSAGES or LANG without codeset and modifier; empty for the C locale.
QString GetUserDefaultLanguage(const QProcessEnvironment& Env = QProcessEnvironment::systemEnvironment());

// The common start options.
enum class TStartOption { soNone, soLang, soIni, soPortable, soDesign };

// Which common start option Arg is. An option begins with "/" or "-"; the rest is tested against "lang:",
// "ini:", "portable" and "design:" in that order, each name by any leading part of it ("/l:de", "-lang:de",
// "/i:/etc/x/", "/p", "/Port", "/d:plain"). Value receives the text after the colon (empty for /portable).
// Anything else, "--" among it, is soNone and leaves Value alone.
TStartOption ReadStartOption(const QString& Arg, QString& Value);
// Whether Arg is one of the common start options.
bool IsStartOption(const QString& Arg);

// The position of the first "--" in Args, which ends the switches (what follows are names); Args.size()
// when there is none.
qsizetype EndOfSwitches(const QStringList& Args);

// Reads /lang:, /ini: and /portable from the arguments up to a "--" (an argument is an option when it begins
// with "/" or "-"; others are left to the program), may move CfgFileName, and gives the language of /lang:
// or, without one, the [Language] LangID of the configuration file.
void ParseStartOptions(QString& Lang, const TStartEnvironment& Env = TStartEnvironment::Current());
// ParseStartOptions; without a language the user's default; sets LangCode and LangLcid.
void InitLanguage(QString& Lang, const TStartEnvironment& Env = TStartEnvironment::Current());

} // namespace sv
