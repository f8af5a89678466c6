// The shared transport loop: outcomes under concurrency, radios that never answer,
// one connection per request, TLS session resumption, and exit with requests still in
// flight.
#include <SilentRadio.h>
#include <TestServers.h>
#include <TlsHttpServer.h>
#include <Velkor/HttpTransport.h>
#include <Velkor/Velkor.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <mutex>
#include <thread>

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

using Velkor::json;

Q_DECLARE_METATYPE(radiosim::Silence)

namespace {

const char *const kChildUrl = "QM_TRANSPORT_CHILD_URL";
const char *const kOk = R"({"jsonrpc":"2.0","id":1,"result":[0,{}]})";

// A radio whose TLS end can be configured and counted; `holdMs` delays every answer
// (released early when the fixture ends, so teardown does not wait for it).
class Radio {
public:
    explicit Radio(radiosim::TlsSettings settings = {}, int holdMs = 0)
        : holdMs(holdMs),
          server(
              radiosim::TlsIdentity::generate("radio"), [this](const std::string &) { return answer(); }, settings)
    {
        auto bound = server.start("127.0.0.1", 0);
        port = bound ? *bound : 0;
    }
    ~Radio()
    {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        release.notify_all();
        server.stop();
    }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(port) + "/ubus"; }
    radiosim::TlsCounters counters() const { return server.counters(); }
    int answered() const
    {
        std::lock_guard lock(mutex);
        return answers;
    }

private:
    radiosim::Reply answer()
    {
        std::unique_lock lock(mutex);
        ++answers;
        if (holdMs > 0)
            release.wait_for(lock, std::chrono::milliseconds(holdMs), [this] { return released; });
        return qmtest::jsonReply(kOk);
    }

    mutable std::mutex mutex;
    std::condition_variable release;
    bool released = false;
    int answers = 0;
    int holdMs;
    radiosim::TlsHttpServer server;
    int port = 0;
};

json anyRequest()
{
    return Velkor::Velkor::requestBuilder(json::array({"t", "system", "board", json::object()}));
}

// Child process: one fire-and-forget request, then an ordinary exit from main.
int sendAndExit(const char *url)
{
    QElapsedTimer timer;
    timer.start();
    Velkor::Velkor(url, false).sendRequestNoWait(anyRequest());
    std::cout << "queued after " << timer.elapsed() << " ms" << std::endl;
    return 0;
}

} // namespace

class TransportTest : public QObject {
    Q_OBJECT

private slots:
    void concurrentOutcomes();
    void slotsAreGivenBack_data();
    void slotsAreGivenBack();
    void hungRadiosDoNotStarveOthers_data();
    void hungRadiosDoNotStarveOthers();
    void fleetSilencesRadios_data();
    void fleetSilencesRadios();
    void oneConnectionPerRequest();
    void noDelayedAckStall();
    void resumption_data();
    void resumption();
    void forkedChildGetsAnOutcome_data();
    void forkedChildGetsAnOutcome();
    void exitWithRequestInFlight_data();
    void exitWithRequestInFlight();
};

// Many workers at once: fast radios answer while slow ones sit out their timeout, and
// unreachable ones fail at once. The loop must not serialise them behind each other.
void TransportTest::concurrentOutcomes()
{
    Radio fast;
    Radio slow({}, 6000);
    QVERIFY(fast.counters().connections == 0);
    const std::string unreachable = "https://127.0.0.1:" + std::to_string(qmtest::closedPort()) + "/ubus";

    enum Kind { Fast, Slow, Unreachable };
    struct Outcome {
        Kind kind;
        std::expected<json, Velkor::Error> result;
        qint64 elapsedMs = 0;
        int finishOrder = 0;
    };
    std::vector<Outcome> outcomes;
    for (int i = 0; i < 24; ++i)
        outcomes.push_back({Fast, {}, 0, 0});
    for (int i = 0; i < 4; ++i)
        outcomes.push_back({Slow, {}, 0, 0});
    for (int i = 0; i < 4; ++i)
        outcomes.push_back({Unreachable, {}, 0, 0});

    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (Outcome &outcome : outcomes) {
        const std::string url = outcome.kind == Fast ? fast.url() : outcome.kind == Slow ? slow.url() : unreachable;
        workers.emplace_back([&outcome, &finished, url] {
            Velkor::Velkor client(url, false);
            QElapsedTimer timer;
            timer.start();
            outcome.result = client.sendRequest(anyRequest());
            outcome.elapsedMs = timer.elapsed();
            outcome.finishOrder = ++finished;
        });
    }
    for (auto &worker : workers)
        worker.join();

    int lastFastOrUnreachable = 0;
    int firstSlow = int(outcomes.size()) + 1;
    for (const Outcome &outcome : outcomes) {
        switch (outcome.kind) {
        case Fast:
            QVERIFY2(outcome.result.has_value(), outcome.result.error().message.c_str());
            QCOMPARE(*outcome.result, json::parse(kOk));
            lastFastOrUnreachable = std::max(lastFastOrUnreachable, outcome.finishOrder);
            break;
        case Unreachable:
            QVERIFY(!outcome.result);
            QVERIFY2(outcome.result.error().message.starts_with("Failed to send request: COULDNT_CONNECT "),
                     outcome.result.error().message.c_str());
            lastFastOrUnreachable = std::max(lastFastOrUnreachable, outcome.finishOrder);
            break;
        case Slow:
            QVERIFY(!outcome.result);
            QCOMPARE(outcome.result.error().kind, Velkor::ErrorKind::Network);
            QVERIFY2(outcome.result.error().message.starts_with("Failed to send request: OPERATION_TIMEDOUT "),
                     outcome.result.error().message.c_str());
            // Never early; wide above because sanitizer builds on a shared machine lag.
            QVERIFY2(outcome.elapsedMs >= 4900 && outcome.elapsedMs < 15000, QByteArray::number(outcome.elapsedMs));
            firstSlow = std::min(firstSlow, outcome.finishOrder);
            break;
        }
    }
    QVERIFY2(lastFastOrUnreachable < firstSlow, "a fast or unreachable radio waited behind a slow one");
    QCOMPARE(fast.counters().connections, 24);
}

void TransportTest::slotsAreGivenBack_data()
{
    QTest::addColumn<bool>("refused");
    QTest::newRow("connections refused") << true;
    QTest::newRow("answers still outstanding") << false;
}

// The loop starts a few dozen handshakes at a time. A connection that failed, or one
// whose handshake is done and which only waits for its answer, must give its slot
// back, or later requests to a healthy radio would wait out their whole timeout.
void TransportTest::slotsAreGivenBack()
{
    QFETCH(bool, refused);
    const int many = 60; // more than the loop's handshakes at once
    Radio fast;
    Radio slow({}, 6000);
    if (refused) {
        const std::string unreachable = "https://127.0.0.1:" + std::to_string(qmtest::closedPort()) + "/ubus";
        std::vector<std::expected<json, Velkor::Error>> results(many);
        std::vector<std::thread> workers;
        for (auto &result : results)
            workers.emplace_back(
                [&result, unreachable] { result = Velkor::Velkor(unreachable, false).sendRequest(anyRequest()); });
        for (auto &worker : workers)
            worker.join();
        for (const auto &result : results)
            QVERIFY(!result && result.error().message.starts_with("Failed to send request: COULDNT_CONNECT "));
    } else {
        for (int i = 0; i < many; ++i)
            Velkor::Velkor(slow.url(), false).sendRequestNoWait(anyRequest());
        QTRY_COMPARE_WITH_TIMEOUT(slow.counters().connections, long(many), 15000);
    }
    const auto result = Velkor::Velkor(fast.url(), false).sendRequest(anyRequest());
    QVERIFY2(result.has_value(), result ? "" : result.error().message.c_str());
}

void TransportTest::hungRadiosDoNotStarveOthers_data()
{
    QTest::addColumn<radiosim::Silence>("silence");
    QTest::newRow("no answer to SYN") << radiosim::Silence::NoSynAnswer;
    QTest::newRow("TLS hello unanswered") << radiosim::Silence::TlsTarpit;
}

// Radios out of range behind a router, or hung, never complete a handshake. More of
// them than the loop lets handshake at once must not hold up the radios that answer
// until the hung ones time out.
void TransportTest::hungRadiosDoNotStarveOthers()
{
    QFETCH(radiosim::Silence, silence);
    Radio healthy;
    std::vector<std::unique_ptr<radiosim::SilentRadio>> hung;
    std::vector<std::string> hungUrls;
    for (int i = 0; i < 8; ++i) {
        hung.push_back(std::make_unique<radiosim::SilentRadio>(silence));
        const auto port = hung.back()->start("127.0.0.1", 0);
        QVERIFY2(port.has_value(), port ? "" : port.error().c_str());
        hungUrls.push_back("https://127.0.0.1:" + std::to_string(*port) + "/ubus");
    }
    const std::string body = anyRequest().dump();
    for (int i = 0; i < 64; ++i) // more than the loop's handshakes at once
        QVERIFY(Velkor::Http::postDetached(hungUrls[std::size_t(i) % hungUrls.size()], body));

    // Queued behind them, a request with a timeout shorter than any handshake slot
    // frees up says so.
    Velkor::Http::PostOptions impatient;
    impatient.timeoutMs = 100;
    const auto waited = Velkor::Http::post(healthy.url(), body, impatient);
    QVERIFY(!waited);
    QCOMPARE(waited.error().codeName, std::string("OPERATION_TIMEDOUT"));
    QCOMPARE(waited.error().message,
             std::string("Operation timed out after 100 milliseconds waiting for a connection slot"));

    std::vector<std::expected<json, Velkor::Error>> results(24);
    std::vector<std::thread> workers;
    for (auto &result : results)
        workers.emplace_back([&result, url = healthy.url()] {
            Velkor::Velkor client(url, false);
            for (int i = 0; i < 3 && (i == 0 || result); ++i)
                result = client.sendRequest(anyRequest());
        });
    Velkor::Velkor hungClient(hungUrls.front(), false);
    const auto hungResult = hungClient.sendRequest(anyRequest());
    for (auto &worker : workers)
        worker.join();
    for (const auto &result : results)
        QVERIFY2(result.has_value(), result ? "" : result.error().message.c_str());
    QCOMPARE(healthy.answered(), 3 * int(results.size()));
    QVERIFY(!hungResult);
    QVERIFY2(hungResult.error().message.starts_with("Failed to send request: OPERATION_TIMEDOUT "),
             hungResult.error().message.c_str());
}

void TransportTest::fleetSilencesRadios_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("black hole") << "black-hole";
    QTest::newRow("tarpit") << "tarpit";
}

// The simulator's switches for radios that never answer, at run time and back.
void TransportTest::fleetSilencesRadios()
{
    QFETCH(QString, fault);
    auto fleet = qmtest::startFleet("127.0.112.1", 1);
    QVERIFY(fleet);
    const std::string host = fleet->host(0);
    const std::string url = "https://" + host + "/ubus";
    const std::string body = anyRequest().dump();
    Velkor::Http::PostOptions brief;
    brief.timeoutMs = 300;
    QVERIFY(Velkor::Http::post(url, body).has_value());

    QCOMPARE(fleet->command("fault " + host + " " + fault.toStdString()), std::string("ok\n"));
    QVERIFY(fleet->command("status").find(host + " " + fault.toStdString()) != std::string::npos);
    const auto silent = Velkor::Http::post(url, body, brief);
    QVERIFY(!silent);
    QCOMPARE(silent.error().codeName, std::string("OPERATION_TIMEDOUT"));

    QCOMPARE(fleet->command("clear " + host), std::string("ok\n"));
    const auto answered = Velkor::Http::post(url, body);
    QVERIFY2(answered.has_value(), answered ? "" : answered.error().message.c_str());
}

// The loop keeps one multi handle for everything, whose connection cache would reuse
// a kept-alive connection; every request must still open its own.
void TransportTest::oneConnectionPerRequest()
{
    Radio radio; // keeps connections alive, as the radios do
    Velkor::Velkor client(radio.url(), false);
    for (int i = 0; i < 5; ++i)
        QVERIFY(client.sendRequest(anyRequest()).has_value());
    for (int i = 0; i < 3; ++i)
        client.sendRequestNoWait(anyRequest());
    QTRY_COMPARE_WITH_TIMEOUT(radio.answered(), 8, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(radio.counters().connections, 8, 5000);
}

// A radio keeps the connection open unless the request says "Connection: close", and
// sends an answer's body apart from its headers without TCP_NODELAY: a client that
// leaves the connection open waits for its own delayed ACK (~40 ms) on every answer.
void TransportTest::noDelayedAckStall()
{
    Radio radio; // keeps connections alive, as the radios do
    Velkor::Velkor client(radio.url(), false);
    qint64 fastestNs = std::numeric_limits<qint64>::max();
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer timer;
        timer.start();
        QVERIFY(client.sendRequest(anyRequest()).has_value());
        fastestNs = std::min(fastestNs, timer.nsecsElapsed());
    }
    QVERIFY2(fastestNs < 40'000'000, QByteArray::number(double(fastestNs) / 1e6) + " ms");
}

void TransportTest::resumption_data()
{
    QTest::addColumn<bool>("tls12Only");
    QTest::addColumn<bool>("offered");
    QTest::newRow("TLS 1.3, resumption offered") << false << true;
    QTest::newRow("TLS 1.2, resumption offered") << true << true;
    QTest::newRow("TLS 1.3, resumption refused") << false << false;
    QTest::newRow("TLS 1.2, resumption refused") << true << false;
}

// A radio's later connections resume its session where the radio offers it; a radio
// that refuses gets a full handshake every time, and nothing fails.
void TransportTest::resumption()
{
    QFETCH(bool, tls12Only);
    QFETCH(bool, offered);
    radiosim::TlsSettings settings;
    settings.tls12Only = tls12Only;
    settings.resumption = offered;
    Radio radio(settings);
    Radio other; // sessions are kept per radio: another radio's session is never offered here

    Velkor::Velkor client(radio.url(), false);
    Velkor::Velkor otherClient(other.url(), false);
    QVERIFY(otherClient.sendRequest(anyRequest()).has_value());
    for (int i = 0; i < 4; ++i)
        QVERIFY(client.sendRequest(anyRequest()).has_value());
    QCOMPARE(radio.counters().connections, 4);
    QCOMPARE(radio.counters().resumed, offered ? 3 : 0);
    QCOMPARE(other.counters().resumed, 0);
}

void TransportTest::forkedChildGetsAnOutcome_data()
{
    QTest::addColumn<bool>("inFlightAtFork");
    QTest::newRow("parent idle at the fork") << false;
    QTest::newRow("parent's request in flight at the fork") << true;
}

// A child forked after the parent's first request has no transport thread; its
// requests still end (here with the closed port's error), and the parent's go on.
void TransportTest::forkedChildGetsAnOutcome()
{
    QFETCH(bool, inFlightAtFork);
    const std::string body = anyRequest().dump();
    Radio radio;
    Radio slow({}, 1500);
    QVERIFY(Velkor::Http::post(radio.url(), body).has_value());
    std::expected<std::string, Velkor::Http::TransportError> parentResult;
    std::thread parentRequest;
    if (inFlightAtFork) {
        parentRequest = std::thread([&] { parentResult = Velkor::Http::post(slow.url(), body); });
        QTRY_COMPARE_WITH_TIMEOUT(slow.answered(), 1, 5000);
    }

    int report[2];
    QVERIFY(::pipe2(report, O_CLOEXEC) == 0);
    const std::string closed = "https://127.0.0.1:" + std::to_string(qmtest::closedPort()) + "/ubus";
    const pid_t child = ::fork();
    if (child == 0) {
        const auto result = Velkor::Http::post(closed, body);
        const std::string line = result ? std::string("answered") : result.error().codeName;
        [[maybe_unused]] const auto written = ::write(report[1], line.data(), line.size());
        ::_exit(0);
    }
    QVERIFY(child > 0);
    ::close(report[1]);
    // Bounded: the child's request has its timeout, and its wait a margin after that.
    pollfd readable{report[0], POLLIN, 0};
    std::string line(64, '\0');
    const bool reported = ::poll(&readable, 1, 5000 + Velkor::Http::kWaitMarginMs + 5000) > 0;
    line.resize(reported ? std::size_t(std::max<ssize_t>(0, ::read(report[0], line.data(), line.size()))) : 0);
    ::close(report[0]);
    if (!reported)
        ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    QVERIFY2(reported, "the forked child's request never ended");
    QCOMPARE(line, std::string("COULDNT_CONNECT"));

    if (inFlightAtFork) {
        parentRequest.join();
        QVERIFY(parentResult.has_value());
    }
}

void TransportTest::exitWithRequestInFlight_data()
{
    QTest::addColumn<int>("holdMs");
    QTest::newRow("answering radio") << 0;
    QTest::newRow("radio that never answers") << 60000;
}

// The caller returns at once; the process exits normally, having delivered the
// request to a radio that answers, and without hanging on one that does not.
void TransportTest::exitWithRequestInFlight()
{
    QFETCH(int, holdMs);
    Radio radio({}, holdMs);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kChildUrl, QString::fromStdString(radio.url()));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted());
    // In flight requests get their 5 s timeout at exit; wide for sanitizer builds.
    QVERIFY2(child.waitForFinished(20000), "process did not exit");
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    const QByteArray output = child.readAllStandardOutput();
    const QRegularExpressionMatch queued = QRegularExpression("queued after (\\d+) ms").match(output);
    QVERIFY2(queued.hasMatch(), output.constData());
    QVERIFY2(queued.captured(1).toInt() < 2500, output.constData());
    QCOMPARE(radio.answered(), 1);
}

int main(int argc, char **argv)
{
    if (const char *url = std::getenv(kChildUrl))
        return sendAndExit(url);
    QCoreApplication app(argc, argv);
    TransportTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_transport.moc"
