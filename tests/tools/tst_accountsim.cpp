// The simulated account service answers like the real one and keeps no password in clear.
#include <AccountService.h>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using nlohmann::json;

namespace {

const std::string kAddress = "127.0.94.21";

struct X509Deleter {
    void operator()(X509 *cert) const { X509_free(cert); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;

// Reads the first PEM certificate through a memory BIO and returns null when none parses. The BIO
// is freed here; the certificate is freed by X509Deleter.
X509Ptr parsePem(const std::string &pem)
{
    BIO *bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509Ptr cert(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    return cert;
}

bool writeFile(const QString &path, const std::string &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.data(), qint64(text.size())) == qint64(text.size());
}

// An HTTPS client that verifies the chain and the host against `caPath` only.
httplib::Result post(const std::string &address, int port, const std::string &caPath, const std::string &path,
                     const std::string &body)
{
    // Only the given CA is trusted for the chain and host checks. A failed handshake, a refused
    // connection or a timeout (5 s to connect, 10 s to read) gives a Result that tests false.
    httplib::SSLClient client(address, port);
    client.set_ca_cert_path(caPath.c_str());
    client.enable_server_certificate_verification(true);
    client.set_connection_timeout(5, 0);
    client.set_read_timeout(10, 0);
    return client.Post(path.c_str(), body, "application/json");
}

} // namespace

class AccountSimTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void certificateVerifiesForItsAddress();
    void answers_data();
    void answers();
    void faults_data();
    void faults();
    void storeKeepsHashesAcrossRestarts();
    void onlyLoopbackAddresses();
    void seedUserText_data();
    void seedUserText();
    void programRunsAndTakesCommands();

private:
    httplib::Result send(const std::string &path, const std::string &body)
    {
        return post(kAddress, service->port(), caPath, path, body);
    }

    QTemporaryDir dir;
    std::string caPath;
    std::unique_ptr<accountsim::AccountService> service;
};

// One service serves all slots, with one seed user whose password holds a colon. Its CA is written
// to the temporary folder for the HTTPS clients.
void AccountSimTest::initTestCase()
{
    accountsim::ServiceOptions options;
    options.address = kAddress;
    options.port = 0;
    options.users = {{"Ann", "ann@example.com", "pass:word"}};
    service = std::make_unique<accountsim::AccountService>(options);
    const auto started = service->start();
    QVERIFY2(started, started ? "" : started.error().c_str());
    caPath = dir.filePath("ca.pem").toStdString();
    QVERIFY(writeFile(QString::fromStdString(caPath), service->caPem()));
}

void AccountSimTest::init()
{
    // Runs before each test and each data row, so faults never carry over and requests() holds
    // only the current row's request.
    service->setFaults({});
    service->clearRequests();
}

void AccountSimTest::certificateVerifiesForItsAddress()
{
    const X509Ptr ca = parsePem(service->caPem());
    const X509Ptr server = parsePem(service->serverCertificatePem());
    QVERIFY(ca && server);

    // Builds a store holding only the service's CA and verifies the server certificate against it.
    // If verification fails, the error code supplies the failure message.
    X509_STORE *store = X509_STORE_new();
    X509_STORE_add_cert(store, ca.get());
    X509_STORE_CTX *context = X509_STORE_CTX_new();
    X509_STORE_CTX_init(context, store, server.get(), nullptr);
    const int verified = X509_verify_cert(context);
    const int error = X509_STORE_CTX_get_error(context);
    X509_STORE_CTX_free(context);
    X509_STORE_free(store);
    QVERIFY2(verified == 1, X509_verify_cert_error_string(error));

    QCOMPARE(X509_check_ip_asc(server.get(), kAddress.c_str(), 0), 1);
    QCOMPARE(X509_check_host(server.get(), "localhost", 0, 0, nullptr), 1);
    QVERIFY(X509_check_ip_asc(server.get(), "127.0.0.1", 0) != 1);
    QVERIFY(X509_check_host(server.get(), "example.com", 0, 0, nullptr) != 1);
    QVERIFY(X509_check_ca(server.get()) == 0); // a leaf, not a second CA

    // Over the wire: trusted with the CA, refused without it.
    QVERIFY(send("/v1/login", "{}"));
    const std::string otherCa = dir.filePath("other-ca.pem").toStdString();
    accountsim::ServiceOptions otherOptions;
    otherOptions.address = "127.0.94.22";
    otherOptions.port = 0;
    // This second service exists only for its own CA. That CA must not validate the first
    // service's certificate, so the last post gets no answer.
    accountsim::AccountService other(otherOptions);
    QVERIFY(other.start());
    QVERIFY(writeFile(QString::fromStdString(otherCa), other.caPem()));
    QVERIFY(!post(kAddress, service->port(), otherCa, "/v1/login", "{}"));
}

void AccountSimTest::answers_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("status");
    // nlohmann::json iterates object keys in sorted order, so each expected key list is
    // alphabetical.
    QTest::addColumn<QStringList>("keys"); // of the JSON answer

    const QStringList user{"email", "name", "token"};
    const QStringList error{"error"};
    QTest::newRow("sign in") << "/v1/login"
                             << R"({"email":"ann@example.com","password":"pass:word"})" << 200 << user;
    QTest::newRow("sign in, e-mail in capitals")
        << "/v1/login"
        << R"({"email":"ANN@example.com","password":"pass:word"})" << 200 << user;
    QTest::newRow("wrong password") << "/v1/login"
                                    << R"({"email":"ann@example.com","password":"pass"})" << 401 << error;
    QTest::newRow("unknown e-mail") << "/v1/login"
                                    << R"({"email":"bob@example.com","password":"pass:word"})" << 401 << error;
    QTest::newRow("sign in without password") << "/v1/login"
                                              << R"({"email":"ann@example.com"})" << 400 << error;
    QTest::newRow("sign in, malformed") << "/v1/login"
                                        << R"({"email":)" << 400 << error;
    // Rows share one service, so Cy stays registered for the later rows. Those rows use other
    // e-mails, so they do not depend on Cy.
    QTest::newRow("register") << "/v1/register"
                              << R"({"name":"Cy","email":"cy@example.com","password":"p"})" << 201
                              << QStringList{"message"};
    // Ann exists from initTestCase, and a case-changed e-mail still clashes with it, giving 409.
    QTest::newRow("register, e-mail taken")
        << "/v1/register"
        << R"({"name":"A2","email":"Ann@Example.com","password":"p"})" << 409 << error;
    QTest::newRow("register without name") << "/v1/register"
                                           << R"({"email":"dy@example.com","password":"p"})" << 400 << error;
    QTest::newRow("register, password not text")
        << "/v1/register"
        << R"({"name":"Ed","email":"ed@example.com","password":7})" << 400 << error;
    QTest::newRow("register, malformed") << "/v1/register"
                                         << "[1," << 400 << error;
}

void AccountSimTest::answers()
{
    QFETCH(QString, path);
    QFETCH(QString, body);
    QFETCH(int, status);
    QFETCH(QStringList, keys);

    const auto result = send(path.toStdString(), body.toStdString());
    QVERIFY(result);
    QCOMPARE(result->status, status);
    QCOMPARE(result->get_header_value("Content-Type"), std::string("application/json"));
    // The non-throwing parse yields a discarded value for malformed JSON, which then fails
    // is_object.
    const json answer = json::parse(result->body, nullptr, false);
    QVERIFY(answer.is_object());
    QStringList got;
    for (const auto &[key, value] : answer.items()) {
        QVERIFY(value.is_string());
        got << QString::fromStdString(key);
    }
    QCOMPARE(got, keys);

    const auto requests = service->requests();
    // Exactly one request is logged, because init cleared the log before this row.
    QCOMPARE(requests.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(requests[0].path), path);
    QCOMPARE(QString::fromStdString(requests[0].body), body);
}

void AccountSimTest::faults_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("answer");

    const QString login = R"({"email":"ann@example.com","password":"pass:word"})";
    // Each row sets one fault by command and gives the exact status and body that fault produces.
    QTest::newRow("non-json") << "fault non-json"
                              << "/v1/login" << login << 200
                              << "<html><body><h1>Service maintenance</h1></body></html>";
    QTest::newRow("no-token") << "fault no-token"
                              << "/v1/login" << login << 200 << R"({"email":"ann@example.com","name":"Ann"})";
    QTest::newRow("error-body") << "fault error-body"
                                << "/v1/register"
                                << R"({"name":"Fay","email":"fay@example.com","password":"p"})" << 200
                                << R"({"error":"Registrations are closed."})";
    // With the slow fault set, an invalid body still gets its normal 400 answer.
    QTest::newRow("slow still answers") << "fault slow 20"
                                        << "/v1/register"
                                        << "nope" << 400 << R"({"error":"The request body is not a JSON object."})";
}

void AccountSimTest::faults()
{
    QFETCH(QString, command);
    QFETCH(QString, path);
    QFETCH(QString, body);
    QFETCH(int, status);
    QFETCH(QString, answer);

    QCOMPARE(service->command(command.toStdString()), std::string("ok\n"));
    // section(' ', 1) keeps everything after the first space; for example, "fault slow 20" gives
    // "slow 20", which the status text must contain.
    const QString fault = command.section(' ', 1);
    QVERIFY2(QString::fromStdString(service->command("status")).contains("faults: " + fault),
             service->command("status").c_str());
    const auto result = send(path.toStdString(), body.toStdString());
    QVERIFY(result);
    QCOMPARE(result->status, status);
    QCOMPARE(QString::fromStdString(result->body), answer);

    // After clear, the status shows no faults. An unknown fault name and a negative slow value are
    // refused with an answer starting "error:".
    QCOMPARE(service->command("clear"), std::string("ok\n"));
    QVERIFY(QString::fromStdString(service->command("status")).contains("faults: none"));
    QVERIFY(service->command("fault sideways").starts_with("error:"));
    QVERIFY(service->command("fault slow -5").starts_with("error:"));
}

void AccountSimTest::storeKeepsHashesAcrossRestarts()
{
    const std::string storePath = dir.filePath("users.json").toStdString();
    accountsim::ServiceOptions options;
    options.address = "127.0.94.23";
    options.port = 0;
    options.storePath = storePath;
    const std::string secret = "a very secret phrase";
    {
        accountsim::AccountService first(options);
        QVERIFY(first.start());
        QVERIFY(writeFile(dir.filePath("first-ca.pem"), first.caPem()));
        const auto registered =
            post(options.address, first.port(), dir.filePath("first-ca.pem").toStdString(), "/v1/register",
                 json{{"name", "Gil"}, {"email", "gil@example.com"}, {"password", secret}}.dump());
        QVERIFY(registered);
        QCOMPARE(registered->status, 201);
    }

    QFile stored(QString::fromStdString(storePath));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    const QByteArray text = stored.readAll();
    // The password's clear text must be absent from the store, while salt and hash fields must be
    // present.
    QVERIFY(!text.contains(QByteArray::fromStdString(secret)));
    QVERIFY(text.contains("\"salt\"") && text.contains("\"hash\""));
    // Neither group nor others may read the store.
    QCOMPARE(stored.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());

    accountsim::AccountService second(options);
    QVERIFY(second.start());
    QVERIFY(writeFile(dir.filePath("second-ca.pem"), second.caPem()));
    const std::string ca = dir.filePath("second-ca.pem").toStdString();
    // The second service loaded Gil from the store: login succeeds, and registering the same
    // e-mail again gives 409.
    const auto signedIn = post(options.address, second.port(), ca, "/v1/login",
                               json{{"email", "gil@example.com"}, {"password", secret}}.dump());
    QVERIFY(signedIn);
    QCOMPARE(signedIn->status, 200);
    const auto again = post(options.address, second.port(), ca, "/v1/register",
                            json{{"name", "Gil"}, {"email", "gil@example.com"}, {"password", "x"}}.dump());
    QVERIFY(again);
    QCOMPARE(again->status, 409);

    // Two salts for one password: equal passwords never show as equal hashes.
    QVERIFY(second.store().add("Hal", "hal@example.com", secret));
    // The file is reopened so the read starts from the beginning and sees the store after add.
    stored.close();
    QVERIFY(stored.open(QIODevice::ReadOnly));
    const json users = json::parse(stored.readAll().toStdString());
    QCOMPARE(users.size(), std::size_t(2));
    QVERIFY(users[0]["hash"] != users[1]["hash"]);
}

void AccountSimTest::onlyLoopbackAddresses()
{
    // A wildcard address, a non-loopback address, IPv6 loopback and a host name are each refused
    // at start, with an error that mentions loopback.
    for (const char *address : {"0.0.0.0", "10.0.0.1", "::1", "localhost"}) {
        accountsim::ServiceOptions options;
        options.address = address;
        options.port = 0;
        accountsim::AccountService refused(options);
        const auto started = refused.start();
        QVERIFY2(!started, address);
        QVERIFY(started.error().find("loopback") != std::string::npos);
    }
}

void AccountSimTest::seedUserText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << "Ann:ann@example.com:secret" << true << "secret";
    QTest::newRow("colon in password") << "Ann:ann@example.com:a:b" << true << "a:b";
    QTest::newRow("no password") << "Ann:ann@example.com" << false << "";
    QTest::newRow("empty name") << ":ann@example.com:secret" << false << "";
    QTest::newRow("empty password") << "Ann:ann@example.com:" << false << "";
}

void AccountSimTest::seedUserText()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, password);
    const auto user = accountsim::parseSeedUser(text.toStdString());
    QCOMPARE(user.has_value(), valid);
    if (valid)
        QCOMPARE(QString::fromStdString(user->password), password);
}

void AccountSimTest::programRunsAndTakesCommands()
{
    QProcess missingCa;
    // ACCOUNTSIM_PATH comes from the build. Without --ca-out, the program must end with exit code
    // 2.
    missingCa.start(ACCOUNTSIM_PATH, {"--port", "0"});
    QVERIFY(missingCa.waitForFinished(10000));
    QCOMPARE(missingCa.exitCode(), 2);

    const QString ca = dir.filePath("program-ca.pem");
    QProcess program;
    // --no-token starts the program with the no-token fault set, as the first login answer shows.
    program.start(ACCOUNTSIM_PATH, {"--ca-out", ca, "--address", "127.0.94.24", "--port", "0", "--user",
                                    "Ivy:ivy@example.com:ivy-pass", "--no-token"});
    QVERIFY(program.waitForStarted(5000));
    // The first stdout line announces the address and the chosen port. The pattern checks the
    // address and captures the port for the requests below.
    QTRY_VERIFY_WITH_TIMEOUT(program.canReadLine(), 10000);
    const QString ready = QString::fromUtf8(program.readLine()).trimmed();
    static const QRegularExpression pattern(R"(^ready https://127\.0\.94\.24:(\d+)$)");
    const auto match = pattern.match(ready);
    QVERIFY2(match.hasMatch(), qPrintable(ready));
    const int port = match.captured(1).toInt();

    const std::string credentials = R"({"email":"ivy@example.com","password":"ivy-pass"})";
    auto answer = post("127.0.94.24", port, ca.toStdString(), "/v1/login", credentials);
    QVERIFY(answer);
    QCOMPARE(answer->status, 200);
    QVERIFY(!json::parse(answer->body).contains("token"));

    // Commands arrive on stdin, one per line. "clear" answers "ok", and the next login carries a
    // token again.
    program.write("clear\n");
    QTRY_VERIFY_WITH_TIMEOUT(program.canReadLine(), 10000);
    QCOMPARE(program.readLine().trimmed(), QByteArray("ok"));
    answer = post("127.0.94.24", port, ca.toStdString(), "/v1/login", credentials);
    QVERIFY(answer);
    QVERIFY(json::parse(answer->body).contains("token"));

    // "quit" must end the program normally with exit code 0.
    program.write("quit\n");
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

// Runs the test slots under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(AccountSimTest)
#include "tst_accountsim.moc"
