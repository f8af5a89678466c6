#include "RadioErrorDigest.h"

#include <QSet>
#include <QtTest>

using namespace VelkorGUI;
using namespace std::chrono_literals;

namespace {

const QString kUnreachable = QStringLiteral("Could not reach the device. Check the connection.");
const QString kRejected = QStringLiteral("The device rejected the request.");

RadioErrorDigest::Failure unreachable(const QString &host, const QString &name = {})
{
    return {host, name, kUnreachable, QStringLiteral("could not be reached"), true};
}

} // namespace

class RadioErrorDigestTest : public QObject {
    Q_OBJECT

private slots:
    void init() { now = {}; }

    void singleFailureNamesTheRadio_data();
    void singleFailureNamesTheRadio();
    void fleetFailingTogetherSharesOneCard();
    void persistingFailureIsToldOncePerEpisode();
    void requestFailuresAreAlwaysTold();
    void groupsCloseAfterTheWindow();

private:
    RadioErrorDigest digest()
    {
        return RadioErrorDigest([this] { return now; }, 10s);
    }
    std::chrono::steady_clock::time_point now;
};

void RadioErrorDigestTest::singleFailureNamesTheRadio_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("named") << "North ridge"
                           << "North ridge (10.0.0.1)\n" + kUnreachable;
    QTest::newRow("unnamed") << ""
                             << "10.0.0.1\n" + kUnreachable;
}

void RadioErrorDigestTest::singleFailureNamesTheRadio()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    RadioErrorDigest d = digest();
    const auto notice = d.failed(unreachable(QStringLiteral("10.0.0.1"), name));
    QVERIFY(notice);
    QCOMPARE(notice->text, text);
}

void RadioErrorDigestTest::fleetFailingTogetherSharesOneCard()
{
    RadioErrorDigest d = digest();
    const QStringList names{"North ridge", "Quarry", "", "Harbour"};
    QList<int> groups;
    QString last;
    for (int i = 0; i < 12; ++i) {
        now += 500ms;
        const auto notice = d.failed(unreachable(QStringLiteral("10.0.0.%1").arg(i + 1), names.value(i)));
        QVERIFY(notice);
        groups << notice->group;
        last = notice->text;
    }
    QCOMPARE(QSet<int>(groups.cbegin(), groups.cend()).size(), 1);
    QCOMPARE(last,
             QStringLiteral("12 radios could not be reached: North ridge, Quarry, 10.0.0.3, \u2026\n") + kUnreachable);

    // Another kind of failure is another card.
    const auto other =
        d.failed({QStringLiteral("10.0.0.1"), {}, kRejected, QStringLiteral("reported a failure"), false});
    QVERIFY(other && other->group != groups.first());
    QCOMPARE(other->text, QStringLiteral("10.0.0.1\n") + kRejected);
}

void RadioErrorDigestTest::persistingFailureIsToldOncePerEpisode()
{
    RadioErrorDigest d = digest();
    QVERIFY(d.failed(unreachable(QStringLiteral("10.0.0.1"))));
    for (int cycle = 0; cycle < 3; ++cycle) {
        now += 15s;
        QVERIFY(!d.failed(unreachable(QStringLiteral("10.0.0.1"))));
    }
    // A different failure of the same radio is news.
    now += 15s;
    QVERIFY(d.failed({QStringLiteral("10.0.0.1"), {}, kRejected, QStringLiteral("reported a failure"), true}));

    d.recovered(QStringLiteral("10.0.0.1"));
    now += 15s;
    const auto again = d.failed(unreachable(QStringLiteral("10.0.0.1")));
    QVERIFY(again);
    QCOMPARE(again->text, QStringLiteral("10.0.0.1\n") + kUnreachable);
}

void RadioErrorDigestTest::requestFailuresAreAlwaysTold()
{
    RadioErrorDigest d = digest();
    RadioErrorDigest::Failure failure{
        QStringLiteral("10.0.0.1"), {}, kRejected, QStringLiteral("reported a failure"), false};
    for (int attempt = 0; attempt < 3; ++attempt) {
        now += 30s;
        const auto notice = d.failed(failure);
        QVERIFY(notice);
        QCOMPARE(notice->text, QStringLiteral("10.0.0.1\n") + kRejected);
    }
}

void RadioErrorDigestTest::groupsCloseAfterTheWindow()
{
    RadioErrorDigest d = digest();
    const auto first = d.failed(unreachable(QStringLiteral("10.0.0.1")));
    now += 9s;
    const auto joined = d.failed(unreachable(QStringLiteral("10.0.0.2")));
    QVERIFY(first && joined);
    QCOMPARE(joined->group, first->group);
    QCOMPARE(joined->text, QStringLiteral("2 radios could not be reached: 10.0.0.1, 10.0.0.2\n") + kUnreachable);

    // The window counts from the latest arrival; after a quiet spell a new card starts.
    now += 11s;
    const auto later = d.failed(unreachable(QStringLiteral("10.0.0.3")));
    QVERIFY(later && later->group != first->group);
    QCOMPARE(later->text, QStringLiteral("10.0.0.3\n") + kUnreachable);
}

QTEST_APPLESS_MAIN(RadioErrorDigestTest)
#include "tst_radioerrordigest.moc"
