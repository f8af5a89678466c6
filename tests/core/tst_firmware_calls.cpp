// The firmware calls against the simulated radio: the upload in chunks under the web
// server's body limit, the checksum, sysupgrade's test and the upgrade with the restart.
#include <TestServers.h>
#include <Velkor/FirmwareUpload.h>
#include <Velkor/HttpTransport.h>
#include <Velkor/Velkor.h>

#include <QtTest>

#include <atomic>
#include <mutex>

using namespace Velkor;

namespace {

// Logs in as admin/admin to the fleet radio at `index` and returns the client, or null when
// authentication fails, so each caller can QVERIFY it before use.
std::unique_ptr<Velkor::Velkor> loggedIn(radiosim::Fleet &fleet, std::size_t index)
{
    auto client = std::make_unique<Velkor::Velkor>(fleet.host(index), true);
    if (!client->authenticate("admin", "admin"))
        return nullptr;
    return client;
}

} // namespace

class FirmwareCallsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void chunksFitTheBodyLimit_data();
    void chunksFitTheBodyLimit();
    void oversizedRequestIsRefused();
    void uploadInChunksMatchesChecksum();
    void writeOutsideTemporaryFolderIsRefused();
    void imageTestRefusals_data();
    void imageTestRefusals();
    void upgradeRestartsWithNewVersionAndKeepsSettings();
    void radioMessagesAreEscapedAndCapped();

private:
    // Started once in initTestCase and shared by every slot. Qt runs slots in declaration order,
    // so the upgrade test, which expects radio 0 still on 3.4.1, relies on no earlier slot
    // upgrading that radio.
    std::unique_ptr<radiosim::Fleet> fleet;
    std::mutex logMutex;
    // Filled by the fleet's request callback and cleared in uploadInChunksMatchesChecksum, both
    // under logMutex.
    std::vector<std::string> requests;
};

void FirmwareCallsTest::initTestCase()
{
    // Starts three radios on 127.0.93.1. Each stays down 400 ms during an upgrade, radio 1 refuses
    // the image test and radio 2 refuses file writes. imageTestRefusals and
    // writeOutsideTemporaryFolderIsRefused pick radios by these indexes.
    fleet = qmtest::startFleet(
        "127.0.93.1", 3,
        [](std::vector<radiosim::RadioConfig> &radios) {
            for (auto &radio : radios)
                radio.upgradeDownMs = 400;
            radios[1].faults.upgrade.refuseTest = true;
            radios[2].faults.upgrade.refuseWrite = true;
        },
        [this](const std::string &line) {
            std::lock_guard lock(logMutex);
            requests.push_back(line);
        });
    QVERIFY(fleet);
}

void FirmwareCallsTest::chunksFitTheBodyLimit_data()
{
    // Rows cover many chunks, a small 4096-byte limit, and a one-byte image. The one-byte image
    // needs a single write, so it skips the closeness check at the end.
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("imageBytes");
    QTest::newRow("64 KiB, several chunks") << 65536 << 200'000;
    QTest::newRow("64 KiB, one byte") << 65536 << 1;
    QTest::newRow("small limit") << 4096 << 20'000;
}

void FirmwareCallsTest::chunksFitTheBodyLimit()
{
    QFETCH(int, limit);
    QFETCH(int, imageBytes);
    // A scripted server keeps every body; each must fit, whatever the path and token.
    qmtest::ScriptedServer server;
    QVERIFY(server.started());
    // Any request without a queued reply gets the plain [0] result. The single queued reply
    // carries a session and answers the login.
    server.replyAlways(qmtest::jsonReply(R"({"jsonrpc":"2.0","id":1,"result":[0]})"));
    server.reply(qmtest::jsonReply(
        R"({"jsonrpc":"2.0","id":1,"result":[0,{"ubus_rpc_session":"0123456789abcdef0123456789abcdef"}]})"));
    Velkor::Velkor client(server.url(), false);
    QVERIFY(client.authenticate("admin", "admin"));
    FirmwareCommands commands;
    commands.requestBodyLimit = static_cast<std::size_t>(limit);
    FirmwareCalls calls(client, commands);
    const std::string image(static_cast<std::size_t>(imageBytes), 'q');
    // The long name lengthens the path repeated in each write's JSON envelope, so chunkBytes must
    // leave room for it below the limit.
    const std::string path = calls.remotePath("quillmast-a-rather-long-image-name-for-the-envelope.bin");
    const auto sent = calls.upload(path, image);
    QVERIFY2(sent, sent ? "" : sent.error().message.c_str());
    const auto bodies = server.bodies();
    // Body 0 is the login; each later body is one write.
    const std::size_t writes = bodies.size() - 1;
    const std::size_t chunk = calls.chunkBytes(path);
    // The write count is the image size divided by the chunk, rounded up. If chunkBytes gave
    // 60000, a 200000-byte image would take (200000 + 59999) / 60000 = 4 writes.
    QCOMPARE(writes, (image.size() + chunk - 1) / chunk);
    for (std::size_t i = 1; i < bodies.size(); ++i) {
        QVERIFY2(bodies[i].size() <= static_cast<std::size_t>(limit), std::to_string(bodies[i].size()).c_str());
        const auto request = json::parse(bodies[i]);
        // The first write has append false, so it starts the file afresh; each later write
        // appends.
        QCOMPARE(request["params"][3]["append"].get<bool>(), i > 1);
    }
    // Not wasteful either: the largest request is close to the limit when there is more than a chunk.
    if (writes > 1)
        QVERIFY(bodies[1].size() > static_cast<std::size_t>(limit) - 200);
}

void FirmwareCallsTest::oversizedRequestIsRefused()
{
    // Raw posts skip the client and test the simulator's own cap. One byte over the cap gets the
    // plain-text refusal. Cap − 2 spaces plus "{}" is exactly the cap and is not refused.
    const std::string url = "https://" + fleet->host(0) + "/ubus";
    const auto answer = Http::post(url, std::string(radiosim::kMaxRequestBodyBytes + 1, ' '));
    QVERIFY(answer);
    QCOMPARE(*answer, std::string("Request Entity Too Large"));
    const auto fits = Http::post(url, std::string(radiosim::kMaxRequestBodyBytes - 2, ' ') + "{}");
    QVERIFY(fits);
    QVERIFY(fits->find("Request Entity Too Large") == std::string::npos);
}

void FirmwareCallsTest::uploadInChunksMatchesChecksum()
{
    auto client = loggedIn(*fleet, 0);
    QVERIFY(client);
    FirmwareCalls calls(*client);
    // A 300000-byte image built with a 3.5.0 version header.
    const std::string image = radiosim::makeTestImage("3.5.0", 300'000);
    const std::string path = calls.remotePath("quillmast-test.bin");
    {
        std::lock_guard lock(logMutex);
        requests.clear();
    }
    std::vector<std::size_t> progress;
    // The callback gets the running total of bytes sent. The checks require at least five calls,
    // in ascending order, ending at the full size.
    QVERIFY(calls.upload(path, image, [&](std::size_t sent) { progress.push_back(sent); }));
    QCOMPARE(fleet->radio(0).storedFileBytes(path), std::optional<std::size_t>(image.size()));
    QVERIFY(progress.size() >= 5);
    QCOMPARE(progress.back(), image.size());
    QVERIFY(std::is_sorted(progress.begin(), progress.end()));
    const auto sum = calls.remoteMd5(path);
    QVERIFY(sum);
    // The remote sum must equal the local one. The fixed known answer below then checks md5Hex
    // itself, so two equally wrong hashes cannot pass together.
    QCOMPARE(*sum, md5Hex(image));
    QCOMPARE(md5Hex("The quick brown fox jumps over the lazy dog"), std::string("9e107d9d372bb6826bd81d3542a419d6"));

    // Uploading again replaces the file, it does not grow it.
    QVERIFY(calls.upload(path, image.substr(0, 1000)));
    QCOMPARE(fleet->radio(0).storedFileBytes(path), std::optional<std::size_t>(1000));

    // Asking for the sum of a file that was never written fails with error code 4.
    const auto missing = calls.remoteMd5(calls.remotePath("nothing-here"));
    QVERIFY(!missing);
    QCOMPARE(missing.error().code, 4);
}

void FirmwareCallsTest::writeOutsideTemporaryFolderIsRefused()
{
    auto client = loggedIn(*fleet, 0);
    QVERIFY(client);
    FirmwareCommands outside;
    outside.uploadFolder = "/etc";
    FirmwareCalls calls(*client, outside);
    // With the folder moved to /etc, the write fails with code 6 and a message naming the access
    // rules.
    const auto written = calls.upload(calls.remotePath("x.bin"), "abc");
    QVERIFY(!written);
    QCOMPARE(written.error().code, 6);
    QVERIFY(QString::fromStdString(written.error().message).contains("access rules do not allow"));

    FirmwareCommands escaping;
    // The path begins with /tmp but climbs out of it, so the write must fail as well.
    escaping.uploadFolder = "/tmp/../etc";
    FirmwareCalls sneaky(*client, escaping);
    QVERIFY(!sneaky.upload(sneaky.remotePath("x.bin"), "abc"));

    // A radio whose access rules lack "file" "write" says so, with the right to grant.
    auto refusing = loggedIn(*fleet, 2);
    QVERIFY(refusing);
    FirmwareCalls denied(*refusing);
    // Radio 2 was set to refuse writes in initTestCase. The failure is a Ubus error that quotes
    // the right to grant.
    const auto refused = denied.upload(denied.remotePath("x.bin"), "abc");
    QVERIFY(!refused);
    QCOMPARE(refused.error().kind, ErrorKind::Ubus);
    QVERIFY(QString::fromStdString(refused.error().message).contains("\"file\" \"write\""));
}

void FirmwareCallsTest::imageTestRefusals_data()
{
    QTest::addColumn<int>("radio");
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QString>("expected"); // empty: accepted
    const auto bytes = [](const std::string &text) { return QByteArray::fromStdString(text); };
    QTest::newRow("valid test image") << 0 << bytes(radiosim::makeTestImage("3.5.0", 5000)) << QString();
    // The radio's newline comes back as a backslash followed by n, the way radioMessage escapes
    // it, so the expected text holds "\\n".
    QTest::newRow("no header") << 0 << QByteArray(5000, 'x') << QStringLiteral("Invalid image type.\\nImage check");
    // A four-byte tag followed by forty zero bytes, with no version text anywhere in it.
    QTest::newRow("header without version") << 0 << bytes(std::string("QMFW") + std::string(40, '\0'))
                                            << QStringLiteral("Invalid image type");
    // Radio 1 refuses the test for any image, so even a valid image is refused here.
    QTest::newRow("radio refuses the image") << 1 << bytes(radiosim::makeTestImage("3.5.0", 5000))
                                             << QStringLiteral("not supported by this image");
}

void FirmwareCallsTest::imageTestRefusals()
{
    QFETCH(int, radio);
    QFETCH(QByteArray, image);
    QFETCH(QString, expected);
    auto client = loggedIn(*fleet, static_cast<std::size_t>(radio));
    QVERIFY(client);
    FirmwareCalls calls(*client);
    const std::string path = calls.remotePath("quillmast-check.bin");
    // Each row uploads first, so only the test step can refuse.
    QVERIFY(calls.upload(path, image.toStdString()));
    const auto tested = calls.testImage(path);
    if (expected.isEmpty()) {
        QVERIFY(tested);
        return;
    }
    QVERIFY(!tested);
    const QString message = QString::fromStdString(tested.error().message);
    // A refusal carries a fixed prefix with the exit code, and the radio's text stays on one line.
    QVERIFY2(message.startsWith("Image test refused by the radio (exit code 1): "), qPrintable(message));
    QVERIFY2(message.contains(expected), qPrintable(message));
    QVERIFY(!message.contains('\n'));
    // The same image is refused by the upgrade itself: nothing goes down.
    QVERIFY(!calls.startUpgrade(path));
    QVERIFY(client->getFirmware());
}

void FirmwareCallsTest::upgradeRestartsWithNewVersionAndKeepsSettings()
{
    auto client = loggedIn(*fleet, 0);
    QVERIFY(client);
    // Power 19 is read back below as 1900 from txPowerMbm (mBm are hundredths of dBm), showing the
    // setting survives the upgrade.
    QVERIFY(client->setPower(19, true));
    FirmwareCalls calls(*client);
    const std::string path = calls.remotePath("quillmast-upgrade.bin");
    QVERIFY(calls.upload(path, radiosim::makeTestImage("3.6.0-rc1", 150'000)));
    QVERIFY(calls.testImage(path));
    const auto before = client->getFirmware();
    QVERIFY(before);
    QCOMPARE(before->release.version, std::string("3.4.1"));

    // The call itself gets no answer: the radio goes down while it is made.
    QVERIFY(calls.startUpgrade(path));
    // The token is copied now, because once the wait ends the client holds a different one.
    const std::string oldToken(*client->getToken());
    // Polls every 100 ms for up to 20 s, while the radio stays down for the 400 ms set in
    // initTestCase.
    const auto back = calls.waitUntilBack(std::chrono::seconds(20), std::chrono::milliseconds(100));
    QVERIFY2(back, back ? "" : back.error().message.c_str());
    QCOMPARE(back->release.version, std::string("3.6.0-rc1"));
    QVERIFY(std::string(*client->getToken()) != oldToken); // every session of before is gone
    QCOMPARE(fleet->radio(0).txPowerMbm(), 1900);         // settings kept
    QCOMPARE(fleet->radio(0).storedFileBytes(path), std::optional<std::size_t>()); // RAM folder emptied

    // A radio that never went away is read as it is once the wait ends.
    const auto stayed = calls.waitUntilBack(std::chrono::milliseconds(300), std::chrono::milliseconds(50));
    QVERIFY(stayed);
    QCOMPARE(stayed->release.version, std::string("3.6.0-rc1"));

    // A stop ends the wait at once.
    std::atomic<bool> stop{true};
    // The flag is already set, so the wait fails instead of running for its 30 s.
    calls.setStopFlag(&stop);
    QVERIFY(!calls.waitUntilBack(std::chrono::seconds(30), std::chrono::milliseconds(100)));
}

void FirmwareCallsTest::radioMessagesAreEscapedAndCapped()
{
    // The trailing newline is dropped and the inner one is escaped to a backslash and n.
    QCOMPARE(radioMessage("Invalid image type.\nImage check failed.\n"),
             std::string("Invalid image type.\\nImage check failed."));
    const std::string longText(2000, 'e');
    const std::string capped = radioMessage("\x1b[31m" + longText);
    // The three extra bytes are the UTF-8 ellipsis added after a cut. The escape byte of the
    // colour code must be removed.
    QVERIFY(capped.size() <= kMaxRadioMessageBytes + 3);
    QVERIFY(capped.find('\x1b') == std::string::npos);
    // 299 ASCII letters are followed by two two-byte letters. The cut must land before the
    // umlauts, not inside one, leaving the last 'a' before the ellipsis.
    const std::string umlauts = radioMessage(std::string(299, 'a') + "\xc3\xa4\xc3\xa4");
    QVERIFY(QString::fromUtf8(umlauts).endsWith(QStringLiteral("a…")));
}

QTEST_GUILESS_MAIN(FirmwareCallsTest)
#include "tst_firmware_calls.moc"
