// Every status query and setting of the device client, end to end over HTTPS
// against a simulated radio on loopback.
#include <TestServers.h>
#include <Velkor/Velkor.h>

#include <QtTest>

using namespace Velkor;

// Error is registered as a metatype so it can serve as a data column in refusedSettingFails_data.
Q_DECLARE_METATYPE(Velkor::Error)

namespace {

// Beyond 2^32 for the stations; past 2^31 also once the kernel's 32-bit queue counters wrap it.
constexpr std::int64_t kCounterStart = 6'500'000'000;

} // namespace

class DeviceOpsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void statusQueries();
    void interfaceRoutes_data();
    void interfaceRoutes();
    void powerReadBack();
    void mcsReadBack();
    void mcsOutOfRangeIsNotSent();
    void powerRange_data();
    void powerRange();
    void frequencyReadBackAfterSwitch();
    void frequencyGlobalSwitch();
    void distanceAndTransport();
    void transportRejectsUciSyntax_data();
    void transportRejectsUciSyntax();
    void serviceRestart();
    void refusedSettingFails_data();
    void refusedSettingFails();
    void failedCommandFailsTheQuery_data();
    void failedCommandFailsTheQuery();
    void mcsWithoutStations();
    void expiredSessionIsRefused();
    void wrongPasswordIsUbusStatus6();

private:
    std::unique_ptr<radiosim::Fleet> fleet;
    std::unique_ptr<Velkor::Velkor> client;
};

void DeviceOpsTest::initTestCase()
{
    // Radio 0's values are what statusQueries and the read-backs expect; 2300 mBm is read back as
    // 23.00 dBm.
    fleet = qmtest::startFleet("127.0.61.1", 2, [](std::vector<radiosim::RadioConfig> &radios) {
        radios[0].band = "5800";
        radios[0].model = "QM-5800-2K-XR";
        radios[0].channel = 149;
        radios[0].bandwidth = 20;
        radios[0].txPowerMbm = 2300;
        radios[0].stations = {{"", -60, -95}, {"", -70, -95}};
        radios[0].counterStart = kCounterStart;
        // Radio 1 has no stations, for mcsWithoutStations, and lists routes and neighbours as
        // text, for the "texts" row of interfaceRoutes.
        radios[1].stations.clear();
        radios[1].routesAsText = true;
    });
    QVERIFY(fleet);
}

void DeviceOpsTest::cleanupTestCase()
{
    // The client is destroyed before the fleet it is connected to.
    client.reset();
    fleet.reset();
}

void DeviceOpsTest::init()
{
    // Faults set by a failed test would otherwise carry into the next one.
    fleet->setFaults(0, {});
    // A new client and session per test, so expireSessions in one test does not affect the next.
    client = std::make_unique<Velkor::Velkor>(fleet->host(0), true);
    QVERIFY(client->authenticate("admin", "admin").has_value());
}

void DeviceOpsTest::statusQueries()
{
    const auto firmware = client->getFirmware();
    QVERIFY(firmware.has_value());
    QCOMPARE(firmware->model, std::string("QM-5800-2K-XR"));
    QCOMPARE(firmware->sub_model, std::string("5800"));
    QCOMPARE(firmware->release.distribution, std::string("QuillOS"));

    const auto info = client->getWirelessInfo();
    QVERIFY(info.has_value());
    QCOMPARE(info->channel, std::string("149"));
    QCOMPARE(info->frequency, std::string("5745"));
    QCOMPARE(info->width, std::string("20 MHz"));
    QCOMPARE(info->txpower, std::string("23.00 dBm"));
    QCOMPARE(info->multicastTxq.tx_packets, 4520);
    // The queue byte counter wraps at 2^32: 6,500,000,000 + 610,344 = 6,500,610,344, minus
    // 4,294,967,296 gives 2,205,643,048, still above 2^31.
    QCOMPARE(info->multicastTxq.tx_bytes, (kCounterStart + 610344) % (std::int64_t(1) << 32));

    const auto stations = client->getAssociations();
    QVERIFY2(stations.has_value(), stations ? "" : stations.error().message.c_str());
    QCOMPARE(stations->size(), 2u);
    QVERIFY(stations->front().signal < -40 && stations->front().noise == -95);
    // Station byte counters are not wrapped, so they stay at or above the 6.5 billion start.
    QVERIFY(stations->front().rx.bytes >= kCounterStart);
    QVERIFY(client->getMcs().has_value());

    const auto ip = client->getIp();
    QVERIFY(ip.has_value());
    QVERIFY(ip->up);
    QCOMPARE(ip->ipv4_address.size(), 1u);

    const auto link = client->getLinkState();
    QVERIFY(link.has_value());
    QCOMPARE(link->oper_chan, 149);
    QCOMPARE(link->sta_stats.size(), 2u);
    // Link-state counters keep the full 64-bit value, start plus 123456.
    QCOMPARE(link->sta_stats.front().tx_bytes, kCounterStart + 123456);

    const auto gps = client->getGps();
    QVERIFY(gps.has_value());
    QCOMPARE(gps->first, gps->second);
    QCOMPARE(*client->getTemperature(), 45);
    QCOMPARE(*client->getBattery(), 24);

    const auto bands = client->getAllSupportedFrequencies();
    QVERIFY(bands.has_value());
    // Three bands are listed; the second is the radio's own 5800 band, first channel 149 at 5745
    // MHz.
    QCOMPARE(bands->size(), 3u);
    QCOMPARE(bands->at(1).model, std::string("5800"));
    QCOMPARE(bands->at(1).channels.front(), (Channel{149, 5745}));
}

void DeviceOpsTest::interfaceRoutes_data()
{
    QTest::addColumn<int>("radio");
    QTest::addColumn<QString>("nexthop");
    QTest::addColumn<QString>("neighborMac");
    QTest::addColumn<bool>("neighborIsRouter");
    // Radio 0 gives objects with nexthop, neighbour MAC and router flag; radio 1's text entries
    // leave those as "N/A" and false.
    QTest::newRow("objects, as radios list them") << 0 << "192.0.2.254"
                                                  << "02:51:00:00:00:fe" << true;
    QTest::newRow("texts") << 1 << "N/A"
                           << "N/A" << false;
}

void DeviceOpsTest::interfaceRoutes()
{
    QFETCH(int, radio);
    QFETCH(QString, nexthop);
    QFETCH(QString, neighborMac);
    QFETCH(bool, neighborIsRouter);
    Velkor::Velkor radioClient(fleet->host(radio), true);
    QVERIFY(radioClient.authenticate("admin", "admin").has_value());
    const auto ip = radioClient.getIp();
    QVERIFY2(ip.has_value(), ip ? "" : ip.error().message.c_str());
    QCOMPARE(ip->route.size(), 1u);
    QCOMPARE(ip->route.front().target, std::string("0.0.0.0"));
    QCOMPARE(ip->route.front().mask, 0);
    QCOMPARE(QString::fromStdString(ip->route.front().nexthop), nexthop);
    QCOMPARE(ip->ipv6_prefix.size(), 1u);
    QVERIFY(ip->ipv6_prefix.front().address.starts_with("fd51:"));
    QCOMPARE(ip->ipv6_prefix.front().mask, 48);
    QCOMPARE(ip->ipv6_prefix_assignment.front().address, ip->ipv6_prefix.front().address);
    QCOMPARE(ip->ipv6_prefix_assignment.front().mask, 64);
    QCOMPARE(ip->neighbors.size(), 1u);
    QCOMPARE(ip->neighbors.front().address, std::string("192.0.2.254"));
    QCOMPARE(QString::fromStdString(ip->neighbors.front().mac), neighborMac);
    QCOMPARE(ip->neighbors.front().router, neighborIsRouter);
}

void DeviceOpsTest::powerReadBack()
{
    // 20 dBm reaches the radio as 2000 mBm, a factor of 100.
    QVERIFY(client->setPower(20, true).has_value());
    QCOMPARE(*client->getPower(), 20);
    QCOMPARE(fleet->radio(0).txPowerMbm(), 2000);
    // nullopt drops the fixed power, and the read returns to the configured 23 dBm.
    QVERIFY(client->setPower(std::nullopt, true).has_value());
    QCOMPARE(*client->getPower(), 23);
}

void DeviceOpsTest::mcsReadBack()
{
    QVERIFY(client->setMcs(7).has_value());
    QCOMPARE(*client->getMcs(), 7);
    // 14 is the top of the accepted range.
    QVERIFY(client->setMcs(14).has_value());
    QCOMPARE(*client->getMcs(), 14);
    QVERIFY(client->setMcs(std::nullopt).has_value());
    // Clearing leaves the radio with no fixed MCS at all.
    QVERIFY(!fleet->radio(0).fixedMcs().has_value());
}

void DeviceOpsTest::mcsOutOfRangeIsNotSent()
{
    const int before = fleet->radio(0).requestCount();
    // Values just outside 0 to 14 on both sides are refused with an Invalid error.
    for (int bad : {15, -1}) {
        const auto result = client->setMcs(bad);
        QVERIFY(!result);
        QCOMPARE(result.error(), (Error{ErrorKind::Invalid, -1, "MCS value must be within 0 and 14 inclusive."}));
    }
    // An unchanged request count shows the check runs before anything is sent.
    QCOMPARE(fleet->radio(0).requestCount(), before);
}

void DeviceOpsTest::powerRange_data()
{
    QTest::addColumn<int>("power");
    QTest::addColumn<bool>("dBm");
    QTest::addColumn<bool>("sent");
    // dBm is accepted from 0 to 30 and mBm up to 3000, so each row sits on or just past a bound.
    QTest::newRow("-1 dBm") << -1 << true << false;
    QTest::newRow("99 dBm") << 99 << true << false;
    QTest::newRow("31 dBm") << 31 << true << false;
    QTest::newRow("0 dBm") << 0 << true << true;
    QTest::newRow("30 dBm") << 30 << true << true;
    QTest::newRow("3001 mBm") << 3001 << false << false;
    QTest::newRow("3000 mBm") << 3000 << false << true;
}

void DeviceOpsTest::powerRange()
{
    QFETCH(int, power);
    QFETCH(bool, dBm);
    QFETCH(bool, sent);
    const int before = fleet->radio(0).requestCount();
    const auto result = client->setPower(power, dBm);
    QCOMPARE(result.has_value(), sent);
    // An accepted value costs exactly one request, a refused one none.
    QCOMPARE(fleet->radio(0).requestCount(), before + (sent ? 1 : 0));
    if (!sent) {
        QCOMPARE(result.error().kind, ErrorKind::Invalid);
        QCOMPARE(result.error().code, -1);
        // Only the message's start is fixed; the upper bound it names depends on the unit.
        QVERIFY(result.error().message.starts_with("Power value must be within 0 and "));
    }
}

void DeviceOpsTest::frequencyReadBackAfterSwitch()
{
    QVERIFY(client->setFrequency("5800", "157", "40").has_value());
    // The switch takes effect later, so the read is polled for up to 5 s; value_or turns a failed
    // read into an unequal value that is retried. Channel 157 is 5000 + 5 × 157 = 5785 MHz.
    QTRY_COMPARE_WITH_TIMEOUT(client->getFrequency().value_or(Frequency{}), (Frequency{"5800", 157, 5785, 40}), 5000);
    QVERIFY(client->setFrequency("2450", "6", "20").has_value());
    // Channel 6 in the 2450 band is 2407 + 5 × 6 = 2437 MHz.
    QTRY_COMPARE_WITH_TIMEOUT(client->getFrequency().value_or(Frequency{}), (Frequency{"2450", 6, 2437, 20}), 5000);
}

void DeviceOpsTest::frequencyGlobalSwitch()
{
    // Here the frequency is given and the channel follows: (5805 − 5000) / 5 = channel 161.
    QVERIFY(client->setFrequencyGlobal("5800", "5805", "20", 3).has_value());
    QTRY_COMPARE_WITH_TIMEOUT(client->getFrequency().value_or(Frequency{}), (Frequency{"5800", 161, 5805, 20}), 5000);
    // A non-numeric frequency is refused as Invalid.
    const auto bad = client->setFrequencyGlobal("5800", "fast", "20", 3);
    QVERIFY(!bad);
    QCOMPARE(bad.error().kind, ErrorKind::Invalid);
}

void DeviceOpsTest::distanceAndTransport()
{
    QVERIFY(client->setDistance(2500).has_value());
    QCOMPARE(*client->getDistance(), 2500);
    QVERIFY(client->setTransport("udp").has_value());
    QCOMPARE(*client->getTransport(), std::string("udp"));
    // Digits, hyphen, dot and underscore all pass the transport check.
    QVERIFY(client->setTransport("tcp-4.v2_x").has_value());
    QCOMPARE(*client->getTransport(), std::string("tcp-4.v2_x"));
}

void DeviceOpsTest::transportRejectsUciSyntax_data()
{
    QTest::addColumn<QString>("transport");
    // Each value holds something the check refuses: nothing at all, a quote, a space, an equals
    // sign, a line feed.
    QTest::newRow("empty") << "";
    QTest::newRow("quote") << "tcp'; reboot; '";
    QTest::newRow("space") << "tcp udp";
    QTest::newRow("equals") << "a=b";
    QTest::newRow("line feed") << "tcp\nudp";
}

void DeviceOpsTest::transportRejectsUciSyntax()
{
    QFETCH(QString, transport);
    const int before = fleet->radio(0).requestCount();
    const auto result = client->setTransport(transport.toStdString());
    QVERIFY(!result);
    QCOMPARE(result.error(), (Error{ErrorKind::Invalid, -1, "Invalid transport value"}));
    // None of these values reaches the radio.
    QCOMPARE(fleet->radio(0).requestCount(), before);
}

void DeviceOpsTest::serviceRestart()
{
    // Each of the five services is restarted once and must succeed.
    for (auto service : {Service::Network, Service::Diffserv, Service::AcsMultiband, Service::Socat, Service::Firewall})
        QVERIFY(client->serviceRestart(service).has_value());
}

namespace {

// One setter to try under a refusal: name labels the data row, apply runs it on the client.
struct WaitingSetter {
    const char *name;
    Result<void> (*apply)(const Velkor::Velkor &client);
};

// Rows refer to setters by their index in this table.
const WaitingSetter kWaitingSetters[] = {
    {"setMcs", [](const Velkor::Velkor &c) { return c.setMcs(5); }},
    {"setPower", [](const Velkor::Velkor &c) { return c.setPower(11, true); }},
    {"setDistance", [](const Velkor::Velkor &c) { return c.setDistance(4321); }},
    {"setTransport", [](const Velkor::Velkor &c) { return c.setTransport("sctp"); }},
    {"serviceRestart", [](const Velkor::Velkor &c) { return c.serviceRestart(Service::Socat); }},
};

} // namespace

void DeviceOpsTest::refusedSettingFails_data()
{
    QTest::addColumn<QString>("refusal"); // control command, %1 the radio
    QTest::addColumn<int>("setter");
    QTest::addColumn<Error>("expected");
    struct Refusal {
        const char *name;
        const char *command;
        Error error;
    };
    // Each refusal pairs a fleet command with the error every setter must return under it.
    const Refusal refusals[] = {
        {"permission denied", "fault %1 ubus-status 6", {ErrorKind::Ubus, 6, "UBUS status not OK"}},
        {"command cut off", "fault %1 command-runtime 4000", {ErrorKind::Ubus, 7, "UBUS status not OK"}},
        {"session gone", "expire %1", {ErrorKind::Parse, -32002, "Access denied"}},
        {"command exits 234",
         "fault %1 exec-exit 234",
         {ErrorKind::Ubus, -1, "Command failed with exit code 234: command failed: Operation not permitted (-1)"}},
    };
    for (const Refusal &refusal : refusals) {
        for (int setter = 0; setter < int(std::size(kWaitingSetters)); ++setter) {
            // A cut-off command costs the radio's 3 s limit: once is enough.
            if (QByteArray(refusal.command).contains("command-runtime") && setter > 0)
                continue;
            // Row names join refusal and setter, e.g. "session gone, setTransport".
            QTest::addRow("%s, %s", refusal.name, kWaitingSetters[setter].name)
                << QString::fromLatin1(refusal.command) << setter << refusal.error;
        }
    }
}

void DeviceOpsTest::refusedSettingFails()
{
    QFETCH(QString, refusal);
    QFETCH(int, setter);
    QFETCH(Error, expected);
    // Fixed MCS and tx power as the radio holds them, plus distance and transport as the client
    // reads them.
    const auto settings = [this] {
        return std::tuple(fleet->radio(0).fixedMcs(), fleet->radio(0).txPowerMbm(), client->getDistance(),
                          client->getTransport());
    };
    // Taken before the fault, while every read still works.
    const auto before = settings();

    // %1 becomes radio 0's host; the control channel answers "ok\n" when it accepts the command.
    QCOMPARE(fleet->command(refusal.arg(QString::fromStdString(fleet->host(0))).toStdString()), std::string("ok\n"));
    const auto result = kWaitingSetters[setter].apply(*client);
    // Cleared at once, so the reads in settings() below run on a healthy radio.
    fleet->command("clear all");
    QVERIFY(!result);
    QCOMPARE(result.error(), expected);

    // A new log-in, needed after the session-gone row and harmless after the others.
    QVERIFY(client->authenticate().has_value());
    QVERIFY(settings() == before); // the radio changed nothing
}

namespace {

// A read that runs a command, its typed result reduced to success or error.
struct CommandQuery {
    const char *name;
    Result<void> (*read)(const Velkor::Velkor &client);
};

// Keeps only the error, so queries with different value types fit one function-pointer table.
template <typename T> Result<void> outcome(const Result<T> &result)
{
    return result ? Result<void>() : Result<void>(std::unexpected(result.error()));
}

// Every query that runs a command on the radio ("file exec").
const CommandQuery kCommandQueries[] = {
    {"getWirelessInfo", [](const Velkor::Velkor &c) { return outcome(c.getWirelessInfo()); }},
    {"getLinkState", [](const Velkor::Velkor &c) { return outcome(c.getLinkState()); }},
    {"getGps", [](const Velkor::Velkor &c) { return outcome(c.getGps()); }},
    {"getTemperature", [](const Velkor::Velkor &c) { return outcome(c.getTemperature()); }},
    {"getBattery", [](const Velkor::Velkor &c) { return outcome(c.getBattery()); }},
    {"getAllSupportedFrequencies", [](const Velkor::Velkor &c) { return outcome(c.getAllSupportedFrequencies()); }},
    {"getDistance", [](const Velkor::Velkor &c) { return outcome(c.getDistance()); }},
    {"getTransport", [](const Velkor::Velkor &c) { return outcome(c.getTransport()); }},
    {"getPower", [](const Velkor::Velkor &c) { return outcome(c.getPower()); }},
    {"getFrequency", [](const Velkor::Velkor &c) { return outcome(c.getFrequency()); }},
};

} // namespace

void DeviceOpsTest::failedCommandFailsTheQuery_data()
{
    QTest::addColumn<int>("query");
    // Rows refer to queries by their index in kCommandQueries.
    for (int i = 0; i < int(std::size(kCommandQueries)); ++i)
        QTest::newRow(kCommandQueries[i].name) << i;
}

// The setters' rule holds for reads too: a command that exits non-zero is the read's
// error, with the radio's reason, not an empty or missing output.
void DeviceOpsTest::failedCommandFailsTheQuery()
{
    QFETCH(int, query);
    // Every exec command now exits 234, with the radio's reason on stderr.
    QCOMPARE(fleet->command("fault " + fleet->host(0) + " exec-exit 234"), std::string("ok\n"));
    const auto result = kCommandQueries[query].read(*client);
    fleet->command("clear all");
    QVERIFY(!result);
    QCOMPARE(result.error(),
             (Error{ErrorKind::Ubus, -1,
                    "Command failed with exit code 234: command failed: Operation not permitted (-1)"}));
    // Once cleared, the same query succeeds, so the failure came from the fault.
    QVERIFY(kCommandQueries[query].read(*client).has_value());
}

void DeviceOpsTest::mcsWithoutStations()
{
    // Radio 1 has no stations, so there is nothing to read an MCS from.
    Velkor::Velkor lonely(fleet->host(1), true);
    QVERIFY(lonely.authenticate("admin", "admin").has_value());
    QCOMPARE(lonely.getAssociations()->size(), 0u);
    // An empty station list is an Invalid error, not an MCS of zero.
    QCOMPARE(lonely.getMcs().error(), (Error{ErrorKind::Invalid, -1, "Associations list is empty"}));
}

void DeviceOpsTest::expiredSessionIsRefused()
{
    fleet->radio(0).expireSessions();
    // The read fails with -32002 rather than logging in again on its own; it works once
    // authenticate has run.
    QCOMPARE(client->getFirmware().error(), (Error{ErrorKind::Parse, -32002, "Access denied"}));
    QVERIFY(client->authenticate().has_value());
    QVERIFY(client->getFirmware().has_value());
}

void DeviceOpsTest::wrongPasswordIsUbusStatus6()
{
    Velkor::Velkor intruder(fleet->host(0), true);
    // A wrong password is ubus status 6, and no token is kept afterwards.
    QCOMPARE(intruder.authenticate("admin", "wrong").error(), (Error{ErrorKind::Ubus, 6, "UBUS status not OK"}));
    QVERIFY(!intruder.getToken());
}

QTEST_GUILESS_MAIN(DeviceOpsTest)
#include "tst_device_ops.moc"
