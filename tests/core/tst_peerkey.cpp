// The radio's public key: learned without sending anything, required by every request.
#include <TestServers.h>
#include <Velkor/Velkor.h>

#include <mutex>

#include <QtTest>

using Velkor::ErrorKind;

namespace {

// A well-formed pin of no radio's key.
const std::string kForeignPin = "sha256//" + std::string(43, 'A') + "=";

} // namespace

// Runs against one simulated radio, started once for all slots. The requests log shows whether a
// request did or did not reach the radio.
class PeerKeyTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void presentedKeyIsTheRadiosAndSendsNothing();
    void pinnedRequests_data();
    void pinnedRequests();
    void rekeyedRadioIsRefusedBeforeTheLogIn();
    void unreachableRadioHasNoKey();

private:
    std::string host() const { return fleet->host(0); }
    // Locks because the simulator's connection threads append to requests while a slot reads it.
    // The mutex is mutable so this const accessor can take it.
    int requestCount() const
    {
        std::lock_guard lock(mutex);
        return static_cast<int>(requests.size());
    }

    std::unique_ptr<radiosim::Fleet> fleet;
    mutable std::mutex mutex;
    std::vector<std::string> requests; // written on the simulator's connection threads
};

void PeerKeyTest::initTestCase()
{
    // The callback appends every line the fleet reports, under the same mutex. The fleet then
    // lives until the test case ends, so every slot talks to the same radio with the same key
    // until it is rekeyed.
    fleet = qmtest::startFleet("127.0.123.41", 1, {}, [this](const std::string &line) {
        std::lock_guard lock(mutex);
        requests.push_back(line);
    });
    QVERIFY(fleet);
}

// Clearing before every slot, and before every data row, makes each count start at zero.
void PeerKeyTest::init()
{
    std::lock_guard lock(mutex);
    requests.clear();
}

// The key read without logging in must equal the fleet's pin of radio 0, while both the callback
// log and the radio's own count stay at zero.
void PeerKeyTest::presentedKeyIsTheRadiosAndSendsNothing()
{
    Velkor::Velkor client(host(), true);
    const auto key = client.presentedKey();
    QVERIFY2(key.has_value(), key ? "" : key.error().message.c_str());
    QCOMPARE(*key, fleet->publicKeyPin(0));
    QVERIFY(key->starts_with("sha256//"));
    QCOMPARE(requestCount(), 0);
    QCOMPARE(fleet->radio(0).requestCount(), 0);
}

void PeerKeyTest::pinnedRequests_data()
{
    QTest::addColumn<bool>("radiosOwnKey");
    QTest::newRow("the radio's key") << true;
    QTest::newRow("another key") << false;
}

// With the radio's own pin the log-in passes and exactly one request is logged. With kForeignPin
// it fails as a Network error with code kPeerKeyMismatch and nothing is logged, so the credentials
// never left the client.
void PeerKeyTest::pinnedRequests()
{
    QFETCH(bool, radiosOwnKey);
    Velkor::Velkor client(host(), true);
    client.setPinnedKey(radiosOwnKey ? fleet->publicKeyPin(0) : kForeignPin);
    const auto login = client.authenticate("admin", "admin");
    if (radiosOwnKey) {
        QVERIFY2(login.has_value(), login ? "" : login.error().message.c_str());
        QCOMPARE(requestCount(), 1);
        return;
    }
    QVERIFY(!login);
    QCOMPARE(login.error().kind, ErrorKind::Network);
    QCOMPARE(login.error().code, Velkor::kPeerKeyMismatch);
    QVERIFY(login.error().message.starts_with("Failed to send request: SSL_PINNEDPUBKEYNOTMATCH"));
    QCOMPARE(requestCount(), 0);
}

// Trace: pin the key and log in (1 request), then rekey. The stored-credential log-in and
// getFirmware both fail on the pin, with the count still 1, and presentedKey returns the new pin.
// Pinning the new pin lets the log-in through (2 requests).
void PeerKeyTest::rekeyedRadioIsRefusedBeforeTheLogIn()
{
    const std::string before = fleet->publicKeyPin(0);
    Velkor::Velkor client(host(), true);
    client.setPinnedKey(before);
    QVERIFY(client.authenticate("admin", "admin").has_value());
    QCOMPARE(requestCount(), 1);

    // The simulator's own command, as on its control port: answers with the new key.
    const std::string reply = fleet->command("rekey " + host());
    const std::string after = fleet->publicKeyPin(0);
    QCOMPARE(reply, host() + " " + after + "\n");
    QVERIFY(after != before);

    const auto relogin = client.authenticate();
    QVERIFY(!relogin);
    QCOMPARE(relogin.error().code, Velkor::kPeerKeyMismatch);
    const auto status = client.getFirmware();
    QVERIFY(!status);
    QCOMPARE(status.error().code, Velkor::kPeerKeyMismatch);
    QCOMPARE(requestCount(), 1); // neither the password nor the session crossed
    // value_or turns a failed read into an empty string, so the comparison fails rather than
    // reading an error.
    QCOMPARE(client.presentedKey().value_or(""), after);

    client.setPinnedKey(after);
    QVERIFY(client.authenticate().has_value());
    QCOMPARE(requestCount(), 2);
}

void PeerKeyTest::unreachableRadioHasNoKey()
{
    // closedPort gives a port with no listener, so reading the key fails to connect and reports a
    // Network error.
    Velkor::Velkor client("127.0.0.1:" + std::to_string(qmtest::closedPort()), true);
    const auto key = client.presentedKey();
    QVERIFY(!key);
    QCOMPARE(key.error().kind, ErrorKind::Network);
    QVERIFY(key.error().message.find("COULDNT_CONNECT") != std::string::npos);
}

QTEST_GUILESS_MAIN(PeerKeyTest)
#include "tst_peerkey.moc"
