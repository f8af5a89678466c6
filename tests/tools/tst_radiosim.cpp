// The simulated fleet behaves like radios: sessions, settings, drift and faults.
#include <TestServers.h>
#include <Velkor/HttpTransport.h>
#include <Velkor/Velkor.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

using namespace Velkor;

// Tests the radio simulator through the same client the program uses and through its control
// commands. initTestCase starts one fleet of three loopback radios, and every test shares it.
// Radio 0 has three stations on band 2450, channel 1. Radio 1 takes faults and session checks, and
// radio 2 has a one-second session timeout. Qt runs the slots in declaration order. So a test that
// counts sessions expires the earlier ones first, and each fault test clears its faults before it
// ends.
Q_DECLARE_METATYPE(Velkor::ErrorKind)

namespace {

// Sends one JSON-RPC call built from session, object, method and arguments, and returns the whole
// answer. A transport failure yields a null json, so the checks that follow it fail instead of
// throwing.
json call(const Velkor::Velkor &client, const std::string &session, const std::string &object,
          const std::string &method, const json &arguments)
{
    const auto answer =
        client.sendRequest(Velkor::Velkor::requestBuilder(json::array({session, object, method, arguments})));
    return answer.value_or(json());
}

} // namespace

// Each private slot is one test case, and the fleet member lives for the whole run.
class RadioSimTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void loginAnswersLikeUbus();
    void unknownCallsAndCommands();
    void uciStoresValuesAsGiven();
    void idleSessionsExpire();
    void sessionObjectChecksAndDestroys();
    void batchesAnswerLikeTheWebServer();
    void radioWithoutBatchesRefusesThem();
    void bandSwitchWaitsForDelayAndValidates();
    void signalsDrift();
    void faults_data();
    void faults();
    void slowAnswerTakesItsTime();
    void longCommandGivesStatus7();
    void unreachableComesBack();
    void sampleFleetFile();
    void demoFleetFileNamesBandsAndStations();
    void addressesStayOnLoopback();
    void programRunsAndTakesCommands();

private:
    // Created once in initTestCase and shared by all tests, so state left on a radio carries into
    // later slots.
    std::unique_ptr<radiosim::Fleet> fleet;
};

void RadioSimTest::initTestCase()
{
    // The lambda edits the three configs before the radios start. The three stations are what
    // signalsDrift counts, channel 1 is what bandSwitchWaitsForDelayAndValidates expects before
    // its switch, and the one-second timeout is what idleSessionsExpire waits out.
    fleet = qmtest::startFleet("127.0.62.1", 3, [](std::vector<radiosim::RadioConfig> &radios) {
        radios[0].stations = {{"", -60, -95}, {"", -65, -95}, {"", -70, -95}};
        radios[0].band = "2450";
        radios[0].channel = 1;
        radios[2].sessionTimeoutS = 1;
    });
    QVERIFY(fleet);
}

void RadioSimTest::loginAnswersLikeUbus()
{
    Velkor::Velkor client(fleet->host(0), true);
    const char *null = "00000000000000000000000000000000";
    const json ok = call(client, null, "session", "login", {{"username", "admin"}, {"password", "admin"}});
    // Status 0 with a data object: a 32-hex-digit session id, a timeout of 300, expiry, ACLs and
    // the user name.
    QCOMPARE(ok["result"][0].get<int>(), 0);
    const json &data = ok["result"][1];
    QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(QString::fromStdString(data["ubus_rpc_session"])).hasMatch());
    QCOMPARE(data["timeout"].get<int>(), 300);
    QVERIFY(data.contains("expires") && data.contains("acls"));
    QCOMPARE(data["data"]["username"].get<std::string>(), std::string("admin"));

    // A wrong password answers with status 6 only. A login without a password answers with status
    // 2.
    QCOMPARE(call(client, null, "session", "login", {{"username", "admin"}, {"password", "x"}}),
             json::parse(R"({"jsonrpc":"2.0","id":1,"result":[6]})"));
    QCOMPARE(call(client, null, "session", "login", {{"username", "admin"}})["result"], json::array({2}));
}

void RadioSimTest::unknownCallsAndCommands()
{
    Velkor::Velkor client(fleet->host(0), true);
    QVERIFY(client.authenticate("admin", "admin").has_value());
    const std::string token(*client.getToken());
    // Unknown object and unknown method are told apart: -32000 versus -32601.
    QCOMPARE(call(client, token, "nosuch", "x", json::object())["error"]["code"].get<int>(), -32000);
    QCOMPARE(call(client, token, "system", "nosuch", json::object())["error"]["code"].get<int>(), -32601);
    // The rm command is refused with ubus status 4, while the iw command below runs and answers
    // code 0.
    QCOMPARE(call(client, token, "file", "exec", {{"command", "rm"}, {"params", {"-rf", "/"}}})["result"],
             json::array({4}));
    const json setOk =
        call(client, token, "file", "exec", {{"command", "iw"}, {"params", {"phy0", "set", "distance", "5"}}});
    QCOMPARE(setOk["result"], json::parse(R"([0,{"code":0}])")); // no "stdout" for empty output
    // A token the radio never issued is refused with -32002 before the object is looked up.
    QCOMPARE(call(client, "0123", "system", "board", json::object())["error"],
             json::parse(R"({"code":-32002,"message":"Access denied"})"));
}

void RadioSimTest::batchesAnswerLikeTheWebServer()
{
    radiosim::RadioModel &radio = fleet->radio(1);
    Velkor::Velkor client(fleet->host(1), true);
    QVERIFY(client.authenticate("admin", "admin").has_value());
    const std::string token(*client.getToken());
    // Builds a batch element with its own id, so each answer can be matched to its call. The ids
    // mix numbers and a string.
    const auto element = [&](json id, const std::string &object, const std::string &method, const json &arguments) {
        json call = Velkor::Velkor::requestBuilder(json::array({token, object, method, arguments}));
        call["id"] = std::move(id);
        return call;
    };
    // The calls run in order: the read sees the set made just before it in the same batch.
    const json batch = json::array({
        element(7, "file", "exec", {{"command", "iw"}, {"params", {"phy0", "set", "distance", "4242"}}}),
        element("b", "file", "exec", {{"command", "uci"}, {"params", {"get", "wireless.radio0.distance"}}}),
        element(3, "nosuch", "x", json::object()),
        42,
        element(5, "session", "access", {{"object", "session"}, {"function", "access"}}),
    });
    const int before = radio.requestCount();
    const auto answer = client.sendRequest(batch);
    QVERIFY(answer.has_value());
    // The whole batch counts as one request on the radio, not five.
    QCOMPARE(radio.requestCount(), before + 1);
    // Answers keep batch order. The bare 42 is not a call, so it gets Invalid Request with a null
    // id.
    QCOMPARE(*answer, json::parse(R"([
        {"jsonrpc":"2.0","id":7,"result":[0,{"code":0}]},
        {"jsonrpc":"2.0","id":"b","result":[0,{"code":0,"stdout":"4242\n"}]},
        {"jsonrpc":"2.0","id":3,"error":{"code":-32000,"message":"Object not found"}},
        {"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}},
        {"jsonrpc":"2.0","id":5,"result":[0,{"access":true}]}])"));

    // An empty batch is one error, not an array; an expired session fails each call in its place.
    QCOMPARE(client.sendRequest(json::array()).value_or(json()),
             json::parse(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})"));
    // Drops every session on radio 1, so the token used above is no longer valid.
    radio.expireSessions();
    const auto expired = client.sendRequest(
        json::array({element(1, "system", "board", json::object()), element(2, "system", "board", json::object())}));
    QCOMPARE(expired.value_or(json()).size(), 2u);
    for (const json &one : *expired)
        QCOMPARE(one["error"]["code"].get<int>(), -32002);
}

void RadioSimTest::radioWithoutBatchesRefusesThem()
{
    const std::string address = fleet->host(1);
    // The no-batch fault makes radio 1 answer any array with one Parse error. Single calls still
    // work.
    QCOMPARE(fleet->command("fault " + address + " no-batch"), std::string("ok\n"));
    Velkor::Velkor client(address, true);
    QVERIFY(client.authenticate("admin", "admin").has_value());
    const json board = Velkor::Velkor::requestBuilder(
        json::array({std::string(*client.getToken()), "system", "board", json::object()}));
    QCOMPARE(client.sendRequest(json::array({board})).value_or(json()),
             json::parse(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"));
    QVERIFY(client.getFirmware().has_value()); // single calls as ever
    fleet->command("clear " + address);

    // The same fault can be set per radio in a fleet file, and a radio that leaves it out defaults
    // to batches on.
    const auto fromFile = radiosim::loadFleet(R"({"radios":[{"faults":{"noBatch":true}}, {}]})", {});
    QVERIFY(fromFile.has_value());
    QVERIFY(fromFile->at(0).faults.noBatch);
    QVERIFY(!fromFile->at(1).faults.noBatch);
}

void RadioSimTest::idleSessionsExpire()
{
    Velkor::Velkor client(fleet->host(2), true);
    QVERIFY(client.authenticate("admin", "admin").has_value());
    QVERIFY(client.getFirmware().has_value());
    // Idleness is what is under test: every call would renew the session, so wait without one.
    QTest::qWait(2100);
    QCOMPARE(fleet->radio(2).liveSessions(), 0); // counted as the radio would: expired ones are gone
    // The client reports the radio's Access denied as a Parse-kind error that carries code -32002.
    QCOMPARE(client.getFirmware().error(), (Error{ErrorKind::Parse, -32002, "Access denied"}));
}

void RadioSimTest::sessionObjectChecksAndDestroys()
{
    radiosim::RadioModel &radio = fleet->radio(1);
    // Earlier tests left sessions on radio 1, and the counts below start from none.
    radio.expireSessions();
    const int loginsBefore = radio.loginCount();
    Velkor::Velkor first(fleet->host(1), true), second(fleet->host(1), true);
    QVERIFY(first.authenticate("admin", "admin").has_value());
    QVERIFY(second.authenticate("admin", "admin").has_value());
    QCOMPARE(radio.liveSessions(), 2);
    QCOMPARE(radio.loginCount(), loginsBefore + 2);
    const std::string token(*first.getToken());
    const auto access = [&](const char *object, const char *function) {
        return call(first, token, "session", "access", {{"scope", "ubus"}, {"object", object}, {"function", function}});
    };
    // An access check answers per object and function, and a check with no arguments lists the
    // ubus scope.
    QCOMPARE(access("iwinfo", "assoclist")["result"], json::parse(R"([0,{"access":true}])"));
    QVERIFY(call(first, token, "session", "access", json::object())["result"][1].contains("ubus"));
    QCOMPARE(call(first, "0123", "session", "access", json::object())["error"]["code"].get<int>(), -32002);

    // Access rules without "destroy", as on many radios.
    fleet->command("fault " + fleet->host(1) + " refuse-destroy");
    QCOMPARE(access("session", "destroy")["result"], json::parse(R"([0,{"access":false}])"));
    QCOMPARE(call(first, token, "session", "destroy", json::object())["error"],
             json::parse(R"({"code":-32002,"message":"Access denied"})"));
    QCOMPARE(radio.liveSessions(), 2);
    fleet->command("clear " + fleet->host(1));

    // A session destroys only itself: the web server passes the caller's own.
    QCOMPARE(call(first, token, "session", "destroy", {{"ubus_rpc_session", std::string(*second.getToken())}})["result"],
             json::array({0}));
    QCOMPARE(radio.liveSessions(), 1);
    QCOMPARE(first.getFirmware().error().code, -32002);
    QVERIFY(second.getFirmware().has_value());
    const QString status = QString::fromStdString(fleet->command("status"));
    // The status line for radio 1 must show it up with exactly one session. The other counters
    // only have to be numbers.
    const QRegularExpression line(QRegularExpression::escape(QString::fromStdString(fleet->host(1))) +
                                  " up requests=\\d+ sessions=1 logins=\\d+ handshakes=\\d+ resumed=\\d+\n");
    QVERIFY2(status.contains(line), qPrintable(status));
}

void RadioSimTest::uciStoresValuesAsGiven()
{
    Velkor::Velkor client(fleet->host(0), true);
    QVERIFY(client.authenticate("admin", "admin").has_value());
    const std::string token(*client.getToken());
    const auto uci = [&](const std::vector<std::string> &params) {
        return call(client, token, "file", "exec", {{"command", "uci"}, {"params", params}})["result"];
    };
    // Commands run without a shell, so shell quotes are stored with the value.
    QCOMPARE(uci({"set", "socat.http.transport='udp'"}), json::parse(R"([0,{"code":0}])"));
    QCOMPARE(uci({"get", "socat.http.transport"}), json::parse(R"([0,{"code":0,"stdout":"'udp'\n"}])"));
    uci({"set", "socat.http.transport=tcp"});
    QCOMPARE(uci({"get", "socat.http.transport"})[1]["stdout"], json("tcp\n"));
}

void RadioSimTest::bandSwitchWaitsForDelayAndValidates()
{
    Velkor::Velkor client(fleet->host(0), true);
    QVERIFY(client.authenticate("admin", "admin").has_value());
    // Channel 99 does not exist, so the radio keeps its settings but the call still succeeds.
    QVERIFY(client.setFrequency("2450", "99", "20").has_value()); // no such channel: ignored by the radio
    QVERIFY(client.setFrequency("2450", "11", "40").has_value());
    // The new channel only shows after the switch delay. Until then the radio still reports
    // channel 1.
    QCOMPARE(client.getFrequency()->channel, 1); // not before the switch delay
    // Polls until the client reads channel 11 at 2462 MHz and width 40, for up to 5 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(client.getFrequency().value_or(Frequency{}), (Frequency{"2450", 11, 2462, 40}), 5000);
    // The simulator's own model of radio 0 must agree with what the client read.
    QTRY_COMPARE_WITH_TIMEOUT(fleet->radio(0).channel(), 11, 1000);
}

void RadioSimTest::signalsDrift()
{
    Velkor::Velkor client(fleet->host(0), true);
    QVERIFY(client.authenticate("admin", "admin").has_value());
    const auto first = *client.getAssociations();
    QCOMPARE(first.size(), 3u);
    // Polls for up to 15 s until a read of the stations differs from the first one, showing that
    // the levels drift over time.
    QTRY_VERIFY_WITH_TIMEOUT(client.getAssociations().value_or(first) != first, 15000);
}

void RadioSimTest::faults_data()
{
    // Each row gives the fault command text, the error kind the client must report, and a part of
    // its message.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<ErrorKind>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("html 500") << "html500" << ErrorKind::Parse << "parse error";
    QTest::newRow("invalid json") << "invalid-json" << ErrorKind::Parse << "parse error";
    QTest::newRow("empty body") << "empty-body" << ErrorKind::Parse << "parse error";
    QTest::newRow("dropped connection") << "drop" << ErrorKind::Network << "Failed to send request: PARTIAL_FILE";
    QTest::newRow("ubus status") << "ubus-status 4" << ErrorKind::Ubus << "UBUS status not OK";
    QTest::newRow("unreachable") << "unreachable" << ErrorKind::Network << "Failed to send request: COULDNT_CONNECT";
}

void RadioSimTest::faults()
{
    QFETCH(QString, fault);
    QFETCH(ErrorKind, kind);
    QFETCH(QString, message);
    Velkor::Velkor client(fleet->host(1), true);
    QVERIFY(client.authenticate("admin", "admin").has_value());
    // The fault applies to radio 1 only, and the control interface answers "ok" when it takes the
    // command.
    QCOMPARE(QString::fromStdString(fleet->command("fault " + fleet->host(1) + " " + fault.toStdString())), "ok\n");
    const auto result = client.getFirmware();
    // Cleared before any check, because a failing QVERIFY returns at once and would leave the
    // fault on for later tests.
    fleet->command("clear all");
    QVERIFY(!result);
    QCOMPARE(result.error().kind, kind);
    QVERIFY2(QString::fromStdString(result.error().message).contains(message), result.error().message.c_str());
    QVERIFY(client.getFirmware().has_value()); // the radio is healthy again
}

void RadioSimTest::slowAnswerTakesItsTime()
{
    Velkor::Velkor client(fleet->host(1), true);
    QVERIFY(client.authenticate("admin", "admin").has_value());
    fleet->command("fault " + fleet->host(1) + " slow 1200");
    QElapsedTimer timer;
    timer.start();
    QVERIFY(client.getFirmware().has_value());
    // The delay is 1200 ms, so the call can take no less than that.
    QVERIFY(timer.elapsed() >= 1200);
    fleet->command("clear all");
}

void RadioSimTest::longCommandGivesStatus7()
{
    Velkor::Velkor client(fleet->host(1), true);
    QVERIFY(client.authenticate("admin", "admin").has_value());
    // getWirelessInfo runs a command and gets ubus status 7 under this fault. getFirmware is a
    // plain ubus call and is not slowed.
    fleet->command("fault all command-runtime 3500");
    QCOMPARE(client.getWirelessInfo().error(), (Error{ErrorKind::Ubus, 7, "UBUS status not OK"}));
    QVERIFY(client.getFirmware().has_value()); // plain ubus calls are not commands
    fleet->command("clear all");
}

void RadioSimTest::unreachableComesBack()
{
    Velkor::Velkor client(fleet->host(1), true);
    fleet->command("fault " + fleet->host(1) + " unreachable");
    QCOMPARE(client.authenticate("admin", "admin").error().kind, ErrorKind::Network);
    fleet->command("clear " + fleet->host(1));
    QVERIFY(client.authenticate("admin", "admin").has_value());
    // Restarts the listeners only. The session made just before still works afterwards.
    QVERIFY(fleet->restart().has_value());
    QVERIFY(client.getFirmware().has_value()); // sessions survive a restart of the listeners
}

void RadioSimTest::sampleFleetFile()
{
    // The path to the sample fleet file is given to the build as a macro.
    QFile file(RADIOSIM_SAMPLE_FLEET);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const auto radios = radiosim::loadFleet(file.readAll().toStdString(), radiosim::FleetOptions{});
    QVERIFY(radios.has_value());
    QCOMPARE(radios->size(), 6u);
    QCOMPARE(radios->at(0).address, std::string("127.0.50.1"));
    QCOMPARE(radios->at(0).stations.size(), 3u);
    QCOMPARE(radios->at(1).band, std::string("5800"));
    QVERIFY(radios->at(4).faults.slowMs > 0);
    QVERIFY(radios->at(5).faults.unreachable);
    // A radio address outside loopback makes the whole fleet fail to load.
    QVERIFY(!radiosim::loadFleet("{\"radios\":[{\"address\":\"192.0.2.1\"}]}", {}).has_value());
}

void RadioSimTest::demoFleetFileNamesBandsAndStations()
{
    QFile file(RADIOSIM_DEMO_FLEET);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const auto radios = radiosim::loadFleet(file.readAll().toStdString(), radiosim::FleetOptions{});
    QVERIFY2(radios.has_value(), radios ? "" : radios.error().c_str());
    QCOMPARE(radios->size(), 12u);
    // Radio 2 offers only the bands it lists, under the fleet's model names.
    const auto &second = radios->at(1);
    QCOMPARE(second.bands.size(), 2u);
    QCOMPARE(second.bands.at(1).model, std::string("QM-5800-2K"));
    QCOMPARE(second.bands.at(1).channels.front().number, 149);
    QCOMPARE(second.bands.at(1).channels.front().mhz, 5745);
    QCOMPARE(second.bands.at(1).channels.at(1).number, 153);
    QCOMPARE(second.band, std::string("QM-5800-2K"));
    QCOMPARE(radios->at(0).bands.size(), 3u);
    // A station list sets each station's levels.
    QCOMPARE(radios->at(2).stations.size(), 1u);
    QCOMPARE(radios->at(2).stations.front().signal, -84);
    QCOMPARE(radios->at(2).stations.front().noise, -92);
    // Its stations have carried more than 32 bits of bytes.
    QVERIFY(radios->at(0).counterStart > (std::int64_t(1) << 32));
}

void RadioSimTest::addressesStayOnLoopback()
{
    QCOMPARE(QString::fromStdString(*radiosim::addressAfter("127.0.50.254", 3)), "127.0.51.1");
    QVERIFY(!radiosim::addressAfter("10.0.0.1", 0));
    QVERIFY(!radiosim::addressAfter("127.255.255.254", 1));
    QVERIFY(!radiosim::addressAfter("127.0.0", 0));
}

void RadioSimTest::programRunsAndTakesCommands()
{
    // A port for the control HTTP interface. The radios themselves bind with port 0, and the ready
    // line reports where they are.
    const int controlPort = qmtest::closedPort();
    QProcess sim;
    sim.setProgram(RADIOSIM_PATH);
    sim.setArguments({"--count", "2", "--first-address", "127.0.63.1", "--port", "0", "--control-port",
                      QString::number(controlPort)});
    sim.start();
    QVERIFY(sim.waitForStarted());
    // The program prints one ready line on stdout once its radios are listening, listing each
    // address with its bound port.
    QTRY_VERIFY_WITH_TIMEOUT(sim.canReadLine(), 10000);
    const QString ready = QString::fromUtf8(sim.readLine()).trimmed();
    const auto match = QRegularExpression(R"(^ready 2 radios: (127\.0\.63\.1:\d+) (127\.0\.63\.2:\d+)$)").match(ready);
    QVERIFY2(match.hasMatch(), qPrintable(ready));

    Velkor::Velkor first(match.captured(1).toStdString(), true);
    QVERIFY(first.authenticate("admin", "admin").has_value());

    // Control commands go in on stdin, one per line, and each answer comes back on stdout.
    sim.write(("fault " + match.captured(2) + " unreachable\n").toUtf8());
    QTRY_VERIFY_WITH_TIMEOUT(sim.canReadLine(), 5000);
    QCOMPARE(sim.readLine(), QByteArray("ok\n"));
    Velkor::Velkor second(match.captured(2).toStdString(), true);
    QCOMPARE(second.authenticate("admin", "admin").error().kind, ErrorKind::Network);

    // The same commands work over HTTP on the control port. The status there shows the fault just
    // set through stdin.
    const auto status =
        Velkor::Http::post("http://127.0.0.1:" + std::to_string(controlPort) + "/command?line=status", "");
    QVERIFY(status.has_value());
    QVERIFY2(QString::fromStdString(*status).contains(match.captured(2) + " unreachable"), status->c_str());

    // terminate() asks the program to stop, and it must end normally with exit code 0.
    sim.terminate();
    QVERIFY(sim.waitForFinished(10000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);

    QProcess bad;
    // A non-loopback first address makes the program exit with code 1 and say so on stderr.
    bad.start(RADIOSIM_PATH, {"--first-address", "192.0.2.1"});
    QVERIFY(bad.waitForFinished(10000));
    QCOMPARE(bad.exitCode(), 1);
    QVERIFY(bad.readAllStandardError().contains("only loopback"));
}

QTEST_GUILESS_MAIN(RadioSimTest)
#include "tst_radiosim.moc"
