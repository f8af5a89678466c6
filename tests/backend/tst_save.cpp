// The settings file: byte-exact record encodings, the radio array, the user group.
#include <RecordCodec.h>
#include <Save.h>
#include <Service.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <TemporaryProfile.h>

using namespace VelkorGUI;

namespace {

// Writes a 32-bit value high byte first, the integer layout the record codec is checked against.
// Passing the value through quint32 keeps the two's-complement bits of negatives, so -5 gives FF
// FF FF FB.
QByteArray be32(qint32 v)
{
    QByteArray out(4, '\0');
    out[0] = char((quint32(v) >> 24) & 0xFF);
    out[1] = char((quint32(v) >> 16) & 0xFF);
    out[2] = char((quint32(v) >> 8) & 0xFF);
    out[3] = char(quint32(v) & 0xFF);
    return out;
}

// Builds the expected text layout: a byte count of two per UTF-16 unit, so four characters give 8,
// followed by each unit with its high byte first.
QByteArray utf16Text(const QString &text)
{
    QByteArray out = be32(text.size() * 2);
    for (QChar c : text)
        out += char(c.unicode() >> 8), out += char(c.unicode() & 0xFF);
    return out;
}

// Every test stores a radio of this shape: active, with a username and password. Later checks
// search the file and the logs for that password.
RadioInfo radio(const QString &host)
{
    RadioInfo r;
    r.host = host;
    r.username = "admin";
    r.password = "s3cret-pw";
    r.state = DeviceState::ACTIVE;
    return r;
}

// Reads the file as it is on disk right now, or returns an empty string if it cannot be opened
// yet. The polling waits below therefore keep retrying until the writer thread has produced the
// file.
QString fileText(const Save &save)
{
    QFile file(save.filePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class SaveTest : public QObject {
    Q_OBJECT

private slots:
    void frequencyIsTwentyFourBytes();
    void supportedFrequenciesLayout();
    void recordRoundTrips();
    void damagedValuesStayBounded_data();
    void damagedValuesStayBounded();
    void freshProfileIsEmpty();
    void radioArrayNumberingAndRemoval();
    void removalKeepsOtherEntriesAsStored();
    void removalIsWrittenByTheWriter();
    void writeFailuresAreReported();
    void writesRecoverWhenTheFolderDoes();
    void fieldUpdatesAndReadBack();
    void missingKeysTakeDefaults();
    void userGroup();
    void fileIsPrivateAndLogsHoldNoSecrets();
    void fileLayoutIsUnchanged();
    void fieldUpdatesAreWrittenOffTheGuiThread();
    void radioTextsAreCappedWhereStored_data();
    void radioTextsAreCappedWhereStored();

private:
    // Each call to nextFile bumps this counter, so no two tests share a settings file. userGroup
    // rebuilds the current name from it to open the same file twice.
    int files = 0;
    // The leading slash matters because the name is appended to the config location, as
    // missingKeysTakeDefaults does by hand.
    QString nextFile() { return QStringLiteral("/save-%1.ini").arg(++files); }
};

void SaveTest::frequencyIsTwentyFourBytes()
{
    const Velkor::Frequency f{"2450", 6, 2437, 20};
    const QByteArray expected = be32(8) +
                                QByteArray("\0"
                                           "2\0"
                                           "4\0"
                                           "5\0"
                                           "0",
                                           8) +
                                be32(6) + be32(2437) + be32(20);
    QCOMPARE(encodeFrequency(f), expected);
    // Four bytes of count, eight bytes for four UTF-16 units, then three 32-bit integers: 4 + 8 +
    // 12 = 24.
    QCOMPARE(encodeFrequency(f).size(), 24);
    QCOMPARE(decodeFrequency(expected), f);
}

void SaveTest::supportedFrequenciesLayout()
{
    const std::vector<Velkor::SupportedFrequencies> list{{"5800", {{149, 5745}, {153, 5765}}, {20, 40, 80}}};
    // Layout: the entry count, then for each entry its model text, a channel count followed by two
    // integers per channel, and a bandwidth count followed by its integers.
    const QByteArray expected = be32(1) + utf16Text("5800") + be32(2) + be32(149) + be32(5745) + be32(153) +
                                be32(5765) + be32(3) + be32(20) + be32(40) + be32(80);
    QCOMPARE(encodeSupportedFrequencies(list), expected);
    QCOMPARE(decodeSupportedFrequencies(expected), list);
    // An empty list survives the round trip as an empty vector, not as a damaged read.
    QCOMPARE(decodeSupportedFrequencies(encodeSupportedFrequencies({})), std::vector<Velkor::SupportedFrequencies>{});
}

void SaveTest::recordRoundTrips()
{
    Velkor::Firmware firmware;
    // A non-ASCII hostname held as UTF-8 in std::string must come back unchanged after passing
    // through the UTF-16 text encoding.
    firmware.hostname = "ridge \xC3\xA9";
    firmware.release.version = "3.4.1";
    firmware.sub_model = "5800";
    QCOMPARE(decodeFirmware(encodeFirmware(firmware)), firmware);

    const Velkor::Firmware empty{"", "", "", "", "", {"", "", "", "", ""}, "", ""};
    // Seven top-level texts plus five in release make twelve counts, and 12 × 4 bytes = 48.
    QCOMPARE(encodeFirmware(empty), QByteArray(48, '\0')); // twelve zero byte counts

    Velkor::WirelessInfo info{9,        "0x1",       "02:51:00:3c:01:00",        "mesh point", 0, "36", "5180",
                              "80 MHz", "23.00 dBm", {1, 2, 3, 4, 5, 6, 7, 8, 9}};
    const QByteArray bytes = encodeWirelessInfo(info);
    // The record starts with its first integer field and ends with the last value of the nested
    // counter block, both 9 here, which fixes the field order at both ends.
    QCOMPARE(bytes.left(4), be32(9));
    QCOMPARE(bytes.right(4), be32(9));
    QCOMPARE(decodeWirelessInfo(bytes), info);
    // The file's layout stays 32-bit: a counter beyond it is held at the limit.
    info.multicastTxq.tx_bytes = 5'000'000'000;
    QCOMPARE(encodeWirelessInfo(info).size(), bytes.size());
    // 5'000'000'000 does not fit in qint32, so the decoder must read 2147483647 and not the
    // wrapped low bits, while the record keeps the same size.
    QCOMPARE(decodeWirelessInfo(encodeWirelessInfo(info)).multicastTxq.tx_bytes, 2147483647);
}

void SaveTest::damagedValuesStayBounded_data()
{
    // Each row is a damaged supportedFrequencies blob plus the entry count and first model the
    // decoder must return. A count that claims more than the bytes hold must be bounded by what is
    // actually present.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("entries");
    QTest::addColumn<QString>("firstModel");
    // A huge entry count followed by only one text leaves no complete entry, so the result is zero
    // entries.
    QTest::newRow("inflated entry count") << (be32(0x7FFFFFFF) + utf16Text("x")) << 0 << "";
    QTest::newRow("negative entry count") << be32(-5) << 0 << "";
    // A text count far beyond the remaining bytes gives an empty model, but the entry itself is
    // kept.
    QTest::newRow("inflated text count") << (be32(1) + be32(0x7FFFFFF0) + be32(0) + be32(0)) << 1 << "";
    // Only one integer follows a channel count of 100000000, so at most one channel may be
    // decoded.
    QTest::newRow("inflated channel count") << (be32(1) + utf16Text("2450") + be32(100000000) + be32(1)) << 1 << "2450";
    // The blob claims two entries but the first is cut in the middle of its channel, so nothing is
    // returned.
    QTest::newRow("truncated") << (be32(2) + utf16Text("2450") + be32(1) + be32(6)) << 0 << "";
    // Three bytes is not a whole number of UTF-16 units, so the model reads as empty and the entry
    // survives.
    QTest::newRow("odd text count") << (be32(1) + be32(3) + QByteArray("abcdefgh")) << 1 << "";
}

void SaveTest::damagedValuesStayBounded()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, entries);
    QFETCH(QString, firstModel);
    const auto list = decodeSupportedFrequencies(bytes);
    QCOMPARE(int(list.size()), entries);
    if (entries > 0) {
        QCOMPARE(QString::fromStdString(list.front().model), firstModel);
        QVERIFY(list.front().channels.size() <= 1);
    }
    // The same damaged bytes go to every decoder. The firmware and wireless decoders only need to
    // return, and the band of the frequency must stay short.
    const auto frequency = decodeFrequency(bytes);
    QVERIFY(frequency.band.size() < 16);
    (void)decodeFirmware(bytes);
    (void)decodeWirelessInfo(bytes);
    // Fourteen bytes keep the 12-byte band text and half of the first integer. The decoder keeps
    // the band and zeroes all three integers instead of reading a partial one.
    const auto cut = decodeFrequency(encodeFrequency({"2450", 6, 2437, 20}).left(14));
    QCOMPARE(cut, (Velkor::Frequency{"2450", 0, 0, 0}));
}

void SaveTest::freshProfileIsEmpty()
{
    Save save(nextFile());
    // loadRadios logs its count at info level. ignoreMessage both requires that message and keeps
    // it out of the test output.
    QTest::ignoreMessage(QtInfoMsg, "Loaded 0 radio(s) from settings");
    QVERIFY(save.loadRadios().isEmpty());
    // Without a user group, loadUser returns an empty optional.
    QVERIFY(!save.loadUser());
}

void SaveTest::radioArrayNumberingAndRemoval()
{
    const QString name = nextFile();
    Save save(name);
    RadioInfo a = radio("127.0.0.11");
    RadioInfo b = radio("127.0.0.12");
    b.name = "Second";
    b.mcs = TimestampedValue<int>{5, QDateTime(QDate(2026, 12, 1), QTime(10, 20, 30))};
    b.supportedFrequencies = {{"2450", {{1, 2412}}, {20}}};
    // saveRadio reports success at once. The file is written later by a writer thread, which is
    // why the checks below poll for it.
    QVERIFY(save.saveRadio(&a).has_value());
    QVERIFY(save.saveRadio(&b).has_value());
    RadioInfo again = radio("127.0.0.11");
    again.name = "ignored";
    QVERIFY(save.saveRadio(&again).has_value()); // already stored: nothing changes
    QTRY_VERIFY_WITH_TIMEOUT(fileText(save).contains("127.0.0.12"), 5000); // written by the writer thread

    {
        QSettings raw(save.filePath(), QSettings::IniFormat);
        // The INI array is numbered from 1, and an unset optional field such as the first radio's
        // name is not written at all.
        QCOMPARE(raw.value("Radios/size").toInt(), 2);
        QCOMPARE(raw.value("Radios/1/host").toString(), "127.0.0.11");
        QVERIFY(!raw.contains("Radios/1/name"));
        QCOMPARE(raw.value("Radios/2/name").toString(), "Second");
        // The timestamp is stored as ISO text with no zone suffix.
        QCOMPARE(raw.value("Radios/2/mcsReceivedAt").toString(), "2026-12-01T10:20:30");
    }

    // Removing the first radio moves the second down to index 1 with every one of its keys, and
    // index 2 disappears.
    QVERIFY(save.removeRadio("127.0.0.11").has_value());
    QTRY_VERIFY_WITH_TIMEOUT(!fileText(save).contains("127.0.0.11"), 5000); // written by the writer thread
    QSettings raw(save.filePath(), QSettings::IniFormat);
    QCOMPARE(raw.value("Radios/size").toInt(), 1);
    QCOMPARE(raw.value("Radios/1/host").toString(), "127.0.0.12");
    QCOMPARE(raw.value("Radios/1/name").toString(), "Second");
    QCOMPARE(raw.value("Radios/1/mcsValue").toInt(), 5);
    QVERIFY(raw.contains("Radios/1/supportedFrequencies"));
    QVERIFY(!raw.contains("Radios/2/host"));

    // The index follows the rewrite: a field update lands on the renumbered entry.
    save.saveRadioName("127.0.0.12", "Renamed");
    // Reading back the new name shows that the host-to-index lookup followed the renumbering.
    // loadRadios returns heap pointers that the caller frees with qDeleteAll.
    const auto loaded = save.loadRadios();
    QCOMPARE(loaded.size(), 1);
    QCOMPARE(loaded[0]->name, std::optional<QString>("Renamed"));
    qDeleteAll(loaded);
}

// Entries move down as stored, including keys this version does not write, and every
// entry of the removed host goes.
void SaveTest::removalKeepsOtherEntriesAsStored()
{
    Save save(nextFile());
    for (const char *host : {"127.0.0.31", "127.0.0.32", "127.0.0.33"}) {
        RadioInfo r = radio(host);
        QVERIFY(save.saveRadio(&r).has_value());
    }
    QTRY_VERIFY_WITH_TIMEOUT(fileText(save).contains("127.0.0.33"), 5000); // written by the writer thread
    {
        // These edits are made behind Save's back through a separate QSettings: an unknown key on
        // entry 2, an extra key on entry 1, and a fourth entry repeating the first host, with size
        // raised to 4. Leaving the block flushes them to disk.
        QSettings raw(save.filePath(), QSettings::IniFormat);
        raw.setValue("Radios/2/futureKey", "kept");
        raw.setValue("Radios/1/onlyOnFirst", 1);
        raw.setValue("Radios/4/host", "127.0.0.31"); // a second entry for the same host
        raw.setValue("Radios/size", 4);
    }
    // Both entries for the host go, index 1 and index 4. Entries 2 and 3 move down to 1 and 2 with
    // all their keys, the unknown one included, and entry 1's extra key goes with its entry.
    QVERIFY(save.removeRadio("127.0.0.31").has_value());
    QTRY_VERIFY_WITH_TIMEOUT(!fileText(save).contains("127.0.0.31"), 5000); // written by the writer thread
    QSettings raw(save.filePath(), QSettings::IniFormat);
    QCOMPARE(raw.value("Radios/size").toInt(), 2);
    QCOMPARE(raw.value("Radios/1/host").toString(), "127.0.0.32");
    QCOMPARE(raw.value("Radios/1/futureKey").toString(), "kept");
    QVERIFY(!raw.contains("Radios/1/onlyOnFirst"));
    QCOMPARE(raw.value("Radios/1/password").toString(), "s3cret-pw");
    QCOMPARE(raw.value("Radios/2/host").toString(), "127.0.0.33");
    QVERIFY(!raw.contains("Radios/3/host"));
    QVERIFY(!raw.contains("Radios/4/host"));
    save.saveRadioName("127.0.0.33", "Third"); // reaches the file's other readers from the writer thread
    // The third radio now sits at index 2, so its name must land there and not at its old index 3.
    QTRY_COMPARE(raw.value("Radios/2/name").toString(), "Third");
}

// Removing a radio costs the GUI thread no disk work: the library here is renumbered at once,
// the file by the settings writer on the file as it is then, so another program's edit is kept.
void SaveTest::removalIsWrittenByTheWriter()
{
    // The path has a folder of its own so that the folder can later be swapped for a regular file.
    Save save("/removal/Quilm.ini");
    for (const char *host : {"127.0.0.71", "127.0.0.72", "127.0.0.73"}) {
        RadioInfo r = radio(host);
        QVERIFY(save.saveRadio(&r).has_value());
    }
    QTRY_VERIFY_WITH_TIMEOUT(fileText(save).contains("127.0.0.73"), 5000);
    {
        // Unknown to this process's copy: written straight into the file.
        QString text = fileText(save);
        // QSettings writes array keys as index\key inside the Radios section, so this plain text
        // edit changes entry 3 directly.
        QVERIFY(text.contains("3\\username=admin"));
        text.replace("3\\username=admin", "3\\username=edited elsewhere");
        QFile file(save.filePath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }
    QVERIFY(save.removeRadio("127.0.0.71").has_value());
    // The writer rewrote the file as it found it on disk. Entry 3 moved to 2 carrying the outside
    // edit, not this process's stale username.
    QTRY_VERIFY_WITH_TIMEOUT(!fileText(save).contains("127.0.0.71"), 5000);
    QVERIFY2(fileText(save).contains("2\\host=127.0.0.73"), qPrintable(fileText(save)));
    QVERIFY(fileText(save).contains("2\\username=edited elsewhere"));

    // Even root cannot write below a regular file: the folder becomes one. The removal does
    // not wait to find out; the failure arrives afterwards naming the radio, as for an add.
    const QString folder = QFileInfo(save.filePath()).absolutePath();
    // Deleting the folder also deletes the settings file. A regular file then takes the folder's
    // name, so every later write under it fails.
    QVERIFY(QDir(folder).removeRecursively());
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QSignalSpy failed(&save, &Save::writeFailed);
    // The call still reports success, because its result covers only the in-memory change made
    // before the write is attempted.
    QVERIFY(save.removeRadio("127.0.0.72").has_value());
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 5000);
    // The first signal argument is the host of the radio whose write failed.
    QCOMPARE(failed[0][0].toString(), "127.0.0.72");
    QVERIFY(blocker.remove());
}

// Even root cannot write below a regular file: the settings folder is made one.
void SaveTest::writeFailuresAreReported()
{
    // Regular files named like the folders that the two settings paths below need, so any write
    // under those paths fails. Each QFile closes when its loop iteration ends.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QVERIFY(QDir().mkpath(config));
    for (const char *blocker : {"blocked-save", "blocked-service"}) {
        QFile file(config + "/" + QLatin1String(blocker));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    Save save("/blocked-save/Quilm.ini");
    QSignalSpy failed(&save, &Save::writeFailed);
    // The writer thread writes an added radio at once; its failure arrives as a signal naming it.
    RadioInfo r = radio("127.0.0.41");
    QVERIFY(save.saveRadio(&r).has_value());
    // The failed add arrives as one signal carrying an Internal error whose message starts with
    // the fixed prefix.
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 5000);
    QCOMPARE(failed[0][0].toString(), "127.0.0.41");
    const auto error = failed[0][1].value<Velkor::Error>();
    QCOMPARE(error.kind, Velkor::ErrorKind::Internal);
    QVERIFY2(error.message.starts_with("Could not write the settings file "), error.message.c_str());

    // Field updates are written later, together; a radio not reported yet is named then.
    RadioInfo other = radio("127.0.0.43");
    QVERIFY(save.saveRadio(&other).has_value());
    save.saveRadioName("127.0.0.41", "Lost");
    save.saveRadioName("127.0.0.43", "Lost too");
    // There are exactly two signals in total. The first radio was already reported, so the later
    // failure names only the second radio.
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 2, 5000);
    QCOMPARE(failed[1][0].toString(), "127.0.0.43");
    QCOMPARE(failed[1][1].value<Velkor::Error>().kind, Velkor::ErrorKind::Internal);

    // Written later too; this radio's failure was reported already.
    QVERIFY(save.removeRadio("127.0.0.41").has_value());

    // Through the service the user hears of it as an error result of that radio.
    Service service(nullptr, "/blocked-service/Quilm.ini");
    QSignalSpy added(&service, &Service::radioAdded);
    QSignalSpy updates(&service, &Service::radioInfoUpdated);
    auto *info = new RadioInfo(radio("127.0.0.42"));
    info->state = DeviceState::PASSIVE;
    service.addRadio(info);
    // radioAdded fires at once with a successful result, since the failure is known only after the
    // writer thread tries to write.
    QCOMPARE(added.size(), 1);
    QVERIFY(added[0][1].value<RadioInfoResult>().has_value());
    QTRY_COMPARE_WITH_TIMEOUT(updates.size(), 1, 5000);
    QCOMPARE(updates[0][0].toString(), "127.0.0.42");
    // The failure comes later as a radioInfoUpdated for that host, tagged ANNOUNCE, whose
    // QVariantResult holds an error instead of a value.
    QCOMPARE(updates[0][1].value<RequestType>(), RequestType::ANNOUNCE);
    QVERIFY(!updates[0][2].value<QVariantResult>().has_value());
}

// A failed write must not taint the writes after it once the disk is usable again.
void SaveTest::writesRecoverWhenTheFolderDoes()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QVERIFY(QDir().mkpath(config));
    // A file placed where the settings folder belongs, so the first write fails.
    QFile blocker(config + "/recovering");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    Save save("/recovering/Quilm.ini");
    QSignalSpy failed(&save, &Save::writeFailed);
    RadioInfo lost = radio("127.0.0.45");
    QVERIFY(save.saveRadio(&lost).has_value());
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 5000);

    // Once the blocker is gone, the next write can create the folder and the file.
    QVERIFY(blocker.remove());
    RadioInfo kept = radio("127.0.0.46");
    QVERIFY(save.saveRadio(&kept).has_value());
    save.saveRadioName(kept.host, "Back");
    QTRY_VERIFY_WITH_TIMEOUT(fileText(save).contains("name=Back"), 5000);
    QVERIFY(fileText(save).contains("127.0.0.45")); // kept in memory, written with the next write
    // Still one signal: the successful writes after recovery report nothing new.
    QCOMPARE(failed.size(), 1);
}

void SaveTest::fieldUpdatesAndReadBack()
{
    Save save(nextFile());
    RadioInfo r = radio("127.0.0.21");
    QVERIFY(save.saveRadio(&r).has_value());
    const QDateTime at = QDateTime::currentDateTime();
    // Each setter finds the host in the stored array and sets that entry's keys. The disk write is
    // deferred, but loadRadios below already sees the values.
    save.saveMcsValue(r.host, {7, at});
    save.savePowerValue(r.host, {20, at});
    save.saveFrequencyValue(r.host, {{"5800", 157, 5785, 40}, at});
    save.saveRadioFirmware(r.host, Velkor::Firmware{});
    save.saveRadioWirelessInfo(r.host, Velkor::WirelessInfo{});
    save.saveRadioSupportedFrequencies(r.host, {{"5800", {{149, 5745}}, {20, 40}}});
    save.saveRadioState(r.host, DeviceState::PASSIVE);
    save.saveBaseDevice(r.host, true);
    save.saveRadioIcon(r.host, ":/resources/icons/tower.svg");
    // An unknown host gives a warning naming the field and nothing is stored. ignoreMessage makes
    // that warning required.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Host not found in settings, \"mcs value\" not saved"));
    save.saveMcsValue("127.0.0.99", {1, at});

    const auto loaded = save.loadRadios();
    QCOMPARE(loaded.size(), 1);
    const RadioInfo *back = loaded[0];
    QCOMPARE(back->mcs->value, 7);
    // The comparison is at ISO second precision, because currentDateTime carries milliseconds that
    // the stored text does not.
    QCOMPARE(back->mcs->receivedAt.toString(Qt::ISODate), at.toString(Qt::ISODate));
    QCOMPARE(back->power->value, 20);
    QCOMPARE(back->frequency->value, (Velkor::Frequency{"5800", 157, 5785, 40}));
    QCOMPARE(*back->firmware, Velkor::Firmware{});
    QCOMPARE(back->supportedFrequencies.size(), 1u);
    QCOMPARE(back->state, DeviceState::PASSIVE);
    // Entries read back are flagged loadedFromSettings. Associations and connection status are not
    // stored, so they come back as their defaults.
    QVERIFY(back->isBase && back->loadedFromSettings);
    QCOMPARE(back->iconPath, std::optional<QString>(":/resources/icons/tower.svg"));
    QVERIFY(!back->associations);
    QCOMPARE(back->connectionStatus, Status::IN_PROGRESS);
    qDeleteAll(loaded);
}

void SaveTest::missingKeysTakeDefaults()
{
    const QString name = nextFile();
    // Builds the same path Save will use, config location plus name, so a hand-written file is in
    // place before Save opens it.
    const QString path = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + name;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[Radios]\n1\\host=127.0.0.31\n1\\mcsValue=4\n2\\host=127.0.0.32\n2\\state=x\nsize=2\n");
    file.close();
    Save save(name);
    const auto loaded = save.loadRadios();
    QCOMPARE(loaded.size(), 2);
    // Missing keys take defaults: no state reads as PASSIVE and no baseDevice reads as false. An
    // mcsValue with no timestamp gives an invalid receivedAt, and absent records stay empty.
    QCOMPARE(loaded[0]->state, DeviceState::PASSIVE);
    QVERIFY(!loaded[0]->isBase);
    QCOMPARE(loaded[0]->mcs->value, 4);
    QVERIFY(!loaded[0]->mcs->receivedAt.isValid());
    QVERIFY(!loaded[0]->power && !loaded[0]->firmware && loaded[0]->supportedFrequencies.empty());
    QCOMPARE(loaded[1]->state, DeviceState::ACTIVE); // a non-numeric state reads as 0
    qDeleteAll(loaded);
}

void SaveTest::userGroup()
{
    Save save(nextFile());
    // The token is passed in but not persisted. The second reader gets an empty token, and the
    // file never contains it.
    save.saveUser(UserData{"Field Operator", "operator@example.org", "token-123"});
    Save other(QStringLiteral("/save-%1.ini").arg(files)); // a second Save on the same file sees it
    QCOMPARE(*other.loadUser(), (UserData{"Field Operator", "operator@example.org", QString()}));
    // Clearing through one Save removes the group for the other as well, because both read the
    // same file.
    other.clearUser();
    QVERIFY(!save.loadUser());
    QVERIFY(!fileText(save).contains("token-123"));
}

void SaveTest::fileIsPrivateAndLogsHoldNoSecrets()
{
    // It is static because the handler lambda is converted to a plain function pointer and cannot
    // capture anything.
    static QStringList messages;
    messages.clear();
    // Enables the trace category so that the log calls which could carry credentials are actually
    // emitted.
    QLoggingCategory::setFilterRules("velkor.gui.manager.trace=true");
    const auto previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &msg) { messages << msg; });
    {
        Save save(nextFile());
        RadioInfo r = radio("127.0.0.41");
        // Runs an add, a field update, a user save, a removal of an unknown host and a load, so
        // that every logging path fires.
        save.saveRadio(&r);
        save.saveRadioName(r.host, "x");
        save.saveUser(UserData{"u", "e", "sign-in-token"});
        save.removeRadio("127.0.0.99");
        qDeleteAll(save.loadRadios());
        QTRY_VERIFY_WITH_TIMEOUT(fileText(save).contains("s3cret-pw"), 5000); // the deferred write
        const auto permissions = QFileInfo(save.filePath()).permissions();
        // The owner must be able to read and write the file, and the next check requires every
        // group and other bit to be clear.
        QVERIFY(permissions.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QCOMPARE(permissions & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
                 QFileDevice::Permissions());
    }
    // The handler and the rules are restored before the assertions, so a failing QVERIFY, which
    // returns early, does not leave the capture installed.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules("");
    // More than five messages shows that tracing really ran, so the absence checks below mean
    // something.
    QVERIFY(messages.size() > 5);
    for (const QString &message : messages) {
        QVERIFY2(!message.contains("s3cret-pw"), qPrintable(message));
        QVERIFY2(!message.contains("sign-in-token"), qPrintable(message));
    }
}

// The file is written from another thread now; what it holds must not change by a byte.
void SaveTest::fileLayoutIsUnchanged()
{
    const QString name = nextFile();
    QString path = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + name;
    {
        // Written by hand or by an older version: sections and keys out of order, a key unknown here.
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile seed(path);
        QVERIFY(seed.open(QIODevice::WriteOnly));
        // Keys are out of alphabetical order and one key is unknown to Save. The expected text
        // below shows them sorted and kept.
        seed.write("[Account]\nbaseUrl=https://127.0.0.1:8443\n\n[Radios]\nsize=1\n1\\username=admin\n"
                   "1\\host=127.0.0.50\n1\\note=kept\n1\\password=pw\n");
    }
    {
        Save save(name);
        // The full path is kept so the file can be read after Save is destroyed.
        path = save.filePath();
        const QDateTime at(QDate(2026, 12, 1), QTime(10, 20, 30));
        RadioInfo first = radio("127.0.0.51");
        first.name = "Ridge, \"north\" = 1";
        first.frequency = TimestampedValue<Velkor::Frequency>{{"5800", 157, 5785, 40}, at};
        first.supportedFrequencies = {{"5800", {{149, 5745}}, {20, 40}}};
        RadioInfo second = radio("127.0.0.52");
        second.iconPath = ":/resources/icons/tower.svg";
        RadioInfo third = radio("127.0.0.53");
        QVERIFY(save.saveRadio(&first).has_value());
        QVERIFY(save.saveRadio(&second).has_value());
        QVERIFY(save.saveRadio(&third).has_value());
        save.saveMcsValue("127.0.0.53", {7, at});
        save.saveRadioFirmware("127.0.0.53", Velkor::Firmware{"gw", "", "", "", "", {"", "", "", "", ""}, "", ""});
        save.saveUser(UserData{"Field Operator", "operator@example.org", "token"});
        QVERIFY(save.removeRadio("127.0.0.52").has_value());
        save.saveRadioName("127.0.0.53", "Relay");
    }
    // The file is read with no wait right after Save is destroyed, so the deferred updates must
    // already be on disk by then.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // As the settings file was written before the writer thread took it over.
    const QByteArray expected = R"ini([Account]
baseUrl=https://127.0.0.1:8443

[Radios]
1\host=127.0.0.50
1\note=kept
1\password=pw
1\username=admin
2\baseDevice=false
2\frequencyReceivedAt=2026-12-01T10:20:30
2\frequencyValue=@ByteArray(\0\0\0\b\0\x35\0\x38\0\x30\0\x30\0\0\0\x9d\0\0\x16\x99\0\0\0()
2\host=127.0.0.51
2\name="Ridge, \"north\" = 1"
2\password=s3cret-pw
2\state=0
2\supportedFrequencies=@ByteArray(\0\0\0\x1\0\0\0\b\0\x35\0\x38\0\x30\0\x30\0\0\0\x1\0\0\0\x95\0\0\x16q\0\0\0\x2\0\0\0\x14\0\0\0()
2\username=admin
3\baseDevice=false
3\firmware=@ByteArray(\0\0\0\x4\0g\0w\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0)
3\host=127.0.0.53
3\mcsReceivedAt=2026-12-01T10:20:30
3\mcsValue=7
3\name=Relay
3\password=s3cret-pw
3\state=0
3\username=admin
size=3

[User]
email=operator@example.org
username=Field Operator
)ini";
    // The match is byte for byte: sorted keys, the name quoted with escaped quotes, records as
    // @ByteArray, the removed radio's slot taken by the next one, and no token in the User group.
    QCOMPARE(text, expected);
}

// A field update costs the GUI thread no disk work: the change reaches the file while
// this thread runs no events at all, and not before the write interval has begun.
void SaveTest::fieldUpdatesAreWrittenOffTheGuiThread()
{
    Save save(nextFile());
    RadioInfo r = radio("127.0.0.61");
    QVERIFY(save.saveRadio(&r).has_value());
    save.saveRadioName(r.host, "Written elsewhere");
    // Right after the call the name must not be in the file yet, because the write waits for its
    // interval.
    QVERIFY(!fileText(save).contains("Written elsewhere"));
    QDeadlineTimer deadline(5000);
    // This loop sleeps instead of using QTRY, so this thread processes no events and the write can
    // only come from another thread.
    while (!fileText(save).contains("Written elsewhere") && !deadline.hasExpired())
        QThread::msleep(20);
    QVERIFY(fileText(save).contains("Written elsewhere"));
    // The file created by the writer keeps group and other read bits clear.
    QCOMPARE(QFileInfo(save.filePath()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
             QFileDevice::Permissions());
}

void SaveTest::radioTextsAreCappedWhereStored_data()
{
    QTest::addColumn<bool>("throughFieldUpdates");
    QTest::newRow("added whole") << false;
    QTest::newRow("field updates") << true;
}

// A radio may answer with texts of megabytes and lists of thousands; the settings file,
// rewritten on every add and read at every start, keeps a bounded part of each.
void SaveTest::radioTextsAreCappedWhereStored()
{
    QFETCH(bool, throughFieldUpdates);
    // 4 MiB texts, 5000 channels and 500 bandwidths per band, and 200 bands, all far above every
    // StoredLimits cap.
    const std::string huge(4 * 1024 * 1024, 'x');
    const Velkor::Firmware firmware{huge, huge, huge, huge, huge, {huge, huge, huge, huge, huge}, huge, huge};
    const Velkor::WirelessInfo wireless{1, huge, huge, huge, 0, huge, huge, huge, huge, {}};
    Velkor::SupportedFrequencies band{"5800", std::vector<Velkor::Channel>(5000, {149, 5745}),
                                      std::vector<int>(500, 20)};
    std::vector<Velkor::SupportedFrequencies> bands(200, band);
    // Only the first band gets a huge model, so the model cap and the band-count cap are checked
    // separately.
    bands.front().model = huge;
    const TimestampedValue<Velkor::Frequency> frequency{{huge, 157, 5785, 40}, QDateTime::currentDateTime()};
    const QString longName(100000, QLatin1Char('n'));

    Save save(nextFile());
    RadioInfo r = radio("127.0.0.71");
    // Whether a radio is added whole or through the per-field setters, the same caps must apply.
    if (throughFieldUpdates) {
        QVERIFY(save.saveRadio(&r).has_value());
        save.saveRadioName(r.host, longName);
        save.saveRadioIcon(r.host, longName);
        save.saveRadioFirmware(r.host, firmware);
        save.saveRadioWirelessInfo(r.host, wireless);
        save.saveRadioSupportedFrequencies(r.host, bands);
        save.saveFrequencyValue(r.host, frequency);
    } else {
        r.name = longName;
        r.iconPath = longName;
        r.firmware = firmware;
        r.wirelessInfo = wireless;
        r.supportedFrequencies = bands;
        r.frequency = frequency;
        QVERIFY(save.saveRadio(&r).has_value());
    }
    save.saveUser(UserData{longName, longName, QString()});

    const auto loaded = save.loadRadios();
    QCOMPARE(loaded.size(), 1);
    const RadioInfo &back = *loaded[0];
    QCOMPARE(back.name->size(), StoredLimits::kNameChars);
    QCOMPARE(back.iconPath->size(), StoredLimits::kNameChars);
    QCOMPARE(back.firmware->model, huge.substr(0, StoredLimits::kFirmwareChars));
    QCOMPARE(back.firmware->release.description.size(), std::size_t(StoredLimits::kFirmwareChars));
    QCOMPARE(back.wirelessInfo->txpower.size(), std::size_t(StoredLimits::kWirelessChars));
    QCOMPARE(back.frequency->value.band.size(), std::size_t(StoredLimits::kBandChars));
    QCOMPARE(back.frequency->value.channel, 157);
    // The band list is cut to kBands. The first band holds kChannels channels and the last kept
    // band holds none, while its bandwidths are still capped per band.
    QCOMPARE(back.supportedFrequencies.size(), StoredLimits::kBands);
    QCOMPARE(back.supportedFrequencies.front().model.size(), std::size_t(StoredLimits::kBandModelChars));
    QCOMPARE(back.supportedFrequencies.front().channels.size(), StoredLimits::kChannels);
    QVERIFY(back.supportedFrequencies.back().channels.empty());
    QCOMPARE(back.supportedFrequencies.back().bandwidths.size(), StoredLimits::kBandwidthsPerBand);
    QCOMPARE(save.loadUser()->name.size(), StoredLimits::kNameChars);
    qDeleteAll(loaded);
    // The whole file stays under 8 KiB despite megabytes of input.
    const qint64 bytes = QFileInfo(save.filePath()).size();
    QVERIFY2(bytes < 8 * 1024, qPrintable(QString::number(bytes)));

    // A cut never leaves half of a surrogate pair behind.
    const QString emoji =
        QString(StoredLimits::kNameChars - 1, QLatin1Char('a')) + QString::fromUtf8("\xF0\x9F\x98\x80");
    // The string is kNameChars - 1 letters followed by an emoji of two UTF-16 units. A cut at
    // kNameChars would split the pair, so cappedText drops the whole character and leaves
    // kNameChars - 1 units.
    QCOMPARE(cappedText(emoji, StoredLimits::kNameChars), emoji.left(StoredLimits::kNameChars - 1));
}

int main(int argc, char **argv)
{
    return qmtest::runInTemporaryProfile<QCoreApplication, SaveTest>(argc, argv);
}

#include "tst_save.moc"
