#pragma once
// Translation of the suite's user texts from gettext message catalogues (.mo files).
//
// The English text in the code is the message id. Catalogues lie in
//   <locale root>/<language>/LC_MESSAGES/<domain>.mo
// where the locale root is the folder "locale" below the program folder. A text is looked up in the default
// domain and then in the extra domains in the order they were registered; _d looks in one domain only. A text
// that no catalogue translates comes back as it stands. Mark texts for xgettext with --keyword=_ and
// --keyword=_d:2.
//
// The catalogue set is process-wide: the language and domains are chosen at start-up on the window thread;
// lookups may come from any thread.

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QTranslator>

#include <map>
#include <optional>

namespace sv {

// The domain of the programs' own texts and forms.
inline constexpr const char* DefaultTextDomain = "default";

// One compiled message catalogue, read completely into memory. Both byte orders are read; of plural entries
// only the first form is used.
class TMoCatalogue {
 public:
  // Nothing when the bytes are not a whole, sound catalogue (wrong magic number, tables or texts outside the
  // data).
  static std::optional<TMoCatalogue> FromBytes(const QByteArray& data);
  static std::optional<TMoCatalogue> FromFile(const QString& fileName);

  // The translation of msgid in the given context (none when empty); a null string when the catalogue has no
  // translation for it.
  QString Lookup(const QByteArray& msgid, const QByteArray& context = {}) const;

  qsizetype Count() const { return FEntries.size(); }

 private:
  QHash<QByteArray, QString> FEntries;
};

// The catalogues of one language for the registered text domains.
class TTextDomains {
 public:
  // Forgets language, domains and catalogues.
  void Clear();

  // The folder that holds one subfolder per language.
  void SetLocaleRoot(const QString& folder);

  // Registers an extra domain searched after the default domain; a name registered before is ignored.
  void AddDomain(const QString& domain);
  QStringList Domains() const;

  // Chooses the language by its code ("de", "de-AT", "pt_BR"): for each domain the catalogue of the first of
  // code as given, code with "_" for "-", and the language part alone ("de") that exists. A language without
  // catalogues leaves the English texts.
  void UseLanguage(const QString& code);
  QString Language() const;

  // The translation of msgid (in an optional context) from the default and the registered domains, or a null
  // string when none has one.
  QString Find(const QByteArray& msgid, const QByteArray& context = {});
  // The same in one domain, whose catalogue is loaded when it is first asked for.
  QString FindIn(const QString& domain, const QByteArray& msgid, const QByteArray& context = {});

 private:
  const TMoCatalogue* CatalogueLocked(const QString& domain);

  mutable QMutex FLock;
  QString FRoot;
  QString FLanguage;
  QStringList FDomains;
  std::map<QString, std::optional<TMoCatalogue>> FCatalogues; // per domain, nothing when there is none
};

// The process-wide catalogue set that _ and _d read.
TTextDomains& TextDomains();

// The translated text of msgid, or msgid itself.
QString _(const char* msgid);
QString _(const QString& msgid);
// The same in one text domain only (for example "dialogs-svg" for the shared dialogs).
QString _d(const char* domain, const char* msgid);

// Lets Qt's own texts come from the same catalogues: looks the text up in its Qt context first, then without
// context. Install it with QCoreApplication::installTranslator after the language is chosen.
class TCatalogueTranslator : public QTranslator {
  Q_OBJECT
 public:
  explicit TCatalogueTranslator(TTextDomains& domains, QObject* parent = nullptr)
      : QTranslator(parent), FDomains(domains) {}
  QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                    int n = -1) const override;
  bool isEmpty() const override { return false; }

 private:
  TTextDomains& FDomains;
};

} // namespace sv
