#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

class QProcess;

namespace qmtest {

// A real PostgreSQL server of the tests' own: a cluster made by initdb in a temporary
// folder, listening on a Unix socket in that folder and on a free loopback port, run as
// the unprivileged "postgres" user when the tests run as root, and stopped by its PID.
// Socket connections are trusted; TCP ones need the password in passFile().
class PostgresServer {
public:
    static constexpr const char *kUser = "quillmast";
    static constexpr const char *kDatabase = "quillmast";

    PostgresServer();
    ~PostgresServer();

    PostgresServer(const PostgresServer &) = delete;
    PostgresServer &operator=(const PostgresServer &) = delete;

    // Whether the cluster was made and the server answers; error() says why not.
    bool running() const { return process != nullptr; }
    QString error() const { return problem; }

    // Stops the server (fast shutdown, by its PID) and waits for it to end.
    bool stop();
    // Starts it again on the same folder, socket and port.
    bool start();

    QString socketFolder() const;
    int port() const { return tcpPort; }
    // A pgpass file (mode 0600) holding the TCP password, for PGPASSFILE.
    QString passFile() const;
    // postgresql://quillmast@127.0.0.1:PORT/quillmast
    QString tcpUrl(const QString &database = QString::fromLatin1(kDatabase)) const;
    // The same server through its socket folder.
    QString socketUrl(const QString &database = QString::fromLatin1(kDatabase)) const;
    // Runs one statement through psql on the socket; false (with error()) if it fails.
    bool psql(const QString &statement, QString *output = nullptr, const QString &database = {});
    // A fresh database on this server, for a test that wants an empty one.
    bool createDatabase(const QString &name);
    QString binary(const QString &name) const;

private:
    bool initialise();
    void runAsServerUser(QProcess &process) const;

    QTemporaryDir folder;
    QString binFolder;
    QString problem;
    int tcpPort = 0;
    std::unique_ptr<QProcess> process;
    bool asRoot = false;
    unsigned serverUid = 0;
    unsigned serverGid = 0;
};

} // namespace qmtest
