#include "device-backup/PkBackupRun.h"

#include "device-backup/PkUtils.h"
#include "foundation/FileErrors.h"
#include "foundation/FileUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/PlaceHolders.h"
#include "platform/FileSystem.h"
#include "platform/WinError.h"

#include <QDir>
#include <QSet>

#include <chrono>
#include <cmath>
#include <iterator>
#include <thread>
#include <vector>

namespace sv {

namespace {

// Deeper folder trees than this are taken for a device that reports a loop.
constexpr int kMaxDepth = 256;

// To the nearest second, so that times a file system rounded compare as the same time.
long long WholeSeconds(TDateTime t) {
  return std::llround(t * 86400.0);
}

} // namespace

namespace {

bool HeldByNoName(QChar c) {
  return c.unicode() < 0x20 || QStringView(u"/\\:*?\"<>|").contains(c);
}

// A name as a destination that does not tell letter case apart may give it back: its composed letters,
// without the trailing dots that FAT drops.
QString FoldedSpelling(const QString& Name) {
  QString spelling = Name.normalized(QString::NormalizationForm_C);
  while (spelling.size() > 1 && spelling.endsWith(u'.'))
    spelling.chop(1);
  return spelling;
}

// The form under which the destination compares a name: the name itself, or where letter case is not told
// apart, the case folded form of its spelling there.
QString MeetingKey(const QString& Name, bool FoldsCase) {
  return FoldsCase ? FoldedSpelling(Name).toCaseFolded() : Name;
}

// Why a device name had to change to be a path component: the characters it cannot hold, or its being no
// name at all.
QString ChangeReason(const QString& DeviceName) {
  QStringList chars;
  bool control = false;
  for (const QChar c : DeviceName) {
    if (c.unicode() < 0x20)
      control = true;
    else if (HeldByNoName(c) && !chars.contains(QStringLiteral("\"%1\"").arg(c)))
      chars << QStringLiteral("\"%1\"").arg(c);
  }
  if (control) chars << QStringLiteral("control characters");
  if (chars.isEmpty())
    return QStringLiteral("a name of dots or blanks alone names no file or folder of its own");
  return QStringLiteral("a name in the destination cannot hold ") + chars.join(QStringLiteral(", "));
}

// A name for a reason in the log. Where it differs from the other name only in the form of its accented
// letters, the two look the same: the form is said too.
QString Quoted(const QString& Name, const QString& Other) {
  const QString composed = Name.normalized(QString::NormalizationForm_C);
  QString text = QStringLiteral("\"%1\"").arg(Name);
  if (Name == Other || composed != Other.normalized(QString::NormalizationForm_C)) return text;
  if (Name == composed) return text + QStringLiteral(" (accents composed)");
  if (Name == Name.normalized(QString::NormalizationForm_D))
    return text + QStringLiteral(" (accents decomposed)");
  return text + QStringLiteral(" (accents partly composed)");
}

} // namespace

QString SafePathComponent(const QString& Name) {
  QString s;
  s.reserve(Name.size());
  for (const QChar c : Name)
    s.append(HeldByNoName(c) ? QChar(u'_') : c);
  if (s.trimmed().isEmpty() || s.count(u'.') == s.size()) s = QString(s.size() ? s.size() : 1, u'_');
  return s;
}

QList<TDestNameGiven> DestinationNames(const QList<TDestNameWant>& Objects, bool FoldsCase,
                                       const QStringList& Present, const QList<TRecordedName>& Earlier,
                                       bool EarlierKnown) {
  const auto key = [FoldsCase](const QString& name) { return MeetingKey(name, FoldsCase); };
  QHash<QString, QString> present; // key -> the name as the destination spells it
  for (const QString& name : Present)
    present.insert(key(name), name);
  QHash<QString, QString> recorded;                    // key -> the device name it was given to
  QHash<QPair<QString, QString>, QString> recordedFor; // device name and suffix -> the name given
  for (const TRecordedName& r : Earlier) {
    recorded.insert(key(r.Name), r.DeviceName);
    if (!recordedFor.contains({r.DeviceName, r.Suffix})) recordedFor.insert({r.DeviceName, r.Suffix}, r.Name);
  }
  const QString recordKey = key(DestRecordName());
  // Whether a name stands for another's copy. Plain: the name is the object's device name with its suffix,
  // the only name whose copy there is the object's without a record that says so (where the folder's record
  // is known).
  const auto heldByAnother = [&](const QString& name, const TDestNameWant& o, bool plain) {
    const QString k = key(name);
    if (k == recordKey) return true;
    if (const auto r = recorded.constFind(k); r != recorded.constEnd()) return *r != o.DeviceName;
    const auto p = present.constFind(k);
    return p != present.constEnd() &&
           !(plain && EarlierKnown &&
             p->normalized(QString::NormalizationForm_C) == name.normalized(QString::NormalizationForm_C));
  };
  QStringList safe;
  QSet<QString> own; // the keys of the names the objects ask for
  for (const TDestNameWant& o : Objects) {
    safe << SafePathComponent(o.DeviceName);
    own.insert(key(safe.last() + o.Suffix));
  }
  QList<TDestNameGiven> given(Objects.size());
  QHash<QString, QString> taken; // key -> the name given
  // The names that earlier runs gave first, then the names that need no change, then the others, each group
  // in the device's order.
  for (qsizetype i = 0; i < Objects.size(); ++i) {
    const auto r = recordedFor.constFind({Objects[i].DeviceName, Objects[i].Suffix});
    if (r == recordedFor.constEnd() || taken.contains(key(*r)) || key(*r) == recordKey) continue;
    given[i].Name = *r;
    taken.insert(key(*r), *r);
  }
  for (const bool changed : {false, true}) {
    for (qsizetype i = 0; i < Objects.size(); ++i) {
      const TDestNameWant& o = Objects[i];
      if (!given[i].Name.isEmpty() || (safe[i] != o.DeviceName) != changed) continue;
      const QString wanted = safe[i] + o.Suffix;
      QString name = wanted;
      for (int n = 2; taken.contains(key(name)) || heldByAnother(name, o, !changed && name == wanted); ++n) {
        const QString mark = QStringLiteral(" (%1)").arg(n);
        name = (o.IsFile ? InsertBeforeExtension(safe[i], mark) : safe[i] + mark) + o.Suffix;
        if (own.contains(key(name))) name = wanted; // another object's own name: try the next
      }
      taken.insert(key(name), name);
      given[i].Name = name;
    }
  }
  for (qsizetype i = 0; i < Objects.size(); ++i) {
    const TDestNameWant& o = Objects[i];
    TDestNameGiven& g = given[i];
    const QString wanted = safe[i] + o.Suffix;
    g.Recorded = g.Name != o.DeviceName + o.Suffix || (FoldsCase && FoldedSpelling(g.Name) != g.Name);
    if (g.Name == wanted) {
      if (safe[i] != o.DeviceName) g.Reason = ChangeReason(o.DeviceName);
      continue;
    }
    const QString k = key(wanted);
    const QString holder = taken.value(k);
    const auto r = recorded.constFind(k);
    const auto p = present.constFind(k);
    if (k == recordKey) {
      g.Reason =
          QStringLiteral("\"%1\" is the name of the record that Portakeep keeps in the folder").arg(wanted);
    } else if (!holder.isEmpty() && holder != g.Name) {
      g.Reason =
          holder == wanted
              ? QStringLiteral("\"%1\" is the name of another file or folder here").arg(wanted)
              : QStringLiteral("the destination takes %1 for %2, the name of another file or folder here")
                    .arg(Quoted(wanted, holder), Quoted(holder, wanted));
    } else if (r != recorded.constEnd() && *r != o.DeviceName) {
      g.Reason = QStringLiteral("\"%1\" holds the copy of %2 from an earlier run, which is kept")
                     .arg(wanted, Quoted(*r, wanted));
    } else if (p != present.constEnd() && *p != wanted) {
      g.Reason = QStringLiteral("the destination takes %1 for %2, which it holds already and keeps")
                     .arg(Quoted(wanted, *p), Quoted(*p, wanted));
    } else if (p != present.constEnd()) {
      g.Reason =
          QStringLiteral("\"%1\" holds a copy that no record shows to be this file's, which is kept").arg(*p);
    } else {
      g.Reason = QStringLiteral("it keeps the name its copy was given in an earlier run");
    }
  }
  return given;
}

QString ExpandDevicePlaceholders(const QString& Text, const QString& DeviceName, QDate Today) {
  QString s = Text;
  s.replace(QStringLiteral("%device%"), SafePathComponent(DeviceName), Qt::CaseInsensitive);
  return ExpandDatePlaceholders(s, QLocale(), 0, QDateTime(Today, QTime(12, 0)));
}

QString RunSummaryText(const TRunResult& Result) {
  return FormatCount({}, QStringLiteral("1 file copied"), QStringLiteral("%u files copied"), true,
                     Result.Copied) +
         QStringLiteral(", %1 failed").arg(Result.Errors);
}

QString DestinationProblem(const QString& Destination) {
  if (Destination.trimmed().isEmpty()) return QStringLiteral("No destination directory specified!");
  // A relative destination would put the files wherever the program happens to run.
  if (!IsAbsolutePath(Destination))
    return QStringLiteral("The destination directory \"%1\" is not a full path!").arg(Destination);
  // The nearest part of the path that exists decides: the rest is made by the run. Looked at through the
  // platform layer, as the run makes the folders, so that names that are no valid UTF-8 are the same ones.
  const QString nearest = os::NearestExistingPath(Destination);
  if (os::EntryKind(nearest, true) != os::TEntryKind::Folder)
    return QStringLiteral("The destination directory \"%1\" cannot be made: \"%2\" is a file!")
        .arg(Destination, nearest);
  if (!os::CanCreateIn(nearest))
    return QStringLiteral("The destination directory \"%1\" cannot be written: access to \"%2\" is denied!")
        .arg(Destination, nearest);
  return {};
}

TBackupRun::TBackupRun(TPortableDevice& ADevice, const TDeviceTask& ATask, TTextFilter& AFilter,
                       TRunHooks AHooks)
    : FDevice(ADevice), FTask(ATask), FFilter(AFilter), FHooks(std::move(AHooks)) {
  if (!FHooks.Today) FHooks.Today = [] { return QDate::currentDate(); };
  if (!FHooks.Copy) {
    FHooks.Copy = [this](const TFileData& s, const QString& t, TCopyOptions o, QString& m) {
      return ThreadCopy(s, t, o, m, FHooks.ProcessMessages, FHooks.Cancelled);
    };
  }
}

void TBackupRun::Log(int Indent, const QString& Text) const {
  if (FHooks.Log) FHooks.Log(Indent, Text);
}

bool TBackupRun::Cancelled() {
  if (!FResult.Cancelled && FHooks.Cancelled && FHooks.Cancelled()) {
    FResult.Cancelled = true;
    Log(0, QStringLiteral("  *** Backup cancelled by the user"));
  }
  return FResult.Cancelled;
}

int TBackupRun::CountFiles(int Index, int Depth) {
  TPortableDeviceObject* object = FDevice.Content()->GetObject(Index);
  if (!object || Depth > kMaxDepth) return 0;
  int files = 0;
  const int count = object->ChildCount();
  for (int i = 0; i < count; ++i) {
    TPortableDeviceObject* child = FDevice.Content()->GetObject(object->Children(i));
    if (!child) continue;
    if (child->ObjectType() == otFolder)
      files += CountFiles(child->Index(), Depth + 1);
    else if (child->ObjectType() == otFile)
      ++files;
  }
  return files;
}

namespace {

// A device copy whose run asks the owner's cancel question after every block, for a run in the thread that
// owns it, where no one else could cancel it while it runs.
class TAskingCopy : public TWinCopyThread {
 public:
  TAskingCopy(const TFileData& Source, const QString& Target, TCopyOptions Options,
              std::function<bool()> Cancelled)
      : TWinCopyThread(Source, Target, nullptr, Options), FCancelled(std::move(Cancelled)) {}
  ~TAskingCopy() override { Shutdown(); }

 protected:
  void DoProgress(TFileAction AAction, bool ASpeedLimit, qint64 ACount) override {
    if (FCancelled && FCancelled()) CancelThread();
    TWinCopyThread::DoProgress(AAction, ASpeedLimit, ACount);
  }

 private:
  std::function<bool()> FCancelled;
};

} // namespace

int TBackupRun::ThreadCopy(const TFileData& Source, const QString& Target, TCopyOptions Options,
                           QString& Message, const std::function<void()>& ProcessMessages,
                           const std::function<bool()>& Cancelled) {
  TAskingCopy thread(Source, Target, Options, ProcessMessages ? std::function<bool()>() : Cancelled);
  if (ProcessMessages) {
    // The caller keeps its messages going while a thread of its own copies.
    thread.Start();
    bool cancelled = false;
    while (!thread.Done()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ProcessMessages();
      if (!cancelled && Cancelled && Cancelled()) {
        thread.CancelThread();
        cancelled = true;
      }
    }
  } else {
    // Nothing to keep going: the copy runs in the caller, sparing a thread start per file (on a busy machine
    // the wait for a new thread to get a processor takes longer than copying a small file).
    thread.RunHere();
  }
  Message = thread.SysErrorMsg();
  return thread.ErrorCode();
}

TRunResult TBackupRun::Run(const QList<int>& Folders, const QStringList& Missing) {
  FResult = {};
  if (Folders.isEmpty()) {
    Log(0, QStringLiteral("No directory selected"));
    return FResult;
  }
  FDest = ExpandDevicePlaceholders(FTask.Destination.trimmed(), FDevice.DeviceName(), FHooks.Today());
  FDestNames.clear();
  FToldNames.clear();
  FFoldsCase.clear();
  FRecords.clear();
  FUnsaved.clear();
  FToldTimes = false;
  if (const QString problem = DestinationProblem(FDest); !problem.isEmpty()) {
    Log(0, QStringLiteral("  *** ") + problem);
    ++FResult.Errors;
    return FResult;
  }
  // The folders below the destination are made and entered from it without following links, so that
  // another user's link or folder in a shared destination carries no copy elsewhere.
  if (QString problem; FDestFolder.OpenDestination(FDest, problem) != ERROR_SUCCESS) {
    Log(0, QStringLiteral("  *** ") + problem);
    ++FResult.Errors;
    return FResult;
  }
  FResult.Started = true;
  for (const QString& path : Missing) {
    Log(0, QStringLiteral("  *** Directory not found on the device, not backed up: ") + path);
    ++FResult.Errors;
  }
  FDone = 0;
  FTotal = 0;
  if (FHooks.Progress) {
    for (const int index : Folders)
      FTotal += CountFiles(index, 0);
    FHooks.Progress(0, FTotal);
  }
  for (const int index : Folders) {
    if (Cancelled()) break;
    TPortableDeviceObject* folder = FDevice.Content()->GetObject(index);
    if (!folder) continue;
    FFileCount = 0;
    FCopyOptions = TCopyOptions(coOverwrite) | coTimeStamp;
    if (FTask.Compress && FTask.CompressAsZip) FCopyOptions |= coZipCompress;
    const QString base = JoinPath(FDest, SafeFolderPath(*folder, true));
    Log(2, QStringLiteral("Destination directory: ") + base);
    CopyDeviceFolder(index, base, QString(), 0);
    SaveRecords();
    Log(2, FormatCount(QStringLiteral("No files copied"), QStringLiteral("1 file copied"),
                       QStringLiteral("%u files copied"), true, FFileCount));
  }
  Log(0, QStringLiteral("Result: ") + RunSummaryText(FResult));
  return FResult;
}

QString TBackupRun::SafeFolderPath(TPortableDeviceObject& Object, bool Tell) {
  QStringList parts;
  TPortableDeviceObject* object = &Object;
  TPortableDeviceContent* content = FDevice.Content();
  QList<TPortableDeviceObject*> chain;
  for (int steps = 0; object && steps < kMaxDepth; ++steps) {
    parts.prepend(DestName(*object));
    chain.prepend(object);
    const int parent = object->ParentIndex();
    object = parent > 0 ? content->GetObject(parent) : nullptr; // index 0 is the device itself
  }
  if (Tell)
    for (TPortableDeviceObject* o : chain)
      TellDestName(*o);
  return parts.join(u'/');
}

QString TBackupRun::TargetSuffix(const QString& Name) const {
  if (FTask.Compress && FTask.CompressAsZip) return QStringLiteral(".zip");
  // "<ohne>" in the list stands for the files without an extension.
  const QString ext = ExtractExt(Name);
  const bool listed = FTask.NoCompTypes.contains(ext.isEmpty() ? NoExtensionType : ext, Qt::CaseInsensitive);
  return FTask.Compress && !listed ? QStringLiteral(".gz") : QString();
}

bool TBackupRun::FoldsCase(const QString& Folder) {
  auto it = FFoldsCase.constFind(Folder);
  if (it == FFoldsCase.constEnd()) it = FFoldsCase.insert(Folder, os::FoldsLetterCase(Folder));
  return *it;
}

QString TBackupRun::DestName(TPortableDeviceObject& Object) {
  TPortableDeviceObject* parent = FDevice.Content()->GetObject(Object.ParentIndex());
  if (!parent) return SafePathComponent(Object.DisplayName());
  const QHash<int, TDestNameGiven>& names = SettleNames(*parent);
  const auto it = names.constFind(Object.Index());
  return it == names.constEnd() ? SafePathComponent(Object.DisplayName()) : it->Name;
}

const QHash<int, TDestNameGiven>& TBackupRun::SettleNames(TPortableDeviceObject& Parent) {
  if (const auto names = FDestNames.constFind(Parent.Index()); names != FDestNames.constEnd()) return *names;
  TPortableDeviceContent* content = FDevice.Content();
  QList<int> indexes;
  QList<TDestNameWant> wants;
  for (int i = 0; i < Parent.ChildCount(); ++i) {
    TPortableDeviceObject* child = content->GetObject(Parent.Children(i));
    if (!child) continue;
    const bool isFile = child->ObjectType() == otFile;
    if (!isFile && child->ObjectType() != otFolder && child->ObjectType() != otRoot) continue;
    const QString display = child->DisplayName();
    indexes << child->Index();
    wants.append({display, isFile ? TargetSuffix(display) : QString(), isFile});
  }
  // The rule of the folder the names go into: the destination itself for the storages.
  const QString folder = Parent.ObjectType() == otDevice || Parent.ParentIndex() < 0
                             ? FDest
                             : JoinPath(FDest, SafeFolderPath(Parent));
  // The names the folder holds already from earlier runs, and what its record says of them.
  QStringList present;
  if (std::vector<os::TFolderEntry> entries; os::ListFolder(folder, entries) == 0)
    for (const os::TFolderEntry& entry : entries)
      if (entry.Name != DestRecordName()) present << entry.Name;
  const bool folds = FoldsCase(folder);
  TFolderRecord& folderRecord = FolderRecord(folder);
  TDestRecord& record = folderRecord.Record;
  const QList<TDestNameGiven> given =
      DestinationNames(wants, folds, present, record.Names, folderRecord.Problem.isEmpty());
  QHash<int, TDestNameGiven> byIndex;
  for (qsizetype i = 0; i < indexes.size(); ++i)
    byIndex.insert(indexes[i], given[i]);

  // The record keeps the names given now that need it, and the names of earlier runs whose copies are still
  // there and that went to no object of the folder now: a file away from the device finds its copy's name
  // again when it comes back.
  const auto key = [folds](const QString& name) { return MeetingKey(name, folds); };
  QSet<QString> presentKeys, givenKeys;
  QSet<QPair<QString, QString>> asking;
  for (const QString& name : present)
    presentKeys.insert(key(name));
  for (qsizetype i = 0; i < wants.size(); ++i) {
    givenKeys.insert(key(given[i].Name));
    asking.insert({wants[i].DeviceName, wants[i].Suffix});
  }
  QList<TRecordedName> names;
  for (qsizetype i = 0; i < wants.size(); ++i)
    if (given[i].Recorded) names.append({given[i].Name, wants[i].DeviceName, wants[i].Suffix});
  for (const TRecordedName& earlier : record.Names)
    if (!asking.contains({earlier.DeviceName, earlier.Suffix}) && !givenKeys.contains(key(earlier.Name)) &&
        presentKeys.contains(key(earlier.Name)))
      names.append(earlier);
  // The device times of copies that are gone no longer count.
  for (auto it = record.Times.begin(); it != record.Times.end();)
    it = presentKeys.contains(key(it.key())) ? std::next(it) : record.Times.erase(it);
  record.Names = names;
  FUnsaved.insert(folder);
  return *FDestNames.insert(Parent.Index(), byIndex);
}

TBackupRun::TFolderRecord& TBackupRun::FolderRecord(const QString& Folder) {
  auto it = FRecords.find(Folder);
  if (it == FRecords.end()) {
    TFolderRecord folder;
    folder.Record = LoadDestRecord(Folder, folder.Saved, folder.Problem);
    if (!folder.Problem.isEmpty()) {
      Log(4, QStringLiteral("* The record \"%1\" cannot be read (%2): no copy there is known to be a device "
                            "file's, and every one is kept")
                 .arg(JoinPath(Folder, DestRecordName()), folder.Problem));
    }
    it = FRecords.insert(Folder, folder);
  }
  return *it;
}

int TBackupRun::OpenInDest(const QString& Folder, TSafeFolder& Held, QString& Refused, bool Create) const {
  if (!Folder.startsWith(FDest)) return ERROR_PATH_NOT_FOUND;
  QString below = Folder.mid(FDest.size());
  while (below.startsWith(u'/'))
    below.remove(0, 1);
  return FDestFolder.OpenBelow(below, Held, Refused, Create);
}

void TBackupRun::SaveRecords() {
  for (auto it = FUnsaved.begin(); it != FUnsaved.end();) {
    TFolderRecord& folder = FolderRecord(*it);
    const QByteArray bytes = folder.Record.IsEmpty() ? QByteArray() : folder.Record.Save();
    if (bytes == folder.Saved) {
      it = FUnsaved.erase(it);
      continue;
    }
    // The record is written only into a folder reached below the open destination without a link or another
    // user's folder on the way. One not made yet (or refused, whose files fail) gets nothing now.
    TSafeFolder held;
    if (QString refused; OpenInDest(*it, held, refused, false) != ERROR_SUCCESS) {
      ++it;
      continue;
    }
    if (const int error = WriteDestRecord(held.Path(), folder.Record)) {
      // The copies are whole, but a later run cannot tell them all by their names and times.
      Log(0, QStringLiteral("  *** The record of the names and times of the copies cannot be written, so that "
                            "later runs may give the names of copies anew and miss changed files: ") +
                 SystemErrorMessage(error) + QStringLiteral(": ") + JoinPath(*it, DestRecordName()));
      ++FResult.Errors;
    }
    folder.Saved = bytes;
    it = FUnsaved.erase(it);
  }
}

void TBackupRun::NoteCopyTime(const QString& Folder, const QString& Copy, const QString& Name, TDeviceDate Date,
                              quint64 Size) {
  TDateTime utc = 0;
  if (!FileTimeToDateTime(Date.Utc(), utc)) return;
  const long long deviceTime = WholeSeconds(utc);
  const long long copyTime = WholeSeconds(GetFileLastWriteUtc(Copy));
  TDestRecord& record = FolderRecord(Folder).Record;
  if (copyTime == deviceTime) {
    if (record.Times.remove(Name)) FUnsaved.insert(Folder);
    return;
  }
  // The destination did not keep the time the copy was given (or keeps it coarser): the record keeps it for
  // the comparison of later runs.
  record.Times.insert(Name, {deviceTime, Size, copyTime});
  FUnsaved.insert(Folder);
  if (!FToldTimes) {
    FToldTimes = true;
    Log(4,
        QStringLiteral("* The destination does not keep the times of the copies: the device's times are kept "
                       "in \"%1\" of the folder, so that later runs find the files changed on the device")
            .arg(DestRecordName()));
  }
}

void TBackupRun::TellDestName(TPortableDeviceObject& Object) {
  const QString name = DestName(Object);
  const auto names = FDestNames.constFind(Object.ParentIndex());
  if (names == FDestNames.constEnd() || FToldNames.contains(Object.Index())) return;
  const QString reason = names->value(Object.Index()).Reason;
  if (reason.isEmpty()) return;
  FToldNames.insert(Object.Index());
  Log(4, QStringLiteral("* \"%1\" is stored as \"%2\": %3").arg(Object.DisplayName(), name, reason));
}

void TBackupRun::CopyDeviceFolder(int Index, const QString& BaseDest, const QString& SubPath, int Depth) {
  TPortableDeviceObject* object = FDevice.Content()->GetObject(Index);
  if (!object || Cancelled()) return;
  if (Depth > kMaxDepth) {
    // What lies below is not backed up: the run must not end as a success.
    Log(0,
        QStringLiteral("  *** More than %1 folder levels, not backed up: ").arg(kMaxDepth) + object->Path());
    FResult.Failed.append(object->Path());
    ++FResult.Errors;
    return;
  }
  const QString folder = JoinPath(BaseDest, SubPath);
  // Made and entered below the open destination; a link or another user's folder on the way fails the
  // folder's files, and nothing is written through it.
  TSafeFolder held;
  QString refused;
  if (OpenInDest(folder, held, refused, true) != ERROR_SUCCESS) {
    Log(0, QStringLiteral("  *** ") + (refused.isEmpty() ? folder : refused));
    ++FResult.Errors;
  }
  // The names of what goes into the folder are remembered before anything goes in under them.
  SettleNames(*object);
  SaveRecords();
  const QDate today = FHooks.Today();
  const int count = object->ChildCount();
  for (int i = 0; i < count; ++i) {
    TPortableDeviceObject* child = FDevice.Content()->GetObject(object->Children(i));
    if (child && child->ObjectType() == otFolder) {
      const QString name = DestName(*child);
      TellDestName(*child);
      CopyDeviceFolder(child->Index(), BaseDest, JoinPath(SubPath, name), Depth + 1);
    }
  }
  if (Cancelled()) return;
  Log(2, QStringLiteral("Subdirectory: ") + object->Path());
  if (FHooks.Folder) FHooks.Folder(object->Path());
  for (int i = 0; i < count && !Cancelled(); ++i) {
    TPortableDeviceObject* child = FDevice.Content()->GetObject(object->Children(i));
    if (child && child->ObjectType() == otFile) {
      CopyFile(*child, held, folder, today);
      if (FHooks.Progress) FHooks.Progress(++FDone, FTotal);
    }
  }
  SaveRecords();
}

void TBackupRun::CopyFile(TPortableDeviceObject& Object, const TSafeFolder& Folder, const QString& FolderName,
                          QDate Today) {
  const QString name = Object.DisplayName();
  const QString ext = ExtractExt(name);
  // The slot is judged on the device's local time, the copy carries the UTC time: each is worked out only
  // where it is needed.
  const TDeviceDate date = Object.LastWrite();
  if (!FFilter.MatchesFilter(name) ||
      (FTask.TimeSlot.Mode != tmAll && !FTask.TimeSlot.Accepts(date.Local(), Today)))
    return;

  if (!Folder.IsOpen()) {
    FileFailed(Object, QStringLiteral("its destination folder could not be made or entered"));
    return;
  }
  const QString copyName = DestName(Object);
  const QString target = Folder.Path() + u'/' + copyName;
  TellDestName(Object);
  // "<ohne>" in the list stands for the files without an extension.
  const bool listed = FTask.NoCompTypes.contains(ext.isEmpty() ? NoExtensionType : ext, Qt::CaseInsensitive);
  FCopyOptions.setFlag(coCompress, FTask.Compress && !listed);

  // One look at the target: a name with nothing under it is told to the copy, which then need not look again.
  const os::TEntryKind kind = os::EntryKind(target);
  const bool exists =
      kind == os::TEntryKind::File || (kind == os::TEntryKind::Link && FileExists(target, true));
  FCopyOptions.setFlag(coNewTarget, kind == os::TEntryKind::None);
  bool copy = true;
  switch (FTask.Overwrite) {
  case 0: {
    TDateTime utc = 0;
    if (!exists || !FileTimeToDateTime(date.Utc(), utc)) break;
    const long long copyTime = WholeSeconds(GetFileLastWriteUtc(target));
    const long long deviceTime = WholeSeconds(utc);
    // Where the destination did not keep the copy's time, the record has the device file's time of the copy,
    // as long as the copy has not changed since.
    const TDestRecord& record = FolderRecord(FolderName).Record;
    if (const auto kept = record.Times.constFind(copyName);
        kept != record.Times.constEnd() && kept->CopyTime == copyTime)
      copy = kept->DeviceTime < deviceTime || (kept->DeviceTime == deviceTime && kept->Size != Object.Size());
    else
      copy = copyTime < deviceTime;
    break;
  }
  case 2:
    copy = !exists;
    break;
  default:
    break;
  }
  if (!copy) {
    Log(4, QStringLiteral("- Skipped: ") + name);
    ++FResult.Skipped;
    return;
  }
  if (FHooks.ProcessMessages) FHooks.ProcessMessages();
  TFileData data;
  // The copy carries the time the file was judged by.
  const HRESULT hr = Object.GetFileData(data, true, date);
  if (hr < 0) {
    // Nothing was read, so the file is not backed up: that is an error, not a quiet skip.
    FileFailed(Object, WpdErrorText(hr));
    return;
  }
  QString message;
  const int error = FHooks.Copy(data, target, FCopyOptions, message);
  if (error != 0 && Cancelled()) return; // the copy was broken off: the target is as it was
  if (error != 0) {
    // The copy thread leaves nothing under the target's name; an older copy there keeps its own time.
    FileFailed(Object,
               message.isEmpty() ? QStringLiteral("copy error %1").arg(error) : Folder.ShowIn(message));
    return;
  }
  // The copy thread gave the copy the file's time before the copy took the target's name. A file is logged
  // once, when its outcome is known.
  Log(4, (exists ? QStringLiteral("+ Updated: ") : QStringLiteral("+ Copied: ")) + name);
  ++FFileCount;
  ++FResult.Copied;
  if (FTask.ArchBit) FileSetAttr(target, FILE_ATTRIBUTE_ARCHIVE);
  NoteCopyTime(FolderName, target, copyName, date, Object.Size());
}

void TBackupRun::FileFailed(TPortableDeviceObject& Object, const QString& Reason) {
  Log(0, QStringLiteral("  *** Not copied: %1 - %2").arg(Object.DisplayName(), Reason));
  FResult.Failed.append(Object.Path());
  ++FResult.Errors;
}

} // namespace sv
