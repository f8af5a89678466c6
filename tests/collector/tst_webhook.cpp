// Alert transitions reach an HTTPS endpoint on loopback that trusts only the test's own
// CA: retried until taken, de-duplicable by their ids, bounded while the endpoint is
// silent, and with no token of the address in a body or a log line.
#include <WebhookSender.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QtTest>

#include <TemporaryProfile.h>
#include <TestServers.h>
#include <TlsAuthority.h>

#include <httplib.h>

#include <mutex>
#include <thread>

using namespace VelkorGUI;

namespace {

// An HTTPS endpoint on 127.0.0.1 with a certificate of the test's own CA. Answers 503
// to the first `failFirst` requests, then 200, and keeps every body it got.
class Receiver {
public:
    // Builds the certificate authority first; if that fails it returns early, leaving `server`
    // null and `port` at -1, which the test's `port > 0` check turns into a failure instead of a
    // crash.
    explicit Receiver(int failFirst) : failFirst(failFirst)
    {
        auto made = accountsim::TlsAuthority::generate("127.0.0.1");
        if (!made)
            return;
        authority = std::move(*made);
        server = std::make_unique<httplib::SSLServer>(authority->serverCertificate(), authority->serverKey());
        // The handler runs on the server's own thread, so every access to `bodies` holds `mutex`,
        // and `received()` does the same on the test thread.
        server->Post("/hook", [this](const httplib::Request &request, httplib::Response &response) {
            std::lock_guard lock(mutex);
            bodies.push_back(QByteArray::fromStdString(request.body));
            // The count already includes this request, so with `failFirst` = 2 the first and
            // second requests get 503 and the third and later ones get 200.
            response.status = static_cast<int>(bodies.size()) <= this->failFirst ? 503 : 200;
            response.set_content("{}", "application/json");
        });
        // The port is bound before the listening thread starts, so `port` is known as soon as the
        // constructor returns.
        port = server->bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server->listen_after_bind(); });
        // Spins until the server is running, so a send made right after construction never reaches
        // a port that is not yet listening.
        while (!server->is_running())
            std::this_thread::yield();
    }
    // The server must be stopped before the join, because `listen_after_bind` returns only once it
    // stops. When construction failed there is neither a server nor a joinable thread.
    ~Receiver()
    {
        if (server)
            server->stop();
        if (thread.joinable())
            thread.join();
    }
    // Dereferences `authority`, so it may only be called after a construction that succeeded, as
    // the test checks through `port` first.
    QList<QSslCertificate> ca() const
    {
        return QSslCertificate::fromData(QByteArray::fromStdString(authority->caPem()));
    }
    // Returns a copy taken under the lock, so the caller can iterate it while the server thread
    // keeps appending.
    QList<QByteArray> received()
    {
        std::lock_guard lock(mutex);
        return bodies;
    }

    int port = -1;

private:
    int failFirst;
    std::unique_ptr<accountsim::TlsAuthority> authority;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    std::mutex mutex;
    QList<QByteArray> bodies;
};

// Every change shares the host, rule, value and start time, so changes built from it differ only
// in `kind` and the `at` time of the transition.
AlertChange change(AlertChangeKind kind, const QDateTime &at)
{
    const QDateTime since = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    return AlertChange{
        QStringLiteral("10.0.0.7"), AlertRule::WeakSignal, kind, QStringLiteral("7 dB"), since, at, QString()};
}

// Global because `qInstallMessageHandler` takes a plain function pointer with no room for state.
QStringList logLines;
void collectLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    logLines << message;
}

} // namespace

class WebhookTest : public QObject {
    Q_OBJECT

private slots:
    void problemAndRecoveryArriveOnceEachByTheirIds();
    void silentEndpointKeepsABoundedQueue();
};

void WebhookTest::problemAndRecoveryArriveOnceEachByTheirIds()
{
    // The first two requests are refused, so at least one transition is delivered only after a
    // retry.
    Receiver receiver(2);
    QVERIFY(receiver.port > 0);
    const QString token = QStringLiteral("s3cr3t-token");
    // The token is carried in the URL's query. The test later requires that it appear neither in
    // any body nor in any log line.
    const QUrl endpoint(QStringLiteral("https://127.0.0.1:%1/hook?token=%2").arg(receiver.port).arg(token));
    // The receiver's CA is passed to the sender so that the TLS handshake with the test's own
    // certificate succeeds.
    WebhookSender sender(endpoint, QStringLiteral("pi-1"), nullptr, receiver.ca());
    QSignalSpy delivered(&sender, &WebhookSender::delivered);
    logLines.clear();
    // Log output is captured only while the deliveries run; the previous handler is put back
    // before the assertions.
    const auto previous = qInstallMessageHandler(collectLog);
    const QDateTime opened = QDateTime::fromSecsSinceEpoch(1'800'000'300, Qt::UTC);
    sender.send(change(AlertChangeKind::Problem, opened), QStringLiteral("Mast \"north\" (10.0.0.7)"));
    sender.send(change(AlertChangeKind::Recovery, opened.addSecs(600)), QStringLiteral("Mast (10.0.0.7)"));
    QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 2, 30000);
    qInstallMessageHandler(previous);

    // Two refusals, each retried: four requests for two transitions.
    const QList<QByteArray> received = receiver.received();
    QCOMPARE(received.size(), 4);
    // Keyed by `delivery_id`: four bodies that collapse to two keys show that a retry reuses its
    // transition's id while the two transitions get different ids.
    QMap<QString, QJsonObject> unique;
    for (const QByteArray &body : received) {
        const QJsonObject object = QJsonDocument::fromJson(body).object();
        unique.insert(object.value(QStringLiteral("delivery_id")).toString(), object);
        QVERIFY(!body.contains(token.toUtf8()));
    }
    QCOMPARE(unique.size(), 2);
    // The test requires the first body to be a problem attempt and the last a recovery, so the
    // problem is always sent, and retried, ahead of the recovery.
    const QJsonObject problem = QJsonDocument::fromJson(received.first()).object();
    const QJsonObject recovery = QJsonDocument::fromJson(received.last()).object();
    QCOMPARE(problem.value(QStringLiteral("event")).toString(), QStringLiteral("PROBLEM"));
    QCOMPARE(recovery.value(QStringLiteral("event")).toString(), QStringLiteral("RECOVERY"));
    // One alert, one id, across its transitions.
    QCOMPARE(problem.value(QStringLiteral("alert_id")), recovery.value(QStringLiteral("alert_id")));
    QCOMPARE(problem.value(QStringLiteral("radio")).toObject().value(QStringLiteral("host")).toString(),
             QStringLiteral("10.0.0.7"));
    QCOMPARE(problem.value(QStringLiteral("radio")).toObject().value(QStringLiteral("name")).toString(),
             QStringLiteral("Mast \"north\" (10.0.0.7)"));
    QCOMPARE(problem.value(QStringLiteral("rule")).toString(), QStringLiteral("weak signal"));
    QCOMPARE(problem.value(QStringLiteral("value")).toString(), QStringLiteral("7 dB"));
    // The expected time is the `opened` value passed as `at`, 300 seconds after the shared start
    // time in `change`, not that start time itself.
    QCOMPARE(problem.value(QStringLiteral("time")).toString(), QStringLiteral("2027-01-15T08:05:00Z"));
    QCOMPARE(problem.value(QStringLiteral("collector")).toString(), QStringLiteral("pi-1"));
    QVERIFY(!logLines.isEmpty()); // the retries were said
    for (const QString &line : std::as_const(logLines))
        QVERIFY2(!line.contains(token), qPrintable(line));
}

void WebhookTest::silentEndpointKeepsABoundedQueue()
{
    // The listener's URL has its path swapped to `/hook` so that the sender posts to an endpoint
    // that does not answer.
    qmtest::SilentListener silent;
    const QUrl endpoint(QString::fromStdString(silent.url()).replace(QLatin1String("/ubus"), QLatin1String("/hook")));
    WebhookSender sender(endpoint, QStringLiteral("pi-1"));
    QElapsedTimer took;
    took.start();
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1'800'000'300, Qt::UTC);
    // Hands over 25 changes more than the limit, each one second apart, so none are identical.
    for (int i = 0; i < WebhookSender::kQueueLimit + 25; ++i)
        sender.send(change(AlertChangeKind::Problem, at.addSecs(i)), QStringLiteral("r"));
    // Handing over never waits on the endpoint.
    QVERIFY2(took.elapsed() < 2000, qPrintable(QString::number(took.elapsed())));
    // The queue stops at exactly `kQueueLimit`; which entries were dropped is not checked here.
    QCOMPARE(sender.queued(), WebhookSender::kQueueLimit);
}

int main(int argc, char **argv)
{
    // Runs the test under a throwaway profile with a `QCoreApplication`, since no widgets are
    // needed.
    return qmtest::runInTemporaryProfile<QCoreApplication, WebhookTest>(argc, argv);
}

#include "tst_webhook.moc"
