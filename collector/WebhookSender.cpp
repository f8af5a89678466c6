/*
 * Turns each alert change into a compact JSON body, queues it, and posts the queue's front one
 * request at a time. `finished` removes the front after a 2xx or a permanent refusal and moves on.
 * After any other failure the single-shot retry timer calls `sendNext` again after a delay that
 * doubles up to the cap. `send` starts a request itself only while nothing is in flight and no
 * retry is pending. `stop`, also run by the destructor, aborts the request and empties the queue.
 */
#include "WebhookSender.h"

#include <LogCategories.h>

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTimer>

namespace VelkorGUI {

namespace {

// A transfer with no progress for this long is aborted and counts as a failure, so it is retried.
constexpr int kTransferTimeoutMs = 10000;

QString eventName(AlertChangeKind kind)
{
    switch (kind) {
    case AlertChangeKind::Problem:
        return QStringLiteral("PROBLEM");
    case AlertChangeKind::Recovery:
        return QStringLiteral("RECOVERY");
    case AlertChangeKind::Closed:
        return QStringLiteral("CLOSED");
    }
    // Reached only for a value outside the three kinds; the event is then empty.
    return QString();
}

QString utc(const QDateTime &time)
{
    // Converted first, so every time in the body carries the same zone.
    return time.toUTC().toString(Qt::ISODate);
}

} // namespace

WebhookSender::WebhookSender(const QUrl &endpoint, const QString &collectorId, QObject *parent,
                             const QList<QSslCertificate> &extraCas)
    : QObject(parent), endpoint(endpoint), collectorId(collectorId), network(new QNetworkAccessManager(this)),
      retryTimer(new QTimer(this))
{
    // The trust list is built once and applied to every request, replacing the default list rather
    // than adding to it.
    trusted = QSslConfiguration::defaultConfiguration().caCertificates() + extraCas;
    const QByteArray caFile = qgetenv("SSL_CERT_FILE");
    if (!caFile.isEmpty())
        trusted += QSslCertificate::fromPath(QString::fromLocal8Bit(caFile));
    // Single-shot: each failure starts it again with its own delay.
    retryTimer->setSingleShot(true);
    connect(retryTimer, &QTimer::timeout, this, &WebhookSender::sendNext);
}

WebhookSender::~WebhookSender()
{
    stop();
}

QString WebhookSender::endpointText() const
{
    // The path or query may carry a token: only the host is named.
    return QStringLiteral("https://%1%2/…")
        .arg(endpoint.host(), endpoint.port() > 0 ? QStringLiteral(":%1").arg(endpoint.port()) : QString());
}

QString WebhookSender::alertId(const AlertChange &change, const QString &collectorId)
{
    // One alert is one radio, rule and opening: its PROBLEM, RECOVERY and CLOSED share the id.
    const QByteArray key = (collectorId + QLatin1Char('\n') + change.host + QLatin1Char('\n') +
                            QString::number(static_cast<int>(change.rule)) + QLatin1Char('\n') +
                            QString::number(change.since.toMSecsSinceEpoch()))
                               .toUtf8();
    // Collector, host, numeric rule and opening in milliseconds, joined by newlines and hashed
    // with SHA-256; the first 32 hex digits (128 bits) make the id, so one alert's transitions
    // always share it.
    return QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32));
}

QByteArray WebhookSender::body(const AlertChange &change, const QString &radioName, const QString &collectorId)
{
    const QString id = alertId(change, collectorId);
    QJsonObject radio{{QStringLiteral("name"), radioName}, {QStringLiteral("host"), change.host}};
    QJsonObject object{
        {QStringLiteral("alert_id"), id},
        {QStringLiteral("delivery_id"), id + QLatin1Char('-') + eventName(change.kind)},
        {QStringLiteral("event"), eventName(change.kind)},
        {QStringLiteral("radio"), radio},
        {QStringLiteral("rule"), alertRuleName(change.rule)},
        {QStringLiteral("value"), change.value},
        {QStringLiteral("since"), utc(change.since)},
        {QStringLiteral("time"), utc(change.at)},
        {QStringLiteral("collector"), collectorId},
    };
    if (!change.reason.isEmpty())
        object.insert(QStringLiteral("reason"), change.reason);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

void WebhookSender::send(const AlertChange &change, const QString &radioName)
{
    // Pushed first, then trimmed. At the limit of 1000, the 1001st body evicts index 1 when a
    // request is in flight, keeping the body being sent, and the front otherwise.
    queue.push_back(body(change, radioName, collectorId));
    if (queue.size() > static_cast<std::size_t>(kQueueLimit)) {
        // The one in flight stays at the front.
        queue.erase(queue.begin() + (inFlight ? 1 : 0));
        ++dropped;
        qCWarning(lcMgr).noquote() << "Webhook" << endpointText() << "queue full: dropped the oldest alert," << dropped
                                   << "so far";
    }
    // During a retry wait a new body waits for the timer too, so the backoff holds.
    if (!inFlight && !retryTimer->isActive())
        sendNext();
}

void WebhookSender::sendNext()
{
    // Reached from `send`, `finished` and the retry timer, so the guard keeps a single request out
    // at a time.
    if (inFlight || queue.empty())
        return;
    QNetworkRequest request(endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("quillmast-collector"));
    request.setTransferTimeout(kTransferTimeoutMs);
    // A 3xx is not followed: it comes back with its status and takes the retry path below.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(trusted);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(tls);
    inFlight = network->post(request, queue.front());
    // The reply is captured so that `finished` can tell a stale reply from the current one.
    connect(inFlight, &QNetworkReply::finished, this, [this, reply = inFlight] { finished(reply); });
}

void WebhookSender::finished(QNetworkReply *reply)
{
    // Every reply is freed, including ones `stop` already let go.
    reply->deleteLater();
    // A reply that is no longer `inFlight`, such as one aborted by `stop`, changes nothing.
    if (reply != inFlight)
        return;
    inFlight = nullptr;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
        const QByteArray sent = queue.front();
        queue.pop_front();
        // Success resets the backoff for the next failure.
        retryDelayMs = kFirstRetryMs;
        emit delivered(sent);
        sendNext();
        return;
    }
    // A refusal that no retry changes (a client error other than timeout or rate limit) is dropped.
    if (status >= 400 && status < 500 && status != 408 && status != 429) {
        qCWarning(lcMgr).noquote() << "Webhook" << endpointText() << "refused an alert (HTTP" << status << "); dropped";
        // The refused body is dropped without `delivered`, and the backoff is not reset.
        queue.pop_front();
        sendNext();
        return;
    }
    // Qt's error texts quote the whole address, token and all: the error's name only.
    const QString why =
        status > 0 ? QStringLiteral("HTTP %1").arg(status)
                   : QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error()));
    qCWarning(lcMgr).noquote() << "Webhook" << endpointText() << "not reached (" << why << "); retrying in"
                               << retryDelayMs / 1000.0 << "s," << queue.size() << "alert(s) waiting";
    // The front stays queued and is posted again when the timer fires. Delays go 1, 2, 4 … 32 s,
    // then 60 s, because 64000 is capped to 60000.
    retryTimer->start(retryDelayMs);
    retryDelayMs = std::min(retryDelayMs * 2, kLongestRetryMs);
}

void WebhookSender::stop()
{
    retryTimer->stop();
    if (inFlight) {
        // `inFlight` is cleared before the abort, so the `finished` it triggers is treated as
        // stale.
        QNetworkReply *reply = std::exchange(inFlight, nullptr);
        reply->abort();
    }
    if (!queue.empty())
        qCWarning(lcMgr).noquote() << "Webhook" << endpointText() << ":" << queue.size()
                                   << "alert(s) not delivered at shutdown";
    queue.clear();
}

} // namespace VelkorGUI
