/*
 * Builds and runs a throwaway PostgreSQL cluster for tests inside one QTemporaryDir, which is
 * deleted with the object. The constructor runs initialise, which finds the server binaries and
 * hands the folder to the postgres user when running as root. It then runs initdb with a random
 * password, writes a pgpass file, starts the server on a kernel-chosen port and creates the
 * default database. Afterwards start and stop can be called in turn on the same data folder,
 * socket folder and port. Every child process goes through runAsServerUser, and every failure
 * leaves its reason in problem.
 */
#include "PostgresServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qmtest {

namespace {

// Milliseconds that start waits for postmaster.pid to report ready before it gives up on the
// server.
constexpr int kStartMs = 60000;

// Returns the version 15 bin folder if it holds initdb. Otherwise it returns the first folder
// under /usr/lib/postgresql, in descending name order, whose bin holds initdb, or an empty string
// when none does.
QString findBinFolder()
{
    const QString preferred = QStringLiteral("/usr/lib/postgresql/15/bin");
    if (QFileInfo::exists(preferred + QStringLiteral("/initdb")))
        return preferred;
    QDir versions(QStringLiteral("/usr/lib/postgresql"));
    const QStringList found = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed);
    for (const QString &version : found) {
        const QString bin = versions.filePath(version + QStringLiteral("/bin"));
        if (QFileInfo::exists(bin + QStringLiteral("/initdb")))
            return bin;
    }
    return {};
}

// A free loopback port, chosen by the kernel.
int freePort()
{
    // Binding port 0 makes the kernel pick an unused port. The socket is closed before returning,
    // so the port is only known to be free at that moment. The result is 0 when the socket cannot
    // be made or bound.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

QString temporaryTemplate()
{
    // As root the server runs as another user, who must reach the folder: /tmp is
    // open to all, a root-only TMPDIR may not be.
    const QString base = ::geteuid() == 0 ? QStringLiteral("/tmp") : QDir::tempPath();
    return base + QStringLiteral("/quillmast-pg-XXXXXX");
}

} // namespace

// A failure is only reported through qWarning and error(); running() stays false unless the server
// itself started.
PostgresServer::PostgresServer() : folder(temporaryTemplate())
{
    if (!initialise())
        qWarning().noquote() << "PostgreSQL for the tests:" << problem;
}

PostgresServer::~PostgresServer()
{
    stop();
}

QString PostgresServer::binary(const QString &name) const
{
    return binFolder + QLatin1Char('/') + name;
}

QString PostgresServer::socketFolder() const
{
    return folder.path();
}

QString PostgresServer::passFile() const
{
    return folder.filePath(QStringLiteral("pgpass"));
}

QString PostgresServer::tcpUrl(const QString &database) const
{
    return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3").arg(QLatin1String(kUser)).arg(tcpPort).arg(database);
}

QString PostgresServer::socketUrl(const QString &database) const
{
    // One arg() call: the encoded folder's "%2F" would be taken for a marker by a second one.
    return QStringLiteral("postgresql://%1@%2:%3/%4")
        .arg(QLatin1String(kUser), QString::fromLatin1(QUrl::toPercentEncoding(folder.path())),
             QString::number(tcpPort), database);
}

void PostgresServer::runAsServerUser(QProcess &child) const
{
    const bool switchUser = asRoot;
    const uid_t uid = serverUid;
    const gid_t gid = serverGid;
    // In the child, between fork and exec: only async-signal-safe calls.
    child.setChildProcessModifier([switchUser, uid, gid] {
        // Groups are dropped before setuid, because once the process leaves root it may no longer
        // change them. Exit code 126 ends the child instead of letting it exec as root.
        if (switchUser && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
            ::_exit(126);
        // A test that crashes takes its server with it (set after setuid, which clears it).
        ::prctl(PR_SET_PDEATHSIG, SIGINT);
    });
}

bool PostgresServer::initialise()
{
    if (!folder.isValid()) {
        problem = QStringLiteral("no temporary folder");
        return false;
    }
    binFolder = findBinFolder();
    if (binFolder.isEmpty()) {
        problem = QStringLiteral("no PostgreSQL server installed (initdb not found under /usr/lib/postgresql)");
        return false;
    }
    asRoot = ::geteuid() == 0;
    if (asRoot) {
        const passwd *user = ::getpwnam("postgres");
        if (!user) {
            problem = QStringLiteral("running as root, and there is no \"postgres\" user to run the server");
            return false;
        }
        serverUid = user->pw_uid;
        serverGid = user->pw_gid;
        if (::chown(QFile::encodeName(folder.path()).constData(), serverUid, serverGid) != 0) {
            problem = QStringLiteral("cannot hand the temporary folder to the postgres user");
            return false;
        }
    }
    // A random 64-bit number written in base 36 (for example, 35 becomes "z") serves as kUser's
    // password for TCP logins.
    const QString password = QString::number(QRandomGenerator::system()->generate64(), 36);
    const QString passwordFile = folder.filePath(QStringLiteral("initdb-password"));
    {
        QFile file(passwordFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(password.toUtf8() + '\n') < 0) {
            problem = QStringLiteral("cannot write the password file");
            return false;
        }
        file.close();
        if (asRoot && ::chown(QFile::encodeName(passwordFile).constData(), serverUid, serverGid) != 0) {
            problem = QStringLiteral("cannot hand the password file to the postgres user");
            return false;
        }
    }
    QProcess initdb;
    runAsServerUser(initdb);
    initdb.setProcessChannelMode(QProcess::MergedChannels);
    initdb.start(binary(QStringLiteral("initdb")),
                 {QStringLiteral("-D"), folder.filePath(QStringLiteral("data")), QStringLiteral("-U"),
                  QLatin1String(kUser), QStringLiteral("--auth-local=trust"),
                  QStringLiteral("--auth-host=scram-sha-256"), QStringLiteral("--pwfile=") + passwordFile,
                  QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C"),
                  QStringLiteral("--no-sync")});
    // Gives initdb two minutes. Only the last 800 characters of its merged output go into problem.
    if (!initdb.waitForFinished(120000) || initdb.exitStatus() != QProcess::NormalExit || initdb.exitCode() != 0) {
        problem = QStringLiteral("initdb failed: %1").arg(QString::fromLocal8Bit(initdb.readAll()).right(800));
        return false;
    }
    // initdb has stored the password, so the clear-text file goes; the pgpass file below holds it
    // for clients.
    QFile::remove(passwordFile);
    {
        QFile pgpass(passFile());
        if (!pgpass.open(QIODevice::WriteOnly)) {
            problem = QStringLiteral("cannot write the pgpass file");
            return false;
        }
        pgpass.write(QStringLiteral("*:*:*:%1:%2\n").arg(QLatin1String(kUser), password).toUtf8());
        pgpass.close();
        QFile::setPermissions(passFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // Each attempt takes a new port, because a port from freePort may be taken again before
    // postgres binds it. start leaves process null on failure, which ends or continues the loop.
    for (int attempt = 0; attempt < 3 && !process; ++attempt) {
        tcpPort = freePort();
        start();
    }
    if (!process)
        return false;
    // The server already runs here, so if creating the database fails, initialise returns false
    // while running() is true.
    return createDatabase(QLatin1String(kDatabase));
}

bool PostgresServer::start()
{
    if (process)
        return true;
    auto server = std::make_unique<QProcess>();
    runAsServerUser(*server);
    server->setStandardOutputFile(QProcess::nullDevice());
    server->setStandardErrorFile(folder.filePath(QStringLiteral("server.log")), QIODevice::Append);
    // -k puts the Unix socket in the temporary folder. fsync and full_page_writes off, with small
    // shared_buffers, trade durability for speed in a throwaway cluster.
    server->start(binary(QStringLiteral("postgres")),
                  {QStringLiteral("-D"), folder.filePath(QStringLiteral("data")), QStringLiteral("-k"), folder.path(),
                   QStringLiteral("-p"), QString::number(tcpPort), QStringLiteral("-c"),
                   QStringLiteral("listen_addresses=127.0.0.1"), QStringLiteral("-c"), QStringLiteral("fsync=off"),
                   QStringLiteral("-c"), QStringLiteral("full_page_writes=off"), QStringLiteral("-c"),
                   QStringLiteral("shared_buffers=32MB"), QStringLiteral("-c"), QStringLiteral("max_connections=40"),
                   QStringLiteral("-c"), QStringLiteral("dynamic_shared_memory_type=mmap")});
    if (!server->waitForStarted(10000)) {
        problem = QStringLiteral("postgres did not start: %1").arg(server->errorString());
        return false;
    }
    // postmaster.pid's eighth line says "ready" once connections are accepted.
    const QString pidFile = folder.filePath(QStringLiteral("data/postmaster.pid"));
    // qWaitFor keeps processing events while polling. The lambda also returns true when the server
    // has exited, so a crashed server ends the wait at once rather than after kStartMs, and the
    // check below tells the two cases apart.
    const bool ready = QTest::qWaitFor(
        [&] {
            if (server->state() != QProcess::Running)
                return true;
            QFile file(pidFile);
            if (!file.open(QIODevice::ReadOnly))
                return false;
            const QList<QByteArray> lines = file.readAll().split('\n');
            return lines.size() > 7 && lines[7].trimmed() == "ready";
        },
        kStartMs);
    if (!ready || server->state() != QProcess::Running) {
        QFile log(folder.filePath(QStringLiteral("server.log")));
        log.open(QIODevice::ReadOnly);
        problem =
            QStringLiteral("postgres did not become ready: %1").arg(QString::fromLocal8Bit(log.readAll().right(800)));
        // A server that runs but never became ready is killed outright, so no stray postgres keeps
        // the port or data folder.
        if (server->state() == QProcess::Running) {
            ::kill(static_cast<pid_t>(server->processId()), SIGKILL);
            server->waitForFinished(10000);
        }
        return false;
    }
    process = std::move(server);
    return true;
}

bool PostgresServer::stop()
{
    if (!process)
        return true;
    const auto pid = static_cast<pid_t>(process->processId());
    if (pid > 0)
        ::kill(pid, SIGINT); // fast shutdown: ends the sessions, writes a checkpoint
    if (!process->waitForFinished(30000)) {
        ::kill(pid, SIGKILL);
        process->waitForFinished(10000);
    }
    process.reset();
    return true;
}

bool PostgresServer::psql(const QString &statement, QString *output, const QString &database)
{
    QProcess client;
    client.setProcessChannelMode(QProcess::SeparateChannels);
    // -h with a folder path makes psql use the Unix socket there, where logins are trusted, so no
    // password is asked. -X skips psqlrc, -A -t -q leave only unaligned row values, and
    // ON_ERROR_STOP makes an SQL error give a non-zero exit code.
    client.start(binary(QStringLiteral("psql")),
                 {QStringLiteral("-h"), folder.path(), QStringLiteral("-p"), QString::number(tcpPort),
                  QStringLiteral("-U"), QLatin1String(kUser), QStringLiteral("-d"),
                  database.isEmpty() ? QString::fromLatin1(kDatabase) : database, QStringLiteral("-XAtq"),
                  QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-c"), statement});
    if (!client.waitForFinished(60000) || client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0) {
        problem = QStringLiteral("psql failed: %1").arg(QString::fromLocal8Bit(client.readAllStandardError()));
        return false;
    }
    if (output)
        *output = QString::fromLocal8Bit(client.readAllStandardOutput()).trimmed();
    return true;
}

bool PostgresServer::createDatabase(const QString &name)
{
    // The name is the test's own; quoted all the same.
    QString quoted = name;
    // Doubling each double quote keeps the name one identifier: a"b becomes "a""b".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    // Runs in the postgres database, which initdb creates, because the target does not exist yet;
    // kDatabase itself is made this way.
    return psql(QStringLiteral("CREATE DATABASE \"%1\"").arg(quoted), nullptr, QStringLiteral("postgres"));
}

} // namespace qmtest
