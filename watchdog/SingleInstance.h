#pragma once
// One running watchdog per settings file. The first start holds a lock and listens on a local socket, both
// named after the program and a hash of its settings file, in a folder that only the user can enter
// (UserRuntimeFolder: the runtime folder, else a 0700 folder of the user's own, checked for owner and mode);
// a later start finds the lock held, hands its request ("force", "show") to the socket and ends. Every
// request is answered with "1".
//
// Only processes of the same user are served. A connection carries one request of one short line and is
// closed after it or after a few seconds, and only a few are served at a time (more are closed at once), so
// that held connections neither use up the program's file descriptors nor let a second start take over:
// that is decided by the lock alone, which the system lets go only when its holder ends.

#include "platform/PrivateAccess.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace sv {

class TSingleInstance : public QObject {
  Q_OBJECT

 public:
  explicit TSingleInstance(const QString& AIniName, QObject* parent = nullptr);
  ~TSingleInstance() override;

  // The socket's full name for a settings file; empty when the user has no private folder for it.
  static QString SocketName(const QString& AIniName);
  // True when this process is now the one instance. False when another one runs (Error() is empty then) or
  // when none can be set up (Error() tells why).
  bool Listen();
  const QString& Error() const { return FError; }
  // Sends a request to the running instance and gives its answer (empty when none came, or when the one
  // that listens is not this user's).
  static QString Send(const QString& AIniName, const QByteArray& ARequest, int ATimeoutMs = 3000);

  // At most Count connections are served at a time, each for at most TimeoutMs.
  void SetConnectionLimits(int Count, int TimeoutMs);
  // The connections being served now.
  int OpenConnections() const { return FOpen; }

  // Called in the window thread for every request.
  std::function<void(const QByteArray&)> OnRequest;

 private:
  void Serve(QLocalSocket* ASocket);

  QString FIniName;
  QString FError;
  TExclusiveLock FLock;
  std::unique_ptr<QLocalServer> FServer;
  int FMaxConnections = 8;
  int FTimeoutMs = 5000;
  int FOpen = 0;
};

} // namespace sv
