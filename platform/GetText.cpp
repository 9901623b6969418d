/*
 * Parses compiled message catalogues into hash tables and answers lookups from them. A file is
 * read whole, its layout is checked through a bounds-checking reader, and its texts are converted
 * to Unicode before anything is stored. TTextDomains loads a catalogue when a lookup first needs
 * it and keeps the result; changing root or language only drops what was kept. One mutex guards
 * all of that state. A null string means "not translated" throughout: the _ functions turn it into
 * the message id, the Qt translator passes it on.
 */
#include "platform/GetText.h"

#include "platform/FileSystem.h"

#include <QFile>
#include <QMutexLocker>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace sv {

namespace {

constexpr std::uint32_t MoMagic = 0x950412de;
constexpr char ContextSeparator = '\x04';

// Reads the 32-bit words of a catalogue in its byte order, refusing any position outside the data.
class TMoReader {
 public:
  TMoReader(const QByteArray& data, bool bigEndian) : FData(data), FBig(bigEndian) {}

  std::optional<std::uint32_t> Word(std::uint64_t pos) const {
    // The position is 64 bits wide, so table offsets taken from the file cannot wrap round and
    // pass this test.
    if (pos + 4 > static_cast<std::uint64_t>(FData.size())) return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(FData.constData()) + pos;
    return FBig ? (std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3])
                : (std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0]);
  }

  // The string of table entry i (length word, then offset word); up to its first NUL, since plural entries
  // join their forms with NUL.
  std::optional<QByteArray> String(std::uint32_t table, std::uint32_t i) const {
    // An entry takes 8 bytes: entry 3 of a table at 28 has its length at 52 and its offset at 56.
    const auto length = Word(std::uint64_t(table) + std::uint64_t(i) * 8);
    const auto offset = Word(std::uint64_t(table) + std::uint64_t(i) * 8 + 4);
    // Added in 64 bits: offset 0xFFFFFFFF with length 2 would wrap to 1 in 32 bits and be
    // accepted.
    if (!length || !offset || std::uint64_t(*offset) + *length > static_cast<std::uint64_t>(FData.size()))
      return std::nullopt;
    QByteArray s = FData.mid(*offset, *length);
    const qsizetype nul = s.indexOf('\0');
    if (nul >= 0) s.truncate(nul);
    return s;
  }

 private:
  // Only a reference, so the bytes must outlive the reader.
  const QByteArray& FData;
  bool FBig;
};

// The charset named by the catalogue header ("Content-Type: text/plain; charset=UTF-8").
QByteArray HeaderCharset(const QByteArray& header) {
  const qsizetype pos = header.indexOf("charset=");
  if (pos < 0) return "UTF-8";
  qsizetype end = pos + 8;
  while (end < header.size() && header[end] != '\n' && header[end] != ';' && header[end] != ' ')
    ++end;
  return header.mid(pos + 8, end - pos - 8);
}

// The catalogue joins context and id in one key, so lookups must build the same bytes: "Menu" and
// "Open" give "Menu", byte 4, "Open".
QByteArray Key(const QByteArray& msgid, const QByteArray& context) {
  return context.isEmpty() ? msgid : context + ContextSeparator + msgid;
}

} // namespace

std::optional<TMoCatalogue> TMoCatalogue::FromBytes(const QByteArray& data) {
  bool big = false;
  // The order in which the magic number matches is that of the whole file: bytes DE 12 04 95 match
  // as little-endian. Data shorter than four bytes matches neither way.
  if (TMoReader(data, false).Word(0) == MoMagic)
    big = false;
  else if (TMoReader(data, true).Word(0) == MoMagic)
    big = true;
  else
    return std::nullopt;
  const TMoReader reader(data, big);
  const auto revision = reader.Word(4);
  const auto count = reader.Word(8);
  const auto originals = reader.Word(12);
  const auto translations = reader.Word(16);
  // The upper 16 bits are the major revision: 0x00010002 passes as 1, 0x00020000 is refused.
  if (!revision || (*revision >> 16) > 1 || !count || !originals || !translations) return std::nullopt;

  std::vector<std::pair<QByteArray, QByteArray>> raw;
  // The count is unchecked file data; an entry needs 16 bytes in the two tables, so a 1600-byte
  // file reserves 100 at most, whatever it claims.
  raw.reserve(std::min<std::uint64_t>(*count, static_cast<std::uint64_t>(data.size()) / 16));
  QByteArray charset = "UTF-8";
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto msgid = reader.String(*originals, i);
    auto msgstr = reader.String(*translations, i);
    if (!msgid || !msgstr) return std::nullopt;
    // The empty id marks the header, which is not stored. Texts stay raw until the loop ends
    // because the header names their charset. Untranslated entries are skipped, so that Lookup
    // returns null for them.
    if (msgid->isEmpty())
      charset = HeaderCharset(*msgstr);
    else if (!msgstr->isEmpty())
      raw.emplace_back(std::move(*msgid), std::move(*msgstr));
  }

  QStringDecoder decoder(charset.constData());
  if (!decoder.isValid()) decoder = QStringDecoder(QStringDecoder::Utf8);
  TMoCatalogue catalogue;
  for (auto& [msgid, msgstr] : raw) {
    // One decoder serves all texts; a text cut off inside a character must not spoil the next.
    decoder.resetState();
    catalogue.FEntries.insert(msgid, decoder.decode(msgstr));
  }
  return catalogue;
}

// Read with plain system calls: Qt's file classes translate their error texts, which would come back here
// while the catalogue set is locked.
std::optional<TMoCatalogue> TMoCatalogue::FromFile(const QString& fileName) {
  const int fd = ::open(os::NativeName(fileName).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  QByteArray data;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      // A failed read discards what came before it. A folder of that name ends here too: it opens,
      // but cannot be read.
      if (n < 0) return std::nullopt;
      break;
    }
    data.append(buffer, n);
  }
  return FromBytes(data);
}

QString TMoCatalogue::Lookup(const QByteArray& msgid, const QByteArray& context) const {
  if (msgid.isEmpty()) return {};
  return FEntries.value(Key(msgid, context));
}

void TTextDomains::Clear() {
  QMutexLocker lock(&FLock);
  FRoot.clear();
  FLanguage.clear();
  FDomains.clear();
  FCatalogues.clear();
}

void TTextDomains::SetLocaleRoot(const QString& folder) {
  QMutexLocker lock(&FLock);
  FRoot = folder;
  FCatalogues.clear();
}

void TTextDomains::AddDomain(const QString& domain) {
  QMutexLocker lock(&FLock);
  // Find searches the default domain first anyway; listing it here would search it twice.
  if (domain != QLatin1String(DefaultTextDomain) && !FDomains.contains(domain)) FDomains << domain;
}

QStringList TTextDomains::Domains() const {
  QMutexLocker lock(&FLock);
  return FDomains;
}

void TTextDomains::UseLanguage(const QString& code) {
  QMutexLocker lock(&FLock);
  FLanguage = code;
  FCatalogues.clear();
}

QString TTextDomains::Language() const {
  QMutexLocker lock(&FLock);
  return FLanguage;
}

// The caller must hold FLock and use the pointer only while holding it, since the setters destroy
// the catalogues.
const TMoCatalogue* TTextDomains::CatalogueLocked(const QString& domain) {
  auto it = FCatalogues.find(domain);
  if (it == FCatalogues.end()) {
    std::optional<TMoCatalogue> catalogue;
    if (!FLanguage.isEmpty() && !FRoot.isEmpty()) {
      QString underscored = FLanguage;
      underscored.replace(u'-', u'_');
      const QString language = underscored.section(u'_', 0, 0);
      // "de-AT" tries de-AT, de_AT, de; plain "de" shrinks to one try. The first file that loads
      // is used alone, so its gaps are not filled from the others.
      QStringList dirs = {FLanguage, underscored, language};
      dirs.removeDuplicates();
      for (const QString& dir : dirs) {
        catalogue = TMoCatalogue::FromFile(QStringLiteral("%1/%2/LC_MESSAGES/%3.mo").arg(FRoot, dir, domain));
        if (catalogue) break;
      }
    }
    // A failure is stored as well, so a missing file is not looked for at every lookup.
    it = FCatalogues.emplace(domain, std::move(catalogue)).first;
  }
  return it->second ? &*it->second : nullptr;
}

QString TTextDomains::Find(const QByteArray& msgid, const QByteArray& context) {
  QMutexLocker lock(&FLock);
  if (const TMoCatalogue* c = CatalogueLocked(QLatin1String(DefaultTextDomain))) {
    QString text = c->Lookup(msgid, context);
    if (!text.isNull()) return text;
  }
  for (const QString& domain : FDomains) {
    if (const TMoCatalogue* c = CatalogueLocked(domain)) {
      QString text = c->Lookup(msgid, context);
      if (!text.isNull()) return text;
    }
  }
  return {};
}

QString TTextDomains::FindIn(const QString& domain, const QByteArray& msgid, const QByteArray& context) {
  QMutexLocker lock(&FLock);
  const TMoCatalogue* c = CatalogueLocked(domain);
  return c ? c->Lookup(msgid, context) : QString();
}

TTextDomains& TextDomains() {
  static TTextDomains domains;
  return domains;
}

QString _(const char* msgid) {
  const QString text = TextDomains().Find(QByteArray(msgid));
  return text.isNull() ? QString::fromUtf8(msgid) : text;
}

QString _(const QString& msgid) {
  // Catalogue ids are compared as bytes, here in UTF-8.
  const QString text = TextDomains().Find(msgid.toUtf8());
  return text.isNull() ? msgid : text;
}

QString _d(const char* domain, const char* msgid) {
  const QString text = TextDomains().FindIn(QString::fromUtf8(domain), QByteArray(msgid));
  return text.isNull() ? QString::fromUtf8(msgid) : text;
}

QString TCatalogueTranslator::translate(const char* context, const char* sourceText, const char*, int) const {
  if (sourceText == nullptr || *sourceText == '\0') return {};
  const QByteArray source(sourceText);
  if (context != nullptr && *context != '\0') {
    QString text = FDomains.Find(source, QByteArray(context));
    if (!text.isNull()) return text;
  }
  // Plural number and disambiguation are ignored. A null result tells Qt that this translator has
  // no text.
  return FDomains.Find(source);
}

} // namespace sv
