#include "KeyringKey.h"

#include "PasswordCipher.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QMutex>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <utility>

namespace VelkorGUI {

namespace {

const QString kService = QStringLiteral("Quillmast");
const QString kEntry = QStringLiteral("radio-password-key");

std::atomic<bool> keyringEnabled{false};

// QtKeychain runs its jobs one at a time through an object that lives on the thread of
// the first job, so every job of the process runs on this one thread. It lives until the
// application ends; a keyring call still waiting then is not waited for beyond a moment.
QThread *keyringThread()
{
    static QMutex mutex;
    static QThread *thread = nullptr;
    QMutexLocker lock(&mutex);
    if (!thread) {
        thread = new QThread;
        thread->setObjectName(QStringLiteral("keyring"));
        thread->start();
        qAddPostRoutine([] {
            thread->quit();
            // A job waiting on a keyring that does not answer leaves the thread's loop idle,
            // so it ends at once; if not, the process ends without it.
            if (thread->wait(500)) {
                delete thread;
                thread = nullptr;
            }
        });
    }
    return thread;
}

KeyringOutcome outcomeOf(const QKeychain::Job &job)
{
    KeyringOutcome outcome;
    outcome.detail = job.errorString();
    switch (job.error()) {
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        outcome.state = KeyringOutcome::State::NoKeyring;
        break;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        outcome.state = KeyringOutcome::State::Locked;
        break;
    default: {
        // libsecret reports a bus without a Secret Service as a D-Bus error.
        const QString text = job.errorString();
        const bool absent = text.contains(QLatin1String("org.freedesktop.secrets")) ||
                            text.contains(QLatin1String("ServiceUnknown")) ||
                            text.contains(QLatin1String("not provided by any")) ||
                            text.contains(QLatin1String("D-Bus")) || text.contains(QLatin1String("DBus"));
        outcome.state = absent ? KeyringOutcome::State::NoKeyring : KeyringOutcome::State::Failed;
        break;
    }
    }
    return outcome;
}

// Lives on the keyring thread: reads the key, or makes and stores the first one.
class KeyringRequest : public QObject {
    Q_OBJECT

public:
    void run()
    {
        auto *read = new QKeychain::ReadPasswordJob(kService, this);
        read->setAutoDelete(false);
        read->setKey(kEntry);
        connect(read, &QKeychain::Job::finished, this, [this, read] {
            if (read->error() == QKeychain::NoError) {
                KeyringOutcome outcome;
                outcome.key = QByteArray::fromBase64(read->textData().toLatin1());
                if (outcome.key.size() == PasswordCipher::kKeyBytes) {
                    outcome.state = KeyringOutcome::State::Ready;
                } else {
                    // Never replaced: it may be another program's entry, or a key damaged in the keyring.
                    outcome.state = KeyringOutcome::State::Failed;
                    outcome.key.clear();
                    outcome.detail = QStringLiteral("the keyring entry does not hold a key of this program");
                }
                conclude(outcome);
            } else if (read->error() == QKeychain::EntryNotFound) {
                store();
            } else {
                conclude(outcomeOf(*read));
            }
        });
        read->start();
    }

signals:
    void concluded(const VelkorGUI::KeyringOutcome &outcome);

private:
    void store()
    {
        const QByteArray key = PasswordCipher::newKey();
        if (key.isEmpty()) {
            conclude({KeyringOutcome::State::Failed, {}, QStringLiteral("no random key could be made")});
            return;
        }
        auto *write = new QKeychain::WritePasswordJob(kService, this);
        write->setAutoDelete(false);
        write->setKey(kEntry);
        write->setTextData(QString::fromLatin1(key.toBase64()));
        connect(write, &QKeychain::Job::finished, this, [this, write, key] {
            if (write->error() == QKeychain::NoError)
                conclude({KeyringOutcome::State::Ready, key, {}});
            else
                conclude(outcomeOf(*write));
        });
        write->start();
    }

    void conclude(const KeyringOutcome &outcome)
    {
        emit concluded(outcome);
        deleteLater();
    }
};

} // namespace

KeyringKey::KeyringKey(QObject *parent) : QObject(parent), deadline(new QTimer(this))
{
    qRegisterMetaType<KeyringOutcome>();
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, [this] {
        finish({KeyringOutcome::State::NoAnswer, {}, QStringLiteral("the keyring did not answer in time")});
    });
}

KeyringKey::~KeyringKey() = default;

QString KeyringKey::entryName()
{
    return kEntry;
}

void KeyringKey::setSystemKeyringEnabled(bool enabled)
{
    keyringEnabled.store(enabled);
}

bool KeyringKey::systemKeyringEnabled()
{
    return keyringEnabled.load();
}

void KeyringKey::fetch(int waitMs)
{
    if (std::exchange(started, true))
        return;
    deadline->start(waitMs);
    auto *request = new KeyringRequest;
    request->moveToThread(keyringThread());
    // Keyring thread -> this object's thread: the outcome, unless this object is gone by then.
    connect(request, &KeyringRequest::concluded, this, &KeyringKey::finish, Qt::QueuedConnection);
    // This thread -> keyring thread: the one call.
    QMetaObject::invokeMethod(request, &KeyringRequest::run, Qt::QueuedConnection);
}

void KeyringKey::finish(const KeyringOutcome &outcome)
{
    // A late answer after the wait has ended is not taken: by then the program has gone on without it.
    if (std::exchange(done, true))
        return;
    deadline->stop();
    emit finished(outcome);
}

} // namespace VelkorGUI

#include "KeyringKey.moc"
