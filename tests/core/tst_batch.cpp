// A refresh as one JSON-RPC batch: what goes out, how each element's answer is read, the
// log-in when the session is gone, and the single calls for a radio without batches.
#include <RequestRecord.h>
#include <TestServers.h>
#include <Velkor/Velkor.h>

#include <QtTest>

using namespace Velkor;

// RefreshPlan is registered as a metatype so it can serve as a QTest data column in encoding_data.
Q_DECLARE_METATYPE(Velkor::RefreshPlan)

namespace {

// Log-in answer whose session string the encoding test expects in params[0] of every later call;
// the leading 0 in result is the ubus status that several decoding rows vary for other calls.
const char *const kLoginOk =
    R"({"jsonrpc":"2.0","id":1,"result":[0,{"ubus_rpc_session":"c0ffee00c0ffee00c0ffee00c0ffee00"}]})";

// All seven plan flags set; answered by goodAnswers this yields the eight lines of kAllGood, the
// MCS coming from the station list rather than from a call of its own.
RefreshPlan everything()
{
    return RefreshPlan{true, true, true, true, true, true, true};
}

// One line per part of a refresh's outcome: "name ok VALUE" or "name KIND CODE MESSAGE".
template <typename T> QString line(const char *name, const std::optional<Result<T>> &part, QString (*show)(const T &))
{
    // A part the plan left out is nullopt and gives an empty line, which describe drops, so
    // expected lists name only planned parts.
    if (!part)
        return QString();
    // The error kind is printed as its integer value, then code and message, e.g. a ubus status 2
    // answer for the stations reads "stations error 4 2 UBUS status not OK".
    if (!*part)
        return QStringLiteral("%1 error %2 %3 %4")
            .arg(name)
            .arg(static_cast<int>(part->error().kind))
            .arg(part->error().code)
            .arg(QString::fromStdString(part->error().message));
    return QStringLiteral("%1 ok %2").arg(name, show(**part));
}

QStringList describe(const RefreshResults &r)
{
    QStringList out;
    // The session line carries kind and code only, never the message, as in "session error 4 6"
    // for a refused check.
    if (r.session)
        out << (*r.session ? QStringLiteral("session ok")
                           : QStringLiteral("session error %1 %2")
                                 .arg(static_cast<int>(r.session->error().kind))
                                 .arg(r.session->error().code));
    // Power and frequency come from the interface report and the frequency's band from the board,
    // so one failing answer can change several of these lines.
    out << line<Firmware>("firmware", r.firmware, [](const Firmware &f) { return QString::fromStdString(f.model); })
        << line<WirelessInfo>("interface", r.wirelessInfo,
                              [](const WirelessInfo &w) { return QString::fromStdString(w.channel); })
        << line<std::vector<SupportedFrequencies>>(
               "bands", r.supportedFrequencies,
               [](const std::vector<SupportedFrequencies> &b) { return QString::number(b.size()); })
        << line<std::vector<Association>>("stations", r.associations,
                                          [](const std::vector<Association> &s) { return QString::number(s.size()); })
        << line<int>("mcs", r.mcs, [](const int &m) { return QString::number(m); })
        << line<int>("power", r.power, [](const int &p) { return QString::number(p); })
        << line<Frequency>("frequency", r.frequency, [](const Frequency &f) {
               // Band as text, then channel, MHz and width, e.g. "5800/149/5745/20" for the good
               // answers.
               return QStringLiteral("%1/%2/%3/%4")
                   .arg(QString::fromStdString(f.band))
                   .arg(f.channel)
                   .arg(f.frequency)
                   .arg(f.bandwidth);
           });
    // Drops the empty lines of unplanned parts so the comparison sees only what the refresh
    // reported.
    out.removeAll(QString());
    return out;
}

// The calls of a request body, "object method" or "exec COMMAND", in order; a batch in brackets.
QString callsOf(const std::string &body)
{
    const json request = json::parse(body);
    const auto one = [](const json &call) {
        // params hold session, object, method and arguments; for file exec the command string
        // replaces the method so the iw and cat calls stay apart.
        const json &p = call["params"];
        if (p[1] == "file" && p[2] == "exec")
            return QStringLiteral("exec %1").arg(QString::fromStdString(p[3]["command"].get<std::string>()));
        return QStringLiteral("%1 %2").arg(QString::fromStdString(p[1].get<std::string>()),
                                           QString::fromStdString(p[2].get<std::string>()));
    };
    // A single call prints without brackets, which is how the fallback tests tell single requests
    // from a batch.
    if (!request.is_array())
        return one(request);
    QStringList calls;
    for (const json &call : request)
        calls << one(call);
    return QLatin1Char('[') + calls.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// The answer of each call of the full plan, by id: session 1, board 2, interface 3, models 4, stations 5.
std::map<int, std::string> goodAnswers()
{
    // The \n and \t stay as two characters in the raw string and become newline and tab once the
    // reply's JSON string is decoded, so the client sees a multi-line iw report.
    const std::string iw =
        R"(Interface wlan0\n\tchannel 149 (5745 MHz), width: 20 MHz, center1: 5745 MHz\n\ttxpower 23.00 dBm\n)";
    // This stdout is itself JSON escaped inside the reply string; its single model entry gives
    // "bands ok 1".
    const std::string models =
        R"({\"models\":[{\"model\":\"5800\",\"channels\":[{\"freq\":149,\"ch\":5745}],\"bandwidth\":[{\"bw\":20}]}]})";
    // Together these give kAllGood: channel 149, 5745 MHz, 20 MHz width and 23.00 dBm from the iw
    // text, sub_model 5800 as the frequency's band, and one station whose tx MCS is 7.
    return {
        {1, R"({"jsonrpc":"2.0","id":1,"result":[0,{"access":true}]})"},
        {2, R"({"jsonrpc":"2.0","id":2,"result":[0,{"model":"QM-5800-2K-XR","sub_model":"5800"}]})"},
        {3, R"({"jsonrpc":"2.0","id":3,"result":[0,{"code":0,"stdout":")" + iw + R"("}]})"},
        {4, R"({"jsonrpc":"2.0","id":4,"result":[0,{"code":0,"stdout":")" + models + R"("}]})"},
        {5, R"({"jsonrpc":"2.0","id":5,"result":[0,{"results":[{"mac":"02:51:00:00:00:01","tx":{"mcs":7}}]}]})"},
    };
}

std::string batchOf(const std::map<int, std::string> &answers, bool reversed = false)
{
    std::vector<std::string> parts;
    // std::map iterates by ascending id, so the batch lists its elements 1 to 5 unless reversed.
    for (const auto &[id, text] : answers)
        parts.push_back(text);
    // Reversing makes the answers arrive 5 to 1, which a client pairing answers by position would
    // misread.
    if (reversed)
        std::reverse(parts.begin(), parts.end());
    std::string out = "[";
    for (const auto &part : parts)
        out += (out.size() > 1 ? "," : "") + part;
    return out + "]";
}

// Description of the full plan answered by goodAnswers; decoding rows edit copies of it.
const QStringList kAllGood{
    "session ok",  "firmware ok QM-5800-2K-XR",    "interface ok 149", "bands ok 1", "stations ok 1", "mcs ok 7",
    "power ok 23", "frequency ok 5800/149/5745/20"};

} // namespace

// fleet and record live across all slots, so tests that inject a fault clear it right away and
// tests that count log lines clear record first.
class BatchTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void encoding_data();
    void encoding();
    void decoding_data();
    void decoding();
    void sessionGoneInTheMiddle();
    void radioWithoutBatchesGetsSingleCalls();
    void switchedOffBatching();
    void simulatedRadioOneRequest();
    void simulatedRadioCommandExitCodes();
    void simulatedRadioWithoutBatches();

private:
    // Two simulated radios started once in initTestCase: radio 0 accepts batches, radio 1 refuses
    // them.
    std::unique_ptr<radiosim::Fleet> fleet;
    // Collects each request line the fleet logs; tests clear it before the requests they count.
    qmtest::RequestRecord record;
};

void BatchTest::initTestCase()
{
    // The variable would switch batching off for clients built during the run, so it is removed
    // before any client exists.
    qunsetenv("QUILLMAST_NO_BATCH");
    fleet = qmtest::startFleet(
        "127.0.67.1", 2,
        [](std::vector<radiosim::RadioConfig> &radios) {
            // Radio 0 reports two stations, radio 1 one.
            radios[0].stations = {{"", -60, -95}, {"", -70, -95}};
            radios[1].stations = {{"", -65, -95}};
            // Radio 1 refuses batches, for simulatedRadioWithoutBatches.
            radios[1].faults.noBatch = true;
        },
        [this](const std::string &line) { record.add(line); });
    QVERIFY(fleet);
}

void BatchTest::encoding_data()
{
    // Expected calls appear in the order the client sends them; flags left false drop their calls.
    QTest::addColumn<RefreshPlan>("plan");
    QTest::addColumn<QString>("calls");
    QTest::newRow("everything") << everything()
                                << "[session access, system board, exec iw, exec cat, iwinfo assoclist]";
    QTest::newRow("steady refresh") << RefreshPlan{true, false, false, false, true, false, false}
                                    << "[session access, iwinfo assoclist]";
    // Without the session flag the batch starts with the board read.
    QTest::newRow("cold start reads") << RefreshPlan{false, true, true, true, true, true, true}
                                      << "[system board, exec iw, exec cat, iwinfo assoclist]";
    // Power and frequency share the interface report; the frequency needs the board too.
    QTest::newRow("power and frequency") << RefreshPlan{false, false, false, false, false, true, true}
                                         << "[system board, exec iw]";
    // Even a one-call plan goes out as an array, hence the brackets.
    QTest::newRow("session only") << RefreshPlan{true, false, false, false, false, false, false} << "[session access]";
}

void BatchTest::encoding()
{
    QFETCH(RefreshPlan, plan);
    QFETCH(QString, calls);
    qmtest::ScriptedServer server;
    QVERIFY(server.started());
    // The first queued reply answers the log-in; every later request gets an empty array, enough
    // since only the outgoing body is checked.
    server.reply(qmtest::jsonReply(kLoginOk));
    server.replyAlways(qmtest::jsonReply("[]"));
    Velkor::Velkor client(server.url(), false);
    QVERIFY(client.authenticate("admin", "pw").has_value());
    client.refresh(plan);
    const auto bodies = server.bodies();
    // Exactly two bodies: the log-in and one batch, even though the empty answer decodes to
    // nothing; no single-call fallback follows it.
    QCOMPARE(bodies.size(), 2u);
    QCOMPARE(callsOf(bodies[1]), calls);
    // Every call carries the session and an id of its own, counted from 1.
    const json batch = json::parse(bodies[1]);
    for (std::size_t i = 0; i < batch.size(); ++i) {
        QCOMPARE(batch[i]["id"].get<int>(), int(i + 1));
        QCOMPARE(batch[i]["params"][0].get<std::string>(), std::string("c0ffee00c0ffee00c0ffee00c0ffee00"));
    }
    // The largest plan here has five calls, which must stay within the client's cap.
    QVERIFY(int(batch.size()) <= Velkor::Velkor::kMaxBatchCalls);
}

void BatchTest::decoding_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("expected");

    // Swaps the answer for one id, or drops that element when text is empty.
    const auto with = [](int id, std::string text) {
        auto answers = goodAnswers();
        if (text.empty())
            answers.erase(id);
        else
            answers[id] = std::move(text);
        return QString::fromStdString(batchOf(answers));
    };
    // Replaces every line starting with prefix; an empty replacement would drop the line instead.
    const auto replaced = [](QStringList lines, const QString &prefix, const QString &by) {
        for (QString &l : lines)
            if (l.startsWith(prefix))
                l = by;
        lines.removeAll(QString());
        return lines;
    };

    // Id 0 matches no call, so this row is the untouched batch.
    QTest::newRow("every element kind") << with(0, {}) << kAllGood;
    QTest::newRow("answers out of order, matched by id")
        << QString::fromStdString(batchOf(goodAnswers(), true)) << kAllGood;

    QStringList stationsFail = replaced(kAllGood, "stations", "stations error 4 2 UBUS status not OK");
    // When the station list fails the MCS is not reported at all, so its line goes rather than
    // turning into an error.
    stationsFail.removeAll("mcs ok 7");
    // result [2] carries ubus status 2 with no data; it becomes that element's error with code 2
    // and leaves the other four elements alone.
    QTest::newRow("one element's ubus status") << with(5, R"({"jsonrpc":"2.0","id":5,"result":[2]})") << stationsFail;

    // Exit code 1 with stderr gives an error of code -1 whose message quotes the stderr without
    // its trailing newline.
    const QString exited = "error 4 -1 Command failed with exit code 1: command failed: No such device (-19)";
    // The iw report (id 3) also feeds power and frequency, so all three lines carry the same
    // error.
    QStringList interfaceFails = replaced(kAllGood, "interface", "interface " + exited);
    interfaceFails = replaced(interfaceFails, "power", "power " + exited);
    interfaceFails = replaced(interfaceFails, "frequency", "frequency " + exited);
    QTest::newRow("a command's exit code")
        << with(3,
                R"({"jsonrpc":"2.0","id":3,"result":[0,{"code":1,"stderr":"command failed: No such device (-19)\n"}]})")
        << interfaceFails;

    // A JSON-RPC error object in one element passes its code and message through for that part
    // only.
    QTest::newRow("an element's JSON-RPC error")
        << with(4, R"({"jsonrpc":"2.0","id":4,"error":{"code":-32000,"message":"Object not found"}})")
        << replaced(kAllGood, "bands", "bands error 2 -32000 Object not found");

    // A result without its data member reads as today: an empty record.
    QTest::newRow("member missing") << with(2, R"({"jsonrpc":"2.0","id":2,"result":[0]})")
                                    << replaced(replaced(kAllGood, "firmware", "firmware ok N/A"), "frequency",
                                                "frequency ok N/A/149/5745/20");

    // A reply lacking id 5 yields a -32700 error for the stations alone; the answers still present
    // are used as usual.
    QStringList noStations = replaced(
        kAllGood, "stations", "stations error 4 -32700 Malformed response: no answer to this call in the batch");
    noStations.removeAll("mcs ok 7");
    QTest::newRow("element missing") << with(5, {}) << noStations;

    // A refused session check (status 6) reports only the session, though answers for the other
    // calls are in the reply.
    QTest::newRow("session check refused: nothing else")
        << with(1, R"({"jsonrpc":"2.0","id":1,"result":[6]})") << QStringList{"session error 4 6"};
}

void BatchTest::decoding()
{
    QFETCH(QString, answer);
    QFETCH(QStringList, expected);
    qmtest::ScriptedServer server;
    QVERIFY(server.started());
    server.reply(qmtest::jsonReply(kLoginOk));
    server.reply(qmtest::jsonReply(answer.toStdString()));
    Velkor::Velkor client(server.url(), false);
    QVERIFY(client.authenticate("admin", "pw").has_value());
    // Every row uses the full plan, so all eight lines are checked at once.
    QCOMPARE(describe(client.refresh(everything())), expected);
    // No row leads to a retry or a log-in: a failed or missing element stays that element's error.
    QCOMPARE(server.bodies().size(), 2u);
    // Errors inside elements never count as the radio refusing batches.
    QVERIFY(!client.batchesRefused());
}

void BatchTest::sessionGoneInTheMiddle()
{
    qmtest::ScriptedServer server;
    QVERIFY(server.started());
    server.reply(qmtest::jsonReply(kLoginOk));
    auto answers = goodAnswers();
    // Access denied (-32002) on two elements of an otherwise good batch is taken as the session
    // being gone.
    answers[4] = R"({"jsonrpc":"2.0","id":4,"error":{"code":-32002,"message":"Access denied"}})";
    answers[5] = R"({"jsonrpc":"2.0","id":5,"error":{"code":-32002,"message":"Access denied"}})";
    server.reply(qmtest::jsonReply(batchOf(answers)));
    // The client logs in again and gets a new session string, checked below.
    server.reply(qmtest::jsonReply(
        R"({"jsonrpc":"2.0","id":1,"result":[0,{"ubus_rpc_session":"5ec0d5ec0d5ec0d5ec0d5ec0d5ec0d00"}]})"));
    // The replaced session's destroy is refused; the client still repeats the batch, and the
    // refusal shows in no result.
    server.reply(qmtest::jsonReply(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32002,"message":"Access denied"}})"));
    // The repeated batch is all good, so the first refresh reports kAllGood.
    server.reply(qmtest::jsonReply(batchOf(goodAnswers())));
    // Gone again after the new log-in: the elements keep their errors, no third try.
    server.reply(qmtest::jsonReply(batchOf(answers)));
    server.reply(qmtest::jsonReply(kLoginOk));
    // An empty object answers the second destroy; like the refusal above it changes nothing in the
    // results.
    server.reply(qmtest::jsonReply("{}"));
    server.reply(qmtest::jsonReply(batchOf(answers)));

    Velkor::Velkor client(server.url(), false);
    QVERIFY(client.authenticate("admin", "pw").has_value());
    QCOMPARE(describe(client.refresh(everything())), kAllGood);
    // The token now held is the one from the second log-in, not kLoginOk's.
    QCOMPARE(*client.getToken(), std::string_view("5ec0d5ec0d5ec0d5ec0d5ec0d5ec0d00"));

    QStringList stillGone = kAllGood;
    // Indices 3 and 4 of kAllGood are the bands and stations lines, the elements answered with
    // -32002.
    stillGone.replace(3, "bands error 2 -32002 Access denied");
    stillGone.replace(4, "stations error 2 -32002 Access denied");
    stillGone.removeAll("mcs ok 7");
    QCOMPARE(describe(client.refresh(everything())), stillGone);

    QStringList calls;
    for (const auto &body : server.bodies())
        calls << callsOf(body);
    const QString batch = "[session access, system board, exec iw, exec cat, iwinfo assoclist]";
    // Each refresh that finds the session gone costs one log-in, one destroy and one repeated
    // batch, never more.
    QCOMPARE(calls, (QStringList{"session login", batch, "session login", "session destroy", batch, batch,
                                 "session login", "session destroy", batch}));
}

void BatchTest::radioWithoutBatchesGetsSingleCalls()
{
    qmtest::ScriptedServer server;
    QVERIFY(server.started());
    server.reply(qmtest::jsonReply(kLoginOk));
    // An older web server fails the array as one malformed call.
    server.reply(qmtest::jsonReply(R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error"}})"));
    // After the refused array the client sends each planned call on its own, for this refresh and
    // the next: ids 1 and 5, twice.
    const auto answers = goodAnswers();
    for (int id : {1, 5, 1, 5})
        server.reply(qmtest::jsonReply(answers.at(id)));
    Velkor::Velkor client(server.url(), false);
    QVERIFY(client.authenticate("admin", "pw").has_value());

    const RefreshPlan steady{true, false, false, false, true, false, false};
    const auto first = client.refresh(steady);
    // batchesRefusedNow marks only the refresh that found out; batchesRefused stays set on the
    // client afterwards.
    QVERIFY(first.batchesRefusedNow);
    QCOMPARE(describe(first), (QStringList{"session ok", "stations ok 1", "mcs ok 7"}));
    QVERIFY(client.batchesRefused());
    // The second refresh sends single calls straight away, with no batch attempt.
    const auto second = client.refresh(steady);
    QVERIFY(!second.batchesRefusedNow);
    QCOMPARE(describe(second), (QStringList{"session ok", "stations ok 1", "mcs ok 7"}));

    QStringList calls;
    for (const auto &body : server.bodies())
        calls << callsOf(body);
    QCOMPARE(calls, (QStringList{"session login", "[session access, iwinfo assoclist]", "session access",
                                 "iwinfo assoclist", "session access", "iwinfo assoclist"}));
}

void BatchTest::switchedOffBatching()
{
    // batchingEnabled reads the variable when called, while the client keeps what it saw when
    // built: unset right after construction, this client still sends single calls.
    qputenv("QUILLMAST_NO_BATCH", "1");
    QVERIFY(!batchingEnabled());
    Velkor::Velkor client(fleet->host(0), true);
    qunsetenv("QUILLMAST_NO_BATCH");
    QVERIFY(batchingEnabled());
    QVERIFY(client.authenticate("admin", "admin").has_value());
    // Cleared after the log-in so its request stays out of the count.
    record.clear();
    QCOMPARE(describe(client.refresh(RefreshPlan{true, false, false, false, true, false, false})).size(), 3);
    QCOMPARE(record.lines().size(), 2u); // the session check and the station list, one request each
    // Batching switched off by setting is not a refusal, so the flag stays false.
    QVERIFY(!client.batchesRefused());
}

void BatchTest::simulatedRadioOneRequest()
{
    Velkor::Velkor client(fleet->host(0), true);
    QVERIFY(client.authenticate("admin", "admin").has_value());
    const int before = fleet->radio(0).requestCount();
    const auto batched = client.refresh(everything());
    // The whole plan costs the radio a single HTTP request.
    QCOMPARE(fleet->radio(0).requestCount(), before + 1);

    // The same values as the single calls give.
    QCOMPARE(batched.session->has_value(), true);
    QCOMPARE(**batched.firmware, *client.getFirmware());
    QCOMPARE(batched.wirelessInfo->value().channel, client.getWirelessInfo()->channel);
    QCOMPARE(**batched.supportedFrequencies, *client.getAllSupportedFrequencies());
    // Radio 0 has two stations, unlike the single one of the scripted answers.
    QCOMPARE(batched.associations->value().size(), 2u);
    QCOMPARE(**batched.mcs, *client.getMcs());
    QCOMPARE(**batched.power, *client.getPower());
    QCOMPARE(**batched.frequency, *client.getFrequency());

    // A radio that forgot the session: a log-in, the replaced session's destroy, the batch again.
    fleet->radio(0).expireSessions();
    const int logins = fleet->radio(0).loginCount();
    const int beforeExpired = fleet->radio(0).requestCount();
    QCOMPARE(describe(client.refresh(RefreshPlan{true, false, false, false, true, false, false})).size(), 3);
    QCOMPARE(fleet->radio(0).loginCount(), logins + 1);
    // Four requests: the batch refused for the expired session plus the three named above.
    QCOMPARE(fleet->radio(0).requestCount(), beforeExpired + 4);
    // Only the new session remains live on the radio.
    QCOMPARE(fleet->radio(0).liveSessions(), 1);
}

void BatchTest::simulatedRadioCommandExitCodes()
{
    Velkor::Velkor client(fleet->host(0), true);
    QVERIFY(client.authenticate("admin", "admin").has_value());
    // The fault makes every exec command on radio 0 exit with status 2; the control channel
    // answers "ok\n" when it accepts a command.
    QCOMPARE(fleet->command("fault " + fleet->host(0) + " exec-exit 2"), std::string("ok\n"));
    const auto r = client.refresh(everything());
    // Cleared right after the refresh so later tests on the shared fleet see a healthy radio.
    fleet->command("clear " + fleet->host(0));
    const Error exited{ErrorKind::Ubus, -1,
                       "Command failed with exit code 2: command failed: Operation not permitted (-1)"};
    // Session, board and station list run no commands, so they succeed.
    QVERIFY(r.session->has_value());
    QVERIFY(r.firmware->has_value());
    QVERIFY(r.associations->has_value());
    // Interface, bands, power and frequency all depend on exec output and carry the same error.
    QCOMPARE(r.wirelessInfo->error(), exited);
    QCOMPARE(r.supportedFrequencies->error(), exited);
    QCOMPARE(r.power->error(), exited);
    QCOMPARE(r.frequency->error(), exited);
}

void BatchTest::simulatedRadioWithoutBatches()
{
    QVERIFY(fleet->radio(1).faults().noBatch); // from the fleet's description
    Velkor::Velkor client(fleet->host(1), true);
    QVERIFY(client.authenticate("admin", "admin").has_value());
    const QString address = QString::fromStdString(fleet->radio(1).address());
    // Record lines start with the radio's address and a space; the rest lists that request's
    // calls, quoted, a batch in brackets.
    const auto requestsTo = [&] {
        QStringList mine;
        for (const auto &l : record.lines())
            if (QString::fromStdString(l).startsWith(address + ' '))
                mine << QString::fromStdString(l).section(' ', 1);
        return mine;
    };
    record.clear();
    const RefreshPlan steady{true, false, false, false, true, false, false};
    for (int cycle = 0; cycle < 3; ++cycle) {
        const auto r = client.refresh(steady);
        // Only the first cycle tries a batch and finds it refused.
        QCOMPARE(r.batchesRefusedNow, cycle == 0);
        QCOMPARE(describe(r).size(), 3);
    }
    const QString single = R"("session" "access")";
    const QString stations = R"("iwinfo" "assoclist")";
    // One refused batch, then a session check and a station list per cycle, for three cycles.
    QCOMPARE(requestsTo(),
             (QStringList{"[" + single + ", " + stations + "]", single, stations, single, stations, single, stations}));
}

QTEST_GUILESS_MAIN(BatchTest)
#include "tst_batch.moc"
