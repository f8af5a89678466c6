// The radio model and the request vocabulary.
#include <UpdatePayload.h>
#include <UserData.h>

#include <QtTest>

using namespace VelkorGUI;

// Checks the shared radio vocabulary: request names and the enum's ordering, the equality and
// defaults of RadioInfo, the tracked-request table with its typed QVariant payload helpers, and
// that the result and value types are registered with Qt's meta-type system. Each slot stands
// alone and runs under QTEST_GUILESS_MAIN, so no GUI objects are created.
class RadioTypesTest : public QObject {
    Q_OBJECT

private slots:
    void requestTypeNames();
    void radioIdentityAndDefaults();
    void payloadTable();
    void typesTravelInVariants();
};

void RadioTypesTest::requestTypeNames()
{
    QCOMPARE(requestTypeToString(RequestType::ESTABLISH_CONNECTION), "ESTABLISH_CONNECTION");
    QCOMPARE(requestTypeToString(RequestType::SUPPORTED_FREQUENCIES_GET), "SUPPORTED_FREQUENCIES_GET");
    QCOMPARE(requestTypeToString(RequestType::BASE_DEVICE_SET), "BASE_DEVICE_SET");
    // Enum values with no name, one positive and one negative, give an empty QString rather than a
    // neighbouring name.
    QCOMPARE(requestTypeToString(static_cast<RequestType>(16)), QString());
    QCOMPARE(requestTypeToString(static_cast<RequestType>(-1)), QString());
    // The numbering is the sort order of request maps.
    QMap<RequestType, int> ordered{
        {RequestType::BASE_DEVICE_SET, 0}, {RequestType::MCS_GET, 0}, {RequestType::ESTABLISH_CONNECTION, 0}};
    // QMap orders keys by the enum's underlying value and ignores insertion order, so these two
    // checks fix where ESTABLISH_CONNECTION and BASE_DEVICE_SET sit relative to MCS_GET.
    QCOMPARE(ordered.firstKey(), RequestType::ESTABLISH_CONNECTION);
    QCOMPARE(ordered.lastKey(), RequestType::BASE_DEVICE_SET);
}

void RadioTypesTest::radioIdentityAndDefaults()
{
    RadioInfo a, b;
    a.host = b.host = "127.0.0.5";
    a.name = "one";
    b.name = "two";
    // Equality looks only at the host: different names still compare equal, and a different host
    // breaks equality.
    QVERIFY(a == b);
    b.host = "127.0.0.6";
    QVERIFY(!(a == b));

    const RadioInfo fresh;
    // A default-constructed radio starts passive with its connection in progress and every
    // optional field empty, and code that reads a fresh entry relies on that.
    QCOMPARE(fresh.state, DeviceState::PASSIVE);
    QCOMPARE(fresh.connectionStatus, Status::IN_PROGRESS);
    QVERIFY(!fresh.loadedFromSettings && !fresh.isBase && !fresh.fullRefreshPending);
    QVERIFY(!fresh.name && !fresh.mcs && !fresh.associations && fresh.requestsInProgress.isEmpty());
}

void RadioTypesTest::payloadTable()
{
    QVERIFY(isTrackedRequest(RequestType::MCS_GET));
    QVERIFY(isTrackedRequest(RequestType::CONNECTION));
    QVERIFY(!isTrackedRequest(RequestType::NAME_SET));
    QVERIFY(!isTrackedRequest(RequestType::ANNOUNCE));
    QVERIFY(!isTrackedRequest(RequestType::BASE_DEVICE_SET));
    // An unnamed enum value counts as untracked and does not fail.
    QVERIFY(!isTrackedRequest(static_cast<RequestType>(40)));

    const QVariant mcs = makeUpdatePayload<RequestType::MCS_GET>(7);
    QCOMPARE(updatePayload<RequestType::MCS_GET>(mcs), 7);
    // The accessor returns an empty optional when the QVariant holds another payload type, so an
    // update sent to the wrong request is not misread.
    QVERIFY(!updatePayload<RequestType::FREQUENCY_GET>(mcs)); // another type is not read as a frequency
    // A SET request made with no payload argument gives an invalid QVariant.
    QVERIFY(!makeUpdatePayload<RequestType::MCS_SET>().isValid());
    const QVariant state = makeUpdatePayload<RequestType::STATE_SET>(DeviceState::ACTIVE);
    QCOMPARE(updatePayload<RequestType::STATE_SET>(state), DeviceState::ACTIVE);
}

void RadioTypesTest::typesTravelInVariants()
{
    // This must run before the lookups below, because Qt can resolve a type by name only after it
    // has been registered.
    registerMetaTypes();
    const QVariantResult failed = std::unexpected(Velkor::Error{Velkor::ErrorKind::Invalid, -1, "x"});
    const QVariant boxed = QVariant::fromValue(failed);
    QCOMPARE(boxed.value<QVariantResult>().error().message, std::string("x"));
    QVERIFY(QMetaType::fromName("VelkorGUI::QVariantResult").isValid() ||
            QMetaType::fromType<QVariantResult>().isValid());
    QVERIFY(QMetaType::fromType<TimestampedValue<Velkor::Frequency>>().isRegistered());
    // The signed-in user travels in queued signals, where Qt finds types by name.
    QVERIFY(QMetaType::fromName("VelkorGUI::UserData").isValid());
}

QTEST_GUILESS_MAIN(RadioTypesTest)
#include "tst_radiotypes.moc"
