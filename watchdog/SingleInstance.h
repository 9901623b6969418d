#pragma once
// One running watchdog per settings file: the first start listens on a local socket named after the program
// and a hash of its settings file (in the user's runtime folder, else the temporary folder); a later start
// hands its request ("force", "show") to it and ends. Every request is answered with "1".

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;

namespace sv {

class TSingleInstance : public QObject {
  Q_OBJECT

 public:
  explicit TSingleInstance(const QString& AIniName, QObject* parent = nullptr);
  ~TSingleInstance() override;

  // The socket's full name for a settings file.
  static QString SocketName(const QString& AIniName);
  // True when this process is now the one instance; false when another one answers on the socket.
  bool Listen();
  // Sends a request to the running instance and gives its answer (empty when none came).
  static QString Send(const QString& AIniName, const QByteArray& ARequest, int ATimeoutMs = 3000);

  // Called in the window thread for every request.
  std::function<void(const QByteArray&)> OnRequest;

 private:
  QString FName;
  std::unique_ptr<QLocalServer> FServer;
};

} // namespace sv
