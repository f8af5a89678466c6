/*
 * Tests PasswordCipher in three ways. Passwords of several shapes, sealed under a fresh key for a
 * host, must open back to the same text. Sealing the same input twice must give different first
 * twelve decoded bytes. Stored values that are altered in key, host, nonce, body, tag, length,
 * encoding or prefix must be refused with a non-empty error. A sealed value is read as "enc:v1:"
 * followed by base64.
 */
#include <PasswordCipher.h>

#include <QtTest>

using namespace VelkorGUI;

namespace {

// The key is fixed so that values sealed in the data function still open under the cipher the test
// builds later; newKey would give each a different key.
QByteArray fixedKey()
{
    return QByteArray(PasswordCipher::kKeyBytes, 'k');
}

} // namespace

class PasswordCipherTest : public QObject {
    Q_OBJECT

private slots:
    void sealsAndOpens_data();
    void sealsAndOpens();
    void everyValueHasItsOwnNonce();
    void refusesWhatItDidNotSeal_data();
    void refusesWhatItDidNotSeal();
};

void PasswordCipherTest::sealsAndOpens_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << "admin";
    QTest::newRow("empty") << "";
    QTest::newRow("unicode and spaces") << QString::fromUtf8("pässwörd with spaces ✓");
    QTest::newRow("long") << QString(500, QLatin1Char('x'));
}

void PasswordCipherTest::sealsAndOpens()
{
    QFETCH(QString, password);
    const PasswordCipher cipher(PasswordCipher::newKey());
    const QString sealed = cipher.seal(password, "10.0.0.1");
    QVERIFY(sealed.startsWith("enc:v1:"));
    QVERIFY(PasswordCipher::isSealed(sealed));
    // An empty password is a substring of any string, so the check applies only to non-empty ones.
    QVERIFY(password.isEmpty() || !sealed.contains(password));
    const auto opened = cipher.open(sealed, "10.0.0.1");
    QVERIFY2(opened.has_value(), qPrintable(opened.error()));
    QCOMPARE(*opened, password);
}

void PasswordCipherTest::everyValueHasItsOwnNonce()
{
    const PasswordCipher cipher(PasswordCipher::newKey());
    const QString first = cipher.seal("admin", "10.0.0.1");
    const QString second = cipher.seal("admin", "10.0.0.1");
    QVERIFY(first != second);
    // mid(7) drops the seven-character "enc:v1:" prefix. A size of twelve shows the decoded
    // payload holds at least the twelve bytes compared as the nonce.
    QCOMPARE(QByteArray::fromBase64(first.mid(7).toLatin1()).left(12).size(), 12);
    QVERIFY(QByteArray::fromBase64(first.mid(7).toLatin1()).left(12) !=
            QByteArray::fromBase64(second.mid(7).toLatin1()).left(12));
}

// Each is refused with a reason, never opened to something else.
void PasswordCipherTest::refusesWhatItDidNotSeal_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("otherKey");

    const PasswordCipher cipher(fixedKey());
    const QString good = cipher.seal("admin", "10.0.0.1");
    const QByteArray raw = QByteArray::fromBase64(good.mid(7).toLatin1());
    // Flipping the lowest bit of one decoded byte and re-encoding keeps the value valid base64
    // behind the prefix, so only that byte differs from a good value.
    const auto withByte = [&](qsizetype at) {
        QByteArray changed = raw;
        changed[at] = char(changed[at] ^ 0x01);
        return "enc:v1:" + QString::fromLatin1(changed.toBase64());
    };
    QTest::newRow("another key") << good << "10.0.0.1" << true;
    QTest::newRow("another host") << good << "10.0.0.2" << false;
    QTest::newRow("nonce changed") << withByte(0) << "10.0.0.1" << false;
    QTest::newRow("ciphertext changed") << withByte(12) << "10.0.0.1" << false;
    QTest::newRow("tag changed") << withByte(raw.size() - 1) << "10.0.0.1" << false;
    QTest::newRow("cut short") << "enc:v1:" + QString::fromLatin1(raw.left(20).toBase64()) << "10.0.0.1" << false;
    QTest::newRow("not base64") << "enc:v1:**not base64**"
                                << "10.0.0.1" << false;
    QTest::newRow("prefix only") << "enc:v1:"
                                 << "10.0.0.1" << false;
    QTest::newRow("clear text") << "admin"
                                << "10.0.0.1" << false;
}

void PasswordCipherTest::refusesWhatItDidNotSeal()
{
    QFETCH(QString, stored);
    QFETCH(QString, host);
    QFETCH(bool, otherKey);
    // Rows with otherKey get a fresh random key, so the value sealed under fixedKey must fail.
    // Every other row uses fixedKey, so only its altered input can cause the refusal.
    const PasswordCipher cipher(otherKey ? PasswordCipher::newKey() : fixedKey());
    const auto opened = cipher.open(stored, host);
    QVERIFY(!opened.has_value());
    QVERIFY(!opened.error().isEmpty());
}

QTEST_GUILESS_MAIN(PasswordCipherTest)
#include "tst_passwordcipher.moc"
