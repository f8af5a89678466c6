#pragma once

#include <AlertEvaluator.h>

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QUrl>

#include <deque>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace VelkorGUI {

// Sends every alert transition (PROBLEM, RECOVERY, CLOSED) to an HTTPS endpoint as a
// JSON POST, one at a time and in order, retried with a growing delay until the
// endpoint takes it (2xx): at least once, with a stable id to de-duplicate by. The
// queue is bounded (the oldest go first, counted); nothing here ever waits, so a
// failing endpoint never slows the polling. The body holds no secret, and the log
// names the endpoint by its host only. Main thread only.
class WebhookSender : public QObject {
    Q_OBJECT

public:
    static constexpr int kQueueLimit = 1000;
    static constexpr int kFirstRetryMs = 1000;
    static constexpr int kLongestRetryMs = 60000;

    // `extraCas`: certificate authorities trusted beside the system's (the file
    // SSL_CERT_FILE names is added to them, as OpenSSL programs do).
    WebhookSender(const QUrl &endpoint, const QString &collectorId, QObject *parent = nullptr,
                  const QList<QSslCertificate> &extraCas = {});
    ~WebhookSender() override;

    void send(const AlertChange &change, const QString &radioName);
    // Ends the request in flight; what is queued is not sent (said in the log).
    void stop();
    int queued() const { return static_cast<int>(queue.size()); }

    // The body for one transition; the same change always gives the same ids.
    static QByteArray body(const AlertChange &change, const QString &radioName, const QString &collectorId);
    static QString alertId(const AlertChange &change, const QString &collectorId);

signals:
    // The endpoint took one (for tests and the log).
    void delivered(const QByteArray &body);

private:
    void sendNext();
    void finished(QNetworkReply *reply);
    QString endpointText() const;

    QUrl endpoint;
    QString collectorId;
    QNetworkAccessManager *network;
    QTimer *retryTimer;
    std::deque<QByteArray> queue;
    QNetworkReply *inFlight = nullptr;
    int retryDelayMs = kFirstRetryMs;
    qint64 dropped = 0;
    QList<QSslCertificate> trusted;
};

} // namespace VelkorGUI
