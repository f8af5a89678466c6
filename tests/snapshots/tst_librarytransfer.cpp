// Export and import of the library: a round trip between two libraries, and files that must change nothing.
#include "../backend/BackendFixture.h"

#include <LibraryTransfer.h>
#include <Manager.h>
#include <Service.h>
#include <SnapshotArchive.h>
#include <TemporaryProfile.h>
#include <ScriptedPrompts.h>

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

using namespace VelkorGUI;

namespace {

// A library of its own: a service with its settings file, a snapshot store and the transfer.
struct Library {
    // Each Library gets its own settings path and its own sqlite file, so a source and a target
    // built in one test share no radios or snapshots. The transfer is built from the service and
    // archive members, which are declared before it and so already exist when it is constructed.
    Library(const QString &settings, const QString &store)
        : service(nullptr, settings), archive(SnapshotArchive::sqliteAt(store)), transfer(&service, &archive)
    {
        // The lambda returns this library's scripted prompts, so a test can set prompts.answer
        // before an import and read prompts.questions after it.
        transfer.setPrompts([this] { return &prompts; });
    }
    // PASSIVE radios are never contacted: no network in this test.
    void add(const QString &host, const QString &name, const QString &password = QStringLiteral("admin"))
    {
        // The default password "admin" is the literal the round-trip test later searches the
        // exported file for.
        RadioInfo *info = qmtest::newRadio(host, DeviceState::PASSIVE, password);
        info->name = name;
        info->iconPath = QStringLiteral(":/resources/icons/Tower_WT.svg");
        service.addRadio(info);
    }
    const RadioInfo *radio(const QString &host) const
    {
        // A host the manager does not know gives nullptr here, not an empty RadioInfo.
        const auto info = service.radioManager()->getRadioInfo(host);
        return info ? *info : nullptr;
    }
    // Narrowed to int so that QCOMPARE matches it against plain int literals.
    int count() const { return static_cast<int>(service.radioManager()->hosts().size()); }
    QString exportTo(const QString &path, const QString &passphrase = {})
    {
        // The sentinel differs from the empty string the export answers with on success, so the
        // wait below can tell "no answer yet" from "succeeded".
        QString error = QStringLiteral("unanswered");
        transfer.exportTo(path, passphrase, [&](const QString &e) { error = e; });
        // QTRY macros return from the enclosing function on failure, which a QString function
        // cannot do. Wrapping them in an immediately called lambda lets the helper still return,
        // and a timeout then hands back "unanswered" as the error.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(error != QStringLiteral("unanswered"), 10000); }();
        return error;
    }
    LibraryTransfer::ImportResult importFrom(const QString &path, const QString &passphrase = {})
    {
        std::optional<LibraryTransfer::ImportResult> result;
        transfer.importFrom(path, passphrase, [&](const LibraryTransfer::ImportResult &r) { result = r; });
        [&] { QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000); }();
        // On timeout the result is built from "no answer", so the caller's checks on error or
        // counts fail instead of the helper.
        return result.value_or(LibraryTransfer::ImportResult{QStringLiteral("no answer")});
    }
    std::vector<SettingsSnapshot> snapshots(const QString &host)
    {
        std::optional<std::vector<SettingsSnapshot>> found;
        // The error argument is dropped. If no answer arrives within QTRY_VERIFY's default
        // timeout, an empty list is returned.
        archive.list(host, [&](const auto &s, const QString &) { found = s; });
        [&] { QTRY_VERIFY(found.has_value()); }();
        return found.value_or(std::vector<SettingsSnapshot>{});
    }

    Service service;
    SnapshotArchive archive;
    LibraryTransfer transfer;
    // answer is the scripted reply to every question, and questions records each text the transfer
    // put.
    qmtest::ScriptedPrompts prompts;
};

// The power is stored as missing with a reason, not as a number, so a round trip shows that an
// unreadable value survives export and import with its reason. The cause is "by hand", which
// import turns into "imported (taken by hand)".
SettingsSnapshot snapshotOf(const QString &host)
{
    const QDateTime at = QDateTime::currentDateTimeUtc().addSecs(-60);
    SettingsSnapshot s;
    s.host = host;
    s.takenAt = at;
    s.causeText = causeTextByHand();
    s.mcs = ReadValue<int>::read(6, at);
    s.power = ReadValue<int>::missing(QStringLiteral("Tx power is empty"), at);
    s.frequency = ReadValue<Velkor::Frequency>::read({"QM-5800-2K", 157, 5785, 40}, at);
    return s;
}

} // namespace

// Every slot builds fresh Library objects. Only dir is shared, and each test uses its own file
// names inside it.
class LibraryTransferTest : public QObject {
    Q_OBJECT

private slots:
    void roundTripMergesByHostAndAsksBeforeOverwriting();
    void passwordsOnlySealedAndOnlyWithThePassphrase();
    void aFileThatCannotBeUsedChangesNothing_data();
    void aFileThatCannotBeUsedChangesNothing();

private:
    QTemporaryDir dir;
};

void LibraryTransferTest::roundTripMergesByHostAndAsksBeforeOverwriting()
{
    Library source(QStringLiteral("/transfer-a.ini"), dir.filePath(QStringLiteral("a.sqlite")));
    source.add(QStringLiteral("127.0.0.11"), QStringLiteral("Mast 1"));
    source.add(QStringLiteral("127.0.0.12"), QStringLiteral("Mast 2"));
    bool saved = false;
    source.archive.save({snapshotOf(QStringLiteral("127.0.0.11"))}, [&](const auto &, const QString &) { saved = true; });
    QTRY_VERIFY(saved);
    const QString path = dir.filePath(QStringLiteral("library.json"));
    // An empty error means the export succeeded.
    QCOMPARE(source.exportTo(path), QString());
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // Without a passphrase the password must not appear as a value just before the snapshot entry.
    // The search string depends on the exporter's indentation and key order.
    QVERIFY(!written.readAll().contains("\"admin\",\n            \"snapshot")); // no password without a passphrase
    written.close();

    // The other laptop knows 127.0.0.12 under another name, and a radio of its own.
    Library target(QStringLiteral("/transfer-b.ini"), dir.filePath(QStringLiteral("b.sqlite")));
    target.add(QStringLiteral("127.0.0.12"), QStringLiteral("North mast"));
    target.add(QStringLiteral("127.0.0.13"), QStringLiteral("Own"));
    target.prompts.answer = false;
    auto result = target.importFrom(path);
    QCOMPARE(result.error, QString());
    QCOMPARE(result.added, 1);
    QCOMPARE(result.kept, 1);
    QCOMPARE(target.prompts.questions.size(), 1);
    // The question names the host, the field, and the current value → the file's value.
    QVERIFY(target.prompts.questions[0].contains(QStringLiteral("127.0.0.12 name: North mast \u2192 Mast 2")));
    QCOMPARE(target.radio(QStringLiteral("127.0.0.12"))->name, std::optional<QString>(QStringLiteral("North mast")));
    QCOMPARE(target.radio(QStringLiteral("127.0.0.11"))->name, std::optional<QString>(QStringLiteral("Mast 1")));
    // The file was written without a passphrase, so the imported radio arrives with no password.
    QVERIFY(target.radio(QStringLiteral("127.0.0.11"))->password.isEmpty());
    QCOMPARE(target.count(), 3);
    const auto imported = target.snapshots(QStringLiteral("127.0.0.11"));
    QCOMPARE(imported.size(), std::size_t(1));
    QCOMPARE(*imported[0].mcs.value, 6);
    QCOMPARE(imported[0].power.unreadable, QStringLiteral("Tx power is empty"));
    QCOMPARE(imported[0].causeText, QStringLiteral("imported (taken by hand)"));

    // Again, taking the file's values: nothing new is added, the listed one changes.
    target.prompts.answer = true;
    result = target.importFrom(path);
    QCOMPARE(result.added, 0);
    QCOMPARE(result.updated, 1);
    QCOMPARE(result.same, 1);
    QCOMPARE(target.radio(QStringLiteral("127.0.0.12"))->name, std::optional<QString>(QStringLiteral("Mast 2")));
    QCOMPARE(target.count(), 3);
}

void LibraryTransferTest::passwordsOnlySealedAndOnlyWithThePassphrase()
{
    Library source(QStringLiteral("/transfer-c.ini"), dir.filePath(QStringLiteral("c.sqlite")));
    source.add(QStringLiteral("127.0.0.21"), QStringLiteral("Hill"), QStringLiteral("s3cret-Pa55"));
    const QString path = dir.filePath(QStringLiteral("sealed.json"));
    QCOMPARE(source.exportTo(path, QStringLiteral("correct horse")), QString());
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    // With a passphrase the password must still not appear in plain text, and the file must mark
    // itself as needing one.
    QVERIFY(!bytes.contains("s3cret-Pa55"));
    QVERIFY(LibraryFile::needsPassphrase(bytes));

    Library target(QStringLiteral("/transfer-d.ini"), dir.filePath(QStringLiteral("d.sqlite")));
    const auto wrong = target.importFrom(path, QStringLiteral("wrong horse"));
    // A wrong passphrase fails the whole import: no radio is added, not even the one whose
    // password is not needed to list it.
    QVERIFY(wrong.error.startsWith(QStringLiteral("The passphrase does not open the passwords")));
    QCOMPARE(target.count(), 0);
    QCOMPARE(target.importFrom(path, QStringLiteral("correct horse")).added, 1);
    QCOMPARE(target.radio(QStringLiteral("127.0.0.21"))->password, QStringLiteral("s3cret-Pa55"));
}

// Each row pairs the file's bytes with the expected start of the error, since some messages go on
// with parser detail.
void LibraryTransferTest::aFileThatCannotBeUsedChangesNothing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    const QByteArray good = R"({"format":"quillmast-library","version":1,"radios":[{"host":"127.0.0.31","name":"A"},)"
                            R"({"host":"127.0.0.32","name":"B"}]})";
    // Dropping the last 9 bytes cuts the JSON short, so the parser rejects it and its own message
    // follows the prefix.
    QTest::newRow("cut off") << good.left(good.size() - 9) << QStringLiteral("The file is damaged: ");
    // The JSON is valid but has no format marker.
    QTest::newRow("not ours") << QByteArray(R"({"radios":[]})") << QStringLiteral("This is not a Quillmast library file.");
    // A version above the one this reader accepts is refused, and the error names the version.
    QTest::newRow("newer") << QByteArray(R"({"format":"quillmast-library","version":9,"radios":[]})")
                           << QStringLiteral("The file was written by a newer Quillmast (format 9)");
    // The second radio is bad: the first is not added either.
    QTest::newRow("bad radio") << QByteArray(R"({"format":"quillmast-library","version":1,"radios":[{"host":"127.0.0.31"},)"
                                             R"({"host":"127.0.0.32","snapshot":{"host":"127.0.0.32","takenAt":"x"}}]})")
                               << QStringLiteral("The file is damaged: the snapshot of 127.0.0.32 has no valid time");
    // The same host listed twice is rejected as a whole, even though each entry alone would be
    // valid.
    QTest::newRow("twice") << QByteArray(R"({"format":"quillmast-library","version":1,"radios":[{"host":"127.0.0.31"},)"
                                         R"({"host":"127.0.0.31"}]})")
                           << QStringLiteral("The file is damaged: 127.0.0.31 is listed twice.");
}

void LibraryTransferTest::aFileThatCannotBeUsedChangesNothing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    // The data tag names the file, with spaces turned to dashes, for example "cut off" gives
    // bad-cut-off.json.
    const QString path = dir.filePath(QStringLiteral("bad-%1.json").arg(QTest::currentDataTag()).replace(' ', '-'));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
    out.close();
    Library target(QStringLiteral("/transfer-e.ini"), dir.filePath(QStringLiteral("e.sqlite")));
    target.add(QStringLiteral("127.0.0.31"), QStringLiteral("Mine"));
    const auto result = target.importFrom(path);
    QVERIFY2(result.error.startsWith(error), qPrintable(result.error));
    QCOMPARE(target.count(), 1);
    QCOMPARE(target.radio(QStringLiteral("127.0.0.31"))->name, std::optional<QString>(QStringLiteral("Mine")));
    QVERIFY(target.prompts.questions.isEmpty());
    // No snapshot from a rejected file reaches the store.
    QVERIFY(target.snapshots(QStringLiteral("127.0.0.32")).empty());
}

int main(int argc, char **argv)
{
    return qmtest::runInTemporaryProfile<QApplication, LibraryTransferTest>(argc, argv);
}

#include "tst_librarytransfer.moc"
