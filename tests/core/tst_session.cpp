/*
 * Exercises the client's session handling and HTTP transport against in-process servers.
 * ScriptedServer answers each request with the next queued reply, or with one fixed reply set by
 * replyAlways, and records every request body, so slots can check both what the client sent and
 * how it read the answer. SilentListener never answers, which drives the timeout and stop-flag
 * slots. Log-in, keepSession and the stored token are traced across scripted exchanges, and
 * parseResponse is fed parsed answers directly. The transport slots pin down the 5 s timeout,
 * fire-and-forget sends, UTF-8 checks, the body-size cap and the stop flag.
 */
#include <TestServers.h>
#include <Velkor/HttpTransport.h>
#include <Velkor/Velkor.h>

#include <atomic>
#include <memory>

#include <QElapsedTimer>
#include <QtTest>

using Velkor::ErrorKind;
using Velkor::json;
using Velkor::RpcResFormatFlags;

// Registers ErrorKind so it can serve as a QTest data column.
Q_DECLARE_METATYPE(Velkor::ErrorKind)

namespace {

// A successful log-in answer, status 0 with a session token, used wherever a slot only needs the
// log-in to pass.
const char *const kLoginOk =
    R"({"jsonrpc":"2.0","id":1,"result":[0,{"ubus_rpc_session":"c0ffee00c0ffee00c0ffee00c0ffee00"}]})";

} // namespace

class SessionTest : public QObject {
    Q_OBJECT

private slots:
    void urlFormation();
    void loginBodyIsByteExact();
    void login_data();
    void login();
    void reloginUsesStoredCredentials();
    void keepSession_data();
    void keepSession();
    void getTokenBeforeLogin();
    void answerInterpretation_data();
    void answerInterpretation();
    void httpStatusIsNotExamined();
    void unreachableHostIsNetworkError();
    void silentServerTimesOutAtFiveSeconds();
    void fireAndForgetReturnsAtOnce();
    void fireAndForgetDeliversBody();
    void invalidUtf8IsParseError();
    void bodySizeCap_data();
    void bodySizeCap();
    void stopFlag();
};

void SessionTest::urlFormation()
{
    // A bare host gets the https scheme and the /ubus path, while a full URL is kept as given,
    // port and path included.
    QCOMPARE(QString::fromStdString(Velkor::Velkor("127.0.0.9", true).endpoint()), "https://127.0.0.9/ubus");
    QCOMPARE(QString::fromStdString(Velkor::Velkor("https://127.0.0.9:8443/x", false).endpoint()),
             "https://127.0.0.9:8443/x");
}

// Pins the wire format: keys in alphabetical order, non-ASCII password bytes sent as raw UTF-8,
// and a session slot of 32 zeros before any log-in. The token is then taken from the answer.
void SessionTest::loginBodyIsByteExact()
{
    qmtest::ScriptedServer server;
    QVERIFY(server.started());
    server.reply(qmtest::jsonReply(kLoginOk));
    Velkor::Velkor client(server.url(), false);
    QVERIFY(client.authenticate("admin", "p\xC3\xA4ss").has_value());
    const auto bodies = server.bodies();
    QCOMPARE(bodies.size(), 1u);
    QCOMPARE(QByteArray::fromStdString(bodies[0]),
             QByteArray(R"({"id":1,"jsonrpc":"2.0","method":"call","params":["00000000000000000000000000000000",)"
                        R"("session","login",{"password":"p)"
                        "\xC3\xA4"
                        R"(ss","username":"admin"}]})"));
    QCOMPARE(QString::fromStdString(std::string(*client.getToken())), "c0ffee00c0ffee00c0ffee00c0ffee00");
}

void SessionTest::login_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<ErrorKind>("kind");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("tokenAfter"); // after a first successful login with token "first"

    // Each row logs in once with token "first" and then answers the second log-in. Success
    // replaces the token, an answer without one clears it, and every other failure leaves "first"
    // in place. A message of "*" accepts any text.
    QTest::newRow("success") << R"({"result":[0,{"ubus_rpc_session":"second"}]})" << true << ErrorKind::Network << 0
                             << ""
                             << "second";
    QTest::newRow("no token empties it") << R"({"result":[0,{}]})" << false << ErrorKind::Authentication << -1
                                         << "Authentication token could not be found"
                                         << "";
    QTest::newRow("status 6 leaves it") << R"({"result":[6]})" << false << ErrorKind::Ubus << 6 << "UBUS status not OK"
                                        << "first";
    QTest::newRow("data not an object") << R"({"result":[0,"text"]})" << false << ErrorKind::Parse << -1 << "*"
                                        << "first";
    QTest::newRow("session not text") << R"({"result":[0,{"ubus_rpc_session":5}]})" << false << ErrorKind::Parse << -1
                                      << "*"
                                      << "first";
    // An RPC error object is reported as a Parse error carrying the radio's own code.
    QTest::newRow("access denied") << R"({"error":{"code":-32002,"message":"Access denied"}})" << false
                                   << ErrorKind::Parse << -32002 << "Access denied"
                                   << "first";
}

void SessionTest::login()
{
    QFETCH(QString, answer);
    QFETCH(bool, ok);
    QFETCH(ErrorKind, kind);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(QString, tokenAfter);

    qmtest::ScriptedServer server;
    // The first reply answers the setup log-in, and the row's answer goes to the second log-in.
    server.reply(qmtest::jsonReply(R"({"result":[0,{"ubus_rpc_session":"first"}]})"));
    server.reply(qmtest::jsonReply(answer.toStdString()));
    Velkor::Velkor client(server.url(), false);
    QVERIFY(client.authenticate("u", "p").has_value());

    const auto result = client.authenticate("u2", "p2");
    QCOMPARE(result.has_value(), ok);
    if (!ok) {
        QCOMPARE(result.error().kind, kind);
        QCOMPARE(result.error().code, code);
        if (message != "*")
            QCOMPARE(QString::fromStdString(result.error().message), message);
    }
    const auto token = client.getToken();
    QCOMPARE(token ? QString::fromStdString(std::string(*token)) : QString(), tokenAfter);
}

// authenticate() without arguments resends the stored credentials. The two bodies are identical,
// so the relogin also uses the 32-zero session slot rather than the stored token.
void SessionTest::reloginUsesStoredCredentials()
{
    qmtest::ScriptedServer server;
    server.replyAlways(qmtest::jsonReply(kLoginOk));
    Velkor::Velkor client(server.url(), false);
    QVERIFY(client.authenticate("ops", "secret").has_value());
    QVERIFY(client.authenticate().has_value());
    const auto bodies = server.bodies();
    QCOMPARE(bodies.size(), 2u);
    QCOMPARE(bodies[0], bodies[1]);
}

void SessionTest::keepSession_data()
{
    QTest::addColumn<QStringList>("answers"); // to the calls after the first log-in, in order
    QTest::addColumn<QStringList>("calls");   // session of each call (first or second), object and method
    QTest::addColumn<QString>("outcome");     // "ok", or part of the error message
    QTest::addColumn<QString>("tokenAfter");

    const QString loginOk = R"({"result":[0,{"ubus_rpc_session":"second"}]})";
    const QString denied = R"({"error":{"code":-32002,"message":"Access denied"}})";
    // keepSession first calls session access with the current token, and success keeps that token.
    // An RPC error, whether Access denied or Method not found, triggers a log-in with the stored
    // credentials, after which the old session is destroyed. A refused destroy does not change the
    // outcome.
    QTest::newRow("session known: no log-in") << QStringList{R"({"result":[0,{"access":true}]})"}
                                              << QStringList{"first session access"} << "ok"
                                              << "first";
    QTest::newRow("session forgotten: log-in, old one destroyed")
        << QStringList{denied, loginOk, R"({"result":[0]})"}
        << QStringList{"first session access", "null session login", "first session destroy"} << "ok"
        << "second";
    QTest::newRow("destroy refused: still logged in")
        << QStringList{denied, loginOk, denied}
        << QStringList{"first session access", "null session login", "first session destroy"} << "ok"
        << "second";
    QTest::newRow("radio cannot check sessions: log-in")
        << QStringList{R"({"error":{"code":-32601,"message":"Method not found"}})", loginOk, R"({"result":[0]})"}
        << QStringList{"first session access", "null session login", "first session destroy"} << "ok"
        << "second";
    // A refused log-in returns its own error and skips the destroy, so the token stays "first".
    QTest::newRow("log-in refused: its error, nothing destroyed")
        << QStringList{denied, R"({"result":[6]})"} << QStringList{"first session access", "null session login"}
        << "UBUS status not OK"
        << "first";
    // A log-in would fail the same way: the check's outcome is the refresh's outcome.
    QTest::newRow("broken answer: no log-in") << QStringList{"<html>500</html>"} << QStringList{"first session access"}
                                              << "parse error"
                                              << "first";
    // A non-zero ubus status from the check is returned at once; unlike an RPC error, it leads to
    // no log-in.
    QTest::newRow("ubus status: no log-in") << QStringList{R"({"result":[7]})"}
                                            << QStringList{"first session access"} << "UBUS status not OK"
                                            << "first";
}

void SessionTest::keepSession()
{
    QFETCH(QStringList, answers);
    QFETCH(QStringList, calls);
    QFETCH(QString, outcome);
    QFETCH(QString, tokenAfter);

    qmtest::ScriptedServer server;
    server.reply(qmtest::jsonReply(R"({"result":[0,{"ubus_rpc_session":"first"}]})"));
    for (const QString &answer : answers)
        server.reply(qmtest::jsonReply(answer.toStdString()));
    Velkor::Velkor client(server.url(), false);
    QVERIFY(client.authenticate("ops", "secret").has_value());

    const auto result = client.keepSession();
    if (outcome == "ok") {
        QVERIFY2(result.has_value(), result ? "" : result.error().message.c_str());
    } else {
        QVERIFY(!result);
        QVERIFY2(QString::fromStdString(result.error().message).contains(outcome), result.error().message.c_str());
    }
    QCOMPARE(QString::fromStdString(std::string(client.getToken().value_or(""))), tokenAfter);

    const auto bodies = server.bodies();
    QStringList seen;
    // Body 0 is the initial log-in. Each later body is labelled by session, object and method,
    // with the 32-zero session shown as "null".
    for (std::size_t i = 1; i < bodies.size(); ++i) {
        const json params = json::parse(bodies[i])["params"];
        const std::string session = params[0];
        seen << QString::fromStdString((session == std::string(32, '0') ? "null" : session) + " " +
                                       params[1].get<std::string>() + " " + params[2].get<std::string>());
        if (params[2] == "login") // the stored credentials, sent only when the session is gone
            QCOMPARE(params[3], (json{{"password", "secret"}, {"username", "ops"}}));
    }
    QCOMPARE(seen, calls);
}

void SessionTest::getTokenBeforeLogin()
{
    Velkor::Velkor client("127.0.0.9", true);
    const auto token = client.getToken();
    QVERIFY(!token);
    QCOMPARE(token.error(), (Velkor::Error{ErrorKind::Authentication, -1, "Token is not set"}));
}

// An error field wins over result. An error object with an int code and an optional text message
// gives a Parse error with that code, and the message defaults to "RPC error". A one-int error
// array gives a Ubus error. Any other error shape gives Parse, -1, "Unknown error shape".
void SessionTest::answerInterpretation_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("stdoutFlag");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("expected"); // data as compact JSON, or the error message
    QTest::addColumn<ErrorKind>("kind");
    QTest::addColumn<int>("code");

    const auto ok = [](const char *name, const char *answer, bool flag, const char *data) {
        QTest::newRow(name) << answer << flag << true << data << ErrorKind::Network << 0;
    };
    const auto fail = [](const char *name, const char *answer, bool flag, const char *message, ErrorKind kind,
                         int code) { QTest::newRow(name) << answer << flag << false << message << kind << code; };

    // A result must be a non-empty array starting with an int status; anything else gives Ubus,
    // -32700, "Malformed response". A non-zero status becomes a Ubus error with that code, and
    // status 0 without data yields an empty object.
    ok("data", R"({"result":[0,{"a":1}]})", false, R"({"a":1})");
    ok("status only gives empty object", R"({"result":[0]})", false, "{}");
    // With the Stdout flag, the data must be an object with a text stdout, and only that text is
    // returned, as a JSON string.
    ok("stdout", R"({"result":[0,{"code":0,"stdout":"hi\n"}]})", true, R"("hi\n")");
    ok("unsigned status", R"({"result":[0,[1,2]]})", false, "[1,2]");
    fail("rpc error with message", R"({"error":{"code":-32002,"message":"Access denied"}})", false, "Access denied",
         ErrorKind::Parse, -32002);
    // A radio's message is kept, on one line: it must not forge log lines of its own.
    fail(
        "rpc error message with line breaks",
        R"({"error":{"code":-32002,"message":"Access denied\n23:59:59.000 - [INFO][velkor.gui.ui]: Logs exported\r"}})",
        false, R"(Access denied\n23:59:59.000 - [INFO][velkor.gui.ui]: Logs exported\r)", ErrorKind::Parse, -32002);
    fail("rpc error without message", R"({"error":{"code":-32002}})", false, "RPC error", ErrorKind::Parse, -32002);
    fail("error beats result", R"({"error":{"code":7,"message":"x"},"result":[0,{}]})", false, "x", ErrorKind::Parse,
         7);
    fail("error object without code", R"({"error":{}})", false, "Unknown error shape", ErrorKind::Parse, -1);
    fail("error is a string", R"({"error":"boom"})", false, "Unknown error shape", ErrorKind::Parse, -1);
    fail("error array", R"({"error":[5]})", false, "UBUS error?", ErrorKind::Ubus, 5);
    // Floats are refused wherever an int is needed, even 5.0 or 1.0; they fall to the
    // unknown-shape or malformed cases.
    fail("error array of float", R"({"error":[5.0]})", false, "Unknown error shape", ErrorKind::Parse, -1);
    fail("error code not a number", R"({"error":{"code":"x","message":"m"}})", false, "Unknown error shape",
         ErrorKind::Parse, -1);
    fail("error message not text", R"({"error":{"code":3,"message":{}}})", false, "Unknown error shape",
         ErrorKind::Parse, -1);
    fail("result empty array", R"({"result":[]})", false, "Malformed response: missing result array", ErrorKind::Ubus,
         -32700);
    fail("result object", R"({"result":{}})", false, "Malformed response: missing result array", ErrorKind::Ubus,
         -32700);
    fail("result float status", R"({"result":[1.0]})", false, "Malformed response: missing result array",
         ErrorKind::Ubus, -32700);
    fail("answer not an object", R"([0])", false, "Malformed response: missing result array", ErrorKind::Ubus, -32700);
    fail("status not ok", R"({"result":[4]})", false, "UBUS status not OK", ErrorKind::Ubus, 4);
    fail("stdout missing", R"({"result":[0]})", true, "Result missing stdout", ErrorKind::Ubus, -32700);
    fail("stdout data not object", R"({"result":[0,"x"]})", true, "Result missing stdout", ErrorKind::Ubus, -32700);
    fail("stdout not text", R"({"result":[0,{"stdout":5}]})", true, "Result stdout is not a string", ErrorKind::Ubus,
         -32700);
    // Numbers that do not fit in int are malformed, never read as some other status.
    fail("status 2^32", R"({"result":[4294967296,{}]})", false, "Malformed response: missing result array",
         ErrorKind::Ubus, -32700);
    fail("status below int", R"({"result":[-2147483649]})", false, "Malformed response: missing result array",
         ErrorKind::Ubus, -32700);
    // The int bounds are inclusive: 2147483647 is read as a status and becomes the error code,
    // while 2^32 or -2147483649 counts as malformed.
    fail("largest int status", R"({"result":[2147483647]})", false, "UBUS status not OK", ErrorKind::Ubus, 2147483647);
    fail("error code 2^32", R"({"error":{"code":4294967296,"message":"m"}})", false, "Unknown error shape",
         ErrorKind::Parse, -1);
    fail("error code float", R"({"error":{"code":1e300,"message":"m"}})", false, "Unknown error shape",
         ErrorKind::Parse, -1);
    fail("error array 2^32", R"({"error":[4294967296]})", false, "Unknown error shape", ErrorKind::Parse, -1);
}

void SessionTest::answerInterpretation()
{
    QFETCH(QString, answer);
    QFETCH(bool, stdoutFlag);
    QFETCH(bool, ok);
    QFETCH(QString, expected);
    QFETCH(ErrorKind, kind);
    QFETCH(int, code);

    Velkor::Velkor client("127.0.0.9", true);
    // parseResponse takes the parsed answer directly, so these rows need no server.
    const auto result = client.parseResponse(json::parse(answer.toStdString()),
                                             stdoutFlag ? RpcResFormatFlags::Stdout : RpcResFormatFlags::None);
    QCOMPARE(result.has_value(), ok);
    if (ok) {
        QCOMPARE(QString::fromStdString(result->dump()), expected);
    } else {
        QCOMPARE(result.error(), (Velkor::Error{kind, code, expected.toStdString()}));
    }
}

// sendRequest ignores the HTTP status. An HTML 500 page fails only because it is not JSON, while a
// JSON body sent with status 500 is returned whole.
void SessionTest::httpStatusIsNotExamined()
{
    qmtest::ScriptedServer server;
    server.reply(radiosim::Reply{500, "<html><body>Internal Server Error</body></html>", "text/html", false});
    server.reply(qmtest::jsonReply(R"({"result":[0,{"x":1}]})", 500));
    Velkor::Velkor client(server.url(), false);
    // requestBuilder wraps the params array into a call request, of the shape shown in
    // fireAndForgetDeliversBody.
    const auto request = Velkor::Velkor::requestBuilder(json::array());

    const auto html = client.sendRequest(request);
    QVERIFY(!html);
    QCOMPARE(html.error().kind, ErrorKind::Parse);
    QCOMPARE(html.error().code, -1);
    QVERIFY(html.error().message.find("parse error") != std::string::npos);

    const auto jsonAnswer = client.sendRequest(request);
    QVERIFY(jsonAnswer.has_value());
    QCOMPARE((*jsonAnswer)["result"][1]["x"].get<int>(), 1);
}

void SessionTest::unreachableHostIsNetworkError()
{
    // COULDNT_CONNECT (not OPERATION_TIMEDOUT) shows the failure came at once.
    Velkor::Velkor client("https://127.0.0.1:" + std::to_string(qmtest::closedPort()) + "/ubus", false);
    // Transport failures are Network errors with code -1, and their message names the transport's
    // own error.
    const auto result = client.authenticate("a", "b");
    QVERIFY(!result);
    QCOMPARE(result.error().kind, ErrorKind::Network);
    QCOMPARE(result.error().code, -1);
    QVERIFY2(result.error().message.starts_with("Failed to send request: COULDNT_CONNECT "),
             result.error().message.c_str());
}

void SessionTest::silentServerTimesOutAtFiveSeconds()
{
    qmtest::SilentListener silent;
    Velkor::Velkor client(silent.url(), false);
    QElapsedTimer timer;
    timer.start();
    // The listener accepts the connection and never answers, so only the transport's 5 s timeout
    // can end this call.
    const auto result = client.sendRequest(Velkor::Velkor::requestBuilder(json::array()));
    const auto elapsed = timer.elapsed();
    QVERIFY(!result);
    QVERIFY2(result.error().message.starts_with("Failed to send request: OPERATION_TIMEDOUT "),
             result.error().message.c_str());
    // Never early; the upper bound is wide because sanitizer builds on a shared 2-core machine lag.
    QVERIFY2(elapsed >= 4900 && elapsed < 15000, QByteArray::number(elapsed));
}

void SessionTest::fireAndForgetReturnsAtOnce()
{
    qmtest::SilentListener silent;
    Velkor::Velkor client(silent.url(), false);
    QElapsedTimer timer;
    timer.start();
    // sendRequestNoWait returns without waiting for an answer, so the silent listener cannot hold
    // it up.
    client.sendRequestNoWait(Velkor::Velkor::requestBuilder(json::array({"t", "x", "y", json::object()})));
    // A send that waited would take the full 5 s timeout; wide for slow sanitizer builds.
    QVERIFY2(timer.elapsed() < 2500, QByteArray::number(timer.elapsed()));
}

void SessionTest::fireAndForgetDeliversBody()
{
    qmtest::ScriptedServer server;
    {
        // The client may be gone before its background request ends.
        Velkor::Velkor client(server.url(), false);
        client.sendRequestNoWait(Velkor::Velkor::requestBuilder(json::array({"t", "file", "exec", json::object()})));
    }
    // The body must still arrive after the client is destroyed; QTRY polls for up to 5 s.
    QTRY_COMPARE_WITH_TIMEOUT(server.bodies().size(), 1u, 5000);
    QCOMPARE(QByteArray::fromStdString(server.bodies()[0]),
             QByteArray(R"({"id":1,"jsonrpc":"2.0","method":"call","params":["t","file","exec",{}]})"));
}

void SessionTest::invalidUtf8IsParseError()
{
    qmtest::ScriptedServer server;
    Velkor::Velkor client(server.url(), false);
    // Text that is not valid UTF-8 is refused as a Parse error before sending, and the
    // fire-and-forget path records no body either.
    const auto result = client.authenticate("bad\xFF", "x");
    QVERIFY(!result);
    QCOMPARE(result.error().kind, ErrorKind::Parse);
    QCOMPARE(result.error().code, -1);
    client.sendRequestNoWait(Velkor::Velkor::requestBuilder(json::array({"\xC3"})));
    QCOMPARE(server.bodies().size(), 0u);
}

void SessionTest::bodySizeCap_data()
{
    QTest::addColumn<qsizetype>("bodyBytes");
    QTest::addColumn<bool>("accepted");
    // The cap is inclusive: exactly kMaxBodyBytes, 4194304 bytes per the error text, is accepted
    // and one byte more is not.
    QTest::newRow("exactly 4 MiB") << qsizetype(Velkor::Http::kMaxBodyBytes) << true;
    QTest::newRow("one byte more") << qsizetype(Velkor::Http::kMaxBodyBytes + 1) << false;
    QTest::newRow("10 MB") << qsizetype(10'000'000) << false;
}

// A radio decides how much it sends; past the cap the transfer is cut off.
void SessionTest::bodySizeCap()
{
    QFETCH(qsizetype, bodyBytes);
    QFETCH(bool, accepted);
    const std::string frame = R"({"result":[0,{"stdout":""}]})";
    std::string body = frame;
    // Padding goes between the two quotes of stdout, four bytes before the end, so the body stays
    // valid JSON. The frame is 28 bytes, so a 4194304-byte body needs 4194276 x's.
    body.insert(frame.size() - 4, std::string(static_cast<std::size_t>(bodyBytes) - frame.size(), 'x'));
    QCOMPARE(qsizetype(body.size()), bodyBytes);

    qmtest::ScriptedServer server;
    server.reply(qmtest::jsonReply(body));
    Velkor::Velkor client(server.url(), false);
    const auto answer = client.sendRequest(Velkor::Velkor::requestBuilder(json::array()));
    QCOMPARE(answer.has_value(), accepted);
    if (accepted) {
        // An accepted body arrives whole, so stdout holds every padding byte.
        QCOMPARE((*answer)["result"][1]["stdout"].get_ref<const std::string &>().size(),
                 std::size_t(bodyBytes) - frame.size());
        return;
    }
    QCOMPARE(answer.error().kind, ErrorKind::Network);
    QCOMPARE(answer.error().code, -1);
    // Past the cap the transfer is aborted and surfaces as a Network error, not as truncated JSON.
    QCOMPARE(answer.error().message,
             std::string("Failed to send request: WRITE_ERROR Response body larger than 4194304 bytes; "
                         "transfer aborted"));
}

// A raised stop flag keeps a request from starting and ends one that waits on a silent radio.
void SessionTest::stopFlag()
{
    // The flag starts raised, so the first request is refused before anything reaches the server.
    std::atomic<bool> stop{true};
    qmtest::ScriptedServer server;
    Velkor::Velkor stopped(server.url(), false);
    stopped.setStopFlag(&stop);
    const auto notSent = stopped.authenticate("a", "b");
    QVERIFY(!notSent);
    QCOMPARE(notSent.error().message, std::string("Failed to send request: ABORTED_BY_CALLBACK Request stopped"));
    QCOMPARE(server.bodies().size(), 0u);

    stop = false;
    qmtest::SilentListener silent;
    Velkor::Velkor waiting(silent.url(), false);
    waiting.setStopFlag(&stop);
    // A second thread raises the flag after 300 ms while sendRequest blocks on the silent
    // listener. std::atomic makes that cross-thread write well defined, and wait() joins the
    // thread before the flag and the unique_ptr go away.
    std::unique_ptr<QThread> raiser(QThread::create([&stop] {
        QThread::msleep(300);
        stop = true;
    }));
    raiser->start();
    // Returns once the flag is raised, well before the 5 s timeout, as the exact message below
    // confirms.
    const auto aborted = waiting.sendRequest(Velkor::Velkor::requestBuilder(json::array()));
    raiser->wait();
    QVERIFY(!aborted);
    QCOMPARE(aborted.error().kind, ErrorKind::Network);
    // Not OPERATION_TIMEDOUT: the request ended on the flag, long before the 5 s timeout.
    QCOMPARE(aborted.error().message, std::string("Failed to send request: ABORTED_BY_CALLBACK Request stopped"));
}

QTEST_GUILESS_MAIN(SessionTest)
#include "tst_session.moc"
