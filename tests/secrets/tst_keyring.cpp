// Radio passwords sealed under a key in a real keyring: gnome-keyring-daemon on the private
// session bus this test runs on (see run-with-session-bus.sh), started and stopped here.
#include <KeyringKey.h>
#include <Manager.h>
#include <PasswordCipher.h>
#include <Save.h>
#include <Service.h>
#include <TemporaryProfile.h>
#include <TestServers.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>

using namespace VelkorGUI;

namespace {

const QString kSecretService = QStringLiteral("org.freedesktop.secrets");

// One gnome-keyring-daemon with its keyrings in `home`, unlocked with a test password.
class KeyringDaemon {
public:
    explicit KeyringDaemon(const QString &home) : home(home) {}
    ~KeyringDaemon() { stop(); }

    bool start()
    {
        QDir().mkpath(home + "/data");
        QDir().mkpath(home + "/run");
        QFile::setPermissions(home + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", home + "/data");
        env.insert("XDG_RUNTIME_DIR", home + "/run");
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QDBusServiceWatcher watcher(kSecretService, QDBusConnection::sessionBus(),
                                    QDBusServiceWatcher::WatchForRegistration);
        QSignalSpy registered(&watcher, &QDBusServiceWatcher::serviceRegistered);
        process.start("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
        if (!process.waitForStarted(10000))
            return false;
        process.write("test password");
        process.closeWriteChannel();
        return onBus() || registered.wait(15000);
    }

    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        resume();
        QDBusServiceWatcher watcher(kSecretService, QDBusConnection::sessionBus(),
                                    QDBusServiceWatcher::WatchForUnregistration);
        QSignalSpy gone(&watcher, &QDBusServiceWatcher::serviceUnregistered);
        process.terminate();
        process.waitForFinished(10000);
        if (onBus())
            gone.wait(5000);
    }

    void pause() { ::kill(static_cast<pid_t>(process.processId()), SIGSTOP); }
    void resume() { ::kill(static_cast<pid_t>(process.processId()), SIGCONT); }

    static bool onBus() { return QDBusConnection::sessionBus().interface()->isServiceRegistered(kSecretService); }

private:
    QString home;
    QProcess process;
};

QString settingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + "/Quilm.ini";
}

struct Stored {
    QString host;
    QString password;
    int state = 1; // PASSIVE: nothing is contacted
};

// Written as another program (or an older build) would, with no Save open on the file.
void writeLibrary(const QList<Stored> &radios)
{
    QFile::remove(settingsPath());
    QSettings settings(settingsPath(), QSettings::IniFormat);
    settings.beginWriteArray("Radios");
    for (int i = 0; i < radios.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue("name", "radio " + QString::number(i + 1));
        settings.setValue("host", radios[i].host);
        settings.setValue("username", "admin");
        settings.setValue("password", radios[i].password);
        settings.setValue("state", radios[i].state);
    }
    settings.endArray();
}

QString storedPassword(const QString &host)
{
    QSettings settings(settingsPath(), QSettings::IniFormat);
    const int size = settings.beginReadArray("Radios");
    for (int i = 0; i < size; ++i) {
        settings.setArrayIndex(i);
        if (settings.value("host").toString() == host)
            return settings.value("password").toString();
    }
    return "<missing>";
}

// A Service that has loaded the library, with where its passwords are.
struct Loaded {
    std::unique_ptr<Service> service;
    PasswordStorage storage;
    const RadioInfo *radio(const QString &host) const
    {
        const auto info = service->radioManager()->getRadioInfo(host);
        return info ? *info : nullptr;
    }
};

Loaded load(int expectedRadios, int keyringWaitMs = KeyringKey::kDefaultWaitMs)
{
    Loaded loaded{std::make_unique<Service>(), {}};
    loaded.service->setKeyringWait(keyringWaitMs);
    QSignalSpy known(loaded.service.get(), &Service::passwordStorageChanged);
    loaded.service->loadSavedRadios();
    if (known.isEmpty() && !known.wait(keyringWaitMs + 5000))
        return loaded;
    loaded.storage = loaded.service->passwordStorage();
    (void)QTest::qWaitFor([&] { return loaded.service->radioManager()->hosts().size() == expectedRadios; }, 5000);
    return loaded;
}

// The key the keyring holds, fetched as the program does.
QByteArray keyringKey()
{
    KeyringKey keyring;
    QSignalSpy finished(&keyring, &KeyringKey::finished);
    keyring.fetch();
    if (!finished.wait(10000))
        return {};
    return finished.first().first().value<KeyringOutcome>().key;
}

} // namespace

class KeyringTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void withoutSecretServiceTheFileStaysAsItIs();
    void clearFileIsSealedAndReadBackAfterRestart();
    void wrongKeyOrDamagedValueIsThatRadiosAlone();
    void keyringThatNeverAnswersHoldsNothingUp();
    void cleanupTestCase();

private:
    QTemporaryDir home;
    std::unique_ptr<KeyringDaemon> daemon;
};

void KeyringTest::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"), "run through run-with-session-bus.sh");
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    QVERIFY2(!KeyringDaemon::onBus(), "the private bus must start without a Secret Service");
    KeyringKey::setSystemKeyringEnabled(true);
    daemon = std::make_unique<KeyringDaemon>(home.path());
}

// Nothing is rewritten: clear values are used, sealed ones kept for when the keyring is back.
void KeyringTest::withoutSecretServiceTheFileStaysAsItIs()
{
    const QString sealed = PasswordCipher(PasswordCipher::newKey()).seal("secret", "10.0.0.2");
    writeLibrary({{"10.0.0.1", "admin"}, {"10.0.0.2", sealed}});
    {
        const Loaded loaded = load(2);
        QCOMPARE(loaded.storage.state, PasswordStorage::State::NoKeyring);
        QVERIFY2(loaded.storage.text.contains(settingsPath()), qPrintable(loaded.storage.text));
        QCOMPARE(loaded.radio("10.0.0.1")->password, "admin");
        QVERIFY(loaded.radio("10.0.0.2")->passwordLocked());
        QVERIFY(loaded.radio("10.0.0.2")->password.isEmpty());
        // A radio added now is written as before: there is no key to seal it with.
        auto *added = new RadioInfo;
        added->host = "10.0.0.3";
        added->password = "typed";
        loaded.service->addRadio(added);
    }
    QCOMPARE(storedPassword("10.0.0.1"), "admin");
    QCOMPARE(storedPassword("10.0.0.2"), sealed);
    QCOMPARE(storedPassword("10.0.0.3"), "typed");
}

void KeyringTest::clearFileIsSealedAndReadBackAfterRestart()
{
    QVERIFY(daemon->start());
    writeLibrary({{"10.0.0.1", "s3cret-one"}, {"10.0.0.2", QString::fromUtf8("pässword")}, {"10.0.0.3", ""}});
    {
        const Loaded loaded = load(3);
        QCOMPARE(loaded.storage.state, PasswordStorage::State::Keyring);
        QCOMPARE(loaded.radio("10.0.0.1")->password, "s3cret-one");
        QCOMPARE(loaded.radio("10.0.0.2")->password, QString::fromUtf8("pässword"));
    }
    // Sealed in place: only the password's text changed, the entries read as before.
    QVERIFY(storedPassword("10.0.0.1").startsWith("enc:v1:"));
    QVERIFY(storedPassword("10.0.0.2").startsWith("enc:v1:"));
    QCOMPARE(storedPassword("10.0.0.3"), "");
    QSettings settings(settingsPath(), QSettings::IniFormat);
    QCOMPARE(settings.value("Radios/size").toInt(), 3);
    QCOMPARE(settings.value("Radios/2/name").toString(), "radio 2");
    QFile file(settingsPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("s3cret-one"));

    // A restart reads the key from the keyring again and the passwords back.
    const Loaded again = load(3);
    QCOMPARE(again.storage.state, PasswordStorage::State::Keyring);
    QCOMPARE(again.radio("10.0.0.1")->password, "s3cret-one");
    QCOMPARE(again.radio("10.0.0.2")->password, QString::fromUtf8("pässword"));
    QVERIFY(!again.radio("10.0.0.1")->passwordLocked());
}

// A value sealed under another key, or damaged, locks that radio only; it is kept as stored
// until a log-in proves the password the user enters for it.
void KeyringTest::wrongKeyOrDamagedValueIsThatRadiosAlone()
{
    auto fleet = qmtest::startFleet("127.0.71.1", 1);
    QVERIFY(fleet);
    const QString simHost = QString::fromStdString(fleet->host(0));
    const PasswordCipher ours(keyringKey());
    QVERIFY(ours.isValid());
    const QString otherKey = PasswordCipher(PasswordCipher::newKey()).seal("admin", simHost);
    QString damaged = ours.seal("admin", "10.0.0.3");
    damaged[damaged.size() - 3] = damaged[damaged.size() - 3] == 'A' ? 'B' : 'A';
    writeLibrary({{"10.0.0.1", ours.seal("fine", "10.0.0.1")},
                  {simHost, otherKey, 0},
                  {"10.0.0.3", damaged},
                  {"10.0.0.4", "clear"}});
    {
        const Loaded loaded = load(4);
        QCOMPARE(loaded.storage.state, PasswordStorage::State::Keyring);
        QCOMPARE(loaded.radio("10.0.0.1")->password, "fine");
        QCOMPARE(loaded.radio("10.0.0.4")->password, "clear");
        QVERIFY(loaded.radio(simHost)->passwordLocked());
        QVERIFY(!loaded.radio(simHost)->passwordProblem.isEmpty());
        QVERIFY(loaded.radio("10.0.0.3")->passwordLocked());
        // The locked ACTIVE radio fails to connect without trying a log-in.
        QTRY_COMPARE(loaded.radio(simHost)->connectionStatus, Status::FAILURE);
        QCOMPARE(fleet->radio(0).loginCount(), 0);
        QVERIFY(!loaded.service->radioManager()->hasWorker(simHost));

        // The user enters it; once the radio has accepted it, it is stored sealed.
        loaded.service->enterPassword(simHost, "admin");
        QTRY_VERIFY(loaded.service->radioManager()->hasWorker(simHost));
    }
    QCOMPARE(storedPassword("10.0.0.3"), damaged);
    const QString replaced = storedPassword(simHost);
    QVERIFY(replaced != otherKey);
    QCOMPARE(ours.open(replaced, simHost).value_or("<not opened>"), "admin");
    QVERIFY(storedPassword("10.0.0.4").startsWith("enc:v1:"));
}

// A stopped daemon accepts the call and never answers: the radios load after the bounded
// wait and closing does not wait for it.
void KeyringTest::keyringThatNeverAnswersHoldsNothingUp()
{
    const QString sealed = PasswordCipher(keyringKey()).seal("admin", "10.0.0.2");
    writeLibrary({{"10.0.0.1", "clear"}, {"10.0.0.2", sealed}});
    daemon->pause();
    QElapsedTimer clock;
    clock.start();
    {
        const Loaded loaded = load(2, 1000);
        QCOMPARE(loaded.storage.state, PasswordStorage::State::Unavailable);
        QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(loaded.radio("10.0.0.1")->password, "clear");
        QVERIFY(loaded.radio("10.0.0.2")->passwordLocked());
        clock.restart();
    }
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    daemon->resume();
    QCOMPARE(storedPassword("10.0.0.1"), "clear");
    QCOMPARE(storedPassword("10.0.0.2"), sealed);
}

void KeyringTest::cleanupTestCase()
{
    daemon.reset();
}

int main(int argc, char **argv)
{
    return qmtest::runInTemporaryProfile<QCoreApplication, KeyringTest>(argc, argv);
}

#include "tst_keyring.moc"
