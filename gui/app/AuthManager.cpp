/*
 * Sends sign-in and registration requests as JSON POSTs to an account service. Its https address
 * comes from the environment or from an ini file, and a PEM file of extra CA certificates can be
 * trusted on top of the system's. login and registerUser go through exchange, which builds the
 * request with makeRequest and hands a callback either the reply body or an error; the callback
 * parses the body and emits loginResult or registerResult. Every outcome reaches the callback from
 * the event loop, configuration errors included.
 */
#include "AuthManager.h"

#include <LogCategories.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTimer>

namespace VelkorGUI {

namespace {

const char *const kUrlVariable = "QUILLMAST_ACCOUNT_URL";
const char *const kCaVariable = "QUILLMAST_ACCOUNT_CA";
const char *const kUrlKey = "Account/baseUrl";

// A service that accepts the connection and never answers must not leave the sign-in
// buttons disabled for good.
constexpr int kTransferTimeoutMs = 20000;

// Configuration problems are reported as Invalid with code -1.
Velkor::Error configurationError(const QString &message)
{
    return Velkor::Error{Velkor::ErrorKind::Invalid, -1, message.toStdString()};
}

// The environment variable takes precedence over the ini file; source records which one was used,
// so the error message names the setting to correct.
std::expected<QString, Velkor::Error> configuredBaseUrl()
{
    QString text = qEnvironmentVariable(kUrlVariable).trimmed();
    QString source = QString::fromLatin1(kUrlVariable);
    if (text.isEmpty()) {
        // Quilm.ini lives in the writable application configuration directory.
        const QString iniPath =
            QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/Quilm.ini");
        const QSettings settings(iniPath, QSettings::IniFormat);
        text = settings.value(QLatin1String(kUrlKey)).toString().trimmed();
        source = QStringLiteral("%1 in Quilm.ini").arg(QLatin1String(kUrlKey));
    }
    if (text.isEmpty())
        return std::unexpected(configurationError(
            QStringLiteral("No account service is configured. Set %1 (or %2 in Quilm.ini) to its https:// address.")
                .arg(QLatin1String(kUrlVariable), QLatin1String(kUrlKey))));

    // Strict parsing; the address is rejected unless it uses the https scheme and names a host, so
    // an http address fails here.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return std::unexpected(configurationError(
            QStringLiteral("The account service address must be an https:// address. Correct %1.").arg(source)));
    // Removes every trailing slash, so a base ending in "//" still joins a path such as
    // "/v1/login" with a single slash.
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

// When the variable is unset, an empty list means no extra authorities. When it is set, a file
// that gives no certificate is an error rather than being ignored.
std::expected<QList<QSslCertificate>, Velkor::Error> extraAuthorities()
{
    const QString path = qEnvironmentVariable(kCaVariable);
    if (path.isEmpty())
        return QList<QSslCertificate>();
    QFile file(path);
    // A file that cannot be opened is treated the same as one holding no PEM certificate.
    const QList<QSslCertificate> certificates =
        file.open(QIODevice::ReadOnly) ? QSslCertificate::fromDevice(&file, QSsl::Pem) : QList<QSslCertificate>();
    if (certificates.isEmpty())
        return std::unexpected(configurationError(
            QStringLiteral("%1 names no readable PEM certificate: %2").arg(QLatin1String(kCaVariable), path)));
    return certificates;
}

Velkor::Error parseError(const char *message)
{
    return Velkor::Error{Velkor::ErrorKind::Parse, -1, message};
}

Velkor::Error networkError(const std::string &message)
{
    return Velkor::Error{Velkor::ErrorKind::Network, -1, message};
}

// The answer's top-level object, or the error a body that is not JSON gives.
std::expected<QJsonObject, Velkor::Error> answerObject(const QByteArray &body)
{
    // On a parse failure the log gets the parser's reason and the caller a fixed message. A valid
    // document that is not an object yields an empty object, which the field checks then reject.
    QJsonParseError parseStatus;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseStatus);
    if (parseStatus.error != QJsonParseError::NoError) {
        qCWarning(lcMgr) << "JSON parse error:" << parseStatus.errorString();
        return std::unexpected(parseError("Invalid response from server"));
    }
    return document.object();
}

} // namespace

// The network manager is a child of this object and is deleted with it.
AuthManager::AuthManager(QObject *parent) : QObject(parent), network(new QNetworkAccessManager(this))
{
    qCDebug(lcMgrTrc) << "Constructor";
}

std::expected<QNetworkRequest, Velkor::Error> AuthManager::makeRequest(const QString &path) const
{
    // Configuration is read again for each request, so a changed address or CA file applies to the
    // next request.
    const auto base = configuredBaseUrl();
    if (!base)
        return std::unexpected(base.error());
    const auto authorities = extraAuthorities();
    if (!authorities)
        return std::unexpected(authorities.error());

    // The request URL is the trimmed base followed directly by path.
    QNetworkRequest request(QUrl(*base + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // After 20000 ms with no data transferred, the transfer is aborted and then reports an error
    // like any other failure.
    request.setTransferTimeout(kTransferTimeoutMs);
    // A redirect may resend the body, which carries the password: never to another origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    if (!authorities->isEmpty()) {
        // Added to the system's store for this service only; verification stays on.
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        // Only this request gets the system CAs plus the extra ones; the default configuration
        // stays as it was.
        ssl.setCaCertificates(QSslConfiguration::systemCaCertificates() + *authorities);
        request.setSslConfiguration(ssl);
    }
    return request;
}

void AuthManager::exchange(const QString &path, const QJsonObject &body, const char *notSentLabel,
                           const char *failedLabel,
                           std::function<void(const std::expected<QByteArray, Velkor::Error> &)> done)
{
    const auto request = makeRequest(path);
    if (!request) {
        qCWarning(lcMgr) << notSentLabel << QString::fromStdString(request.error().message);
        // Delivered like a reply, after the caller has returned, so callers see one behaviour.
        QTimer::singleShot(0, this, [done, error = request.error()] { done(std::unexpected(error)); });
        return;
    }
    // The body is sent as indented JSON.
    QNetworkReply *reply = network->post(*request, QJsonDocument(body).toJson(QJsonDocument::Indented));
    connect(reply, &QNetworkReply::finished, this, [reply, failedLabel, done] {
        // Deletion is deferred to the event loop, so the reply can still be read in the rest of
        // this slot.
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            qCWarning(lcMgr) << failedLabel << reply->errorString();
            // Qt also reports HTTP error statuses as reply errors, so the bodies of those answers
            // are not parsed.
            done(std::unexpected(networkError(reply->errorString().toStdString())));
            return;
        }
        done(reply->readAll());
    });
}

void AuthManager::login(const QString &email, const QString &password)
{
    qCDebug(lcMgrTrc) << "login";
    exchange(QStringLiteral("/v1/login"), QJsonObject{{"email", email}, {"password", password}}, "Login not sent:",
             "Login network error:", [this](const std::expected<QByteArray, Velkor::Error> &reply) {
                 // Emitted once for each call, with either the parsed user or the request's error.
                 emit loginResult(reply ? parseLoginResponse(*reply) : UserResult(std::unexpected(reply.error())));
             });
}

UserResult AuthManager::parseLoginResponse(const QByteArray &body) const
{
    const auto answer = answerObject(body);
    if (!answer)
        return std::unexpected(answer.error());
    const QJsonObject &object = *answer;
    // An empty, null or non-text token would sign the user in with nothing to show for it.
    const auto isFilledText = [&object](const char *key) {
        const QJsonValue value = object.value(QLatin1String(key));
        return value.isString() && !value.toString().isEmpty();
    };
    // All three fields must be non-empty strings, or the whole answer is refused.
    if (!isFilledText("name") || !isFilledText("email") || !isFilledText("token")) {
        // Keys only: the values may hold a token, which never goes to the log.
        qCWarning(lcMgr) << "Missing fields in auth response:" << object.keys();
        return std::unexpected(parseError("Unexpected response from server"));
    }
    return UserData{object.value(QLatin1String("name")).toString(), object.value(QLatin1String("email")).toString(),
                    object.value(QLatin1String("token")).toString()};
}

void AuthManager::registerUser(const QString &username, const QString &email, const QString &password)
{
    qCDebug(lcMgrTrc) << "registerUser";
    exchange(QStringLiteral("/v1/register"), QJsonObject{{"name", username}, {"email", email}, {"password", password}},
             "Registration not sent:", "Register network error:",
             [this](const std::expected<QByteArray, Velkor::Error> &reply) {
                 emit registerResult(reply ? parseRegisterResponse(*reply) : VoidResult(std::unexpected(reply.error())));
             });
}

// Registration counts as successful when the answer has a "message" key, whatever its value.
VoidResult AuthManager::parseRegisterResponse(const QByteArray &body) const
{
    const auto answer = answerObject(body);
    if (!answer)
        return std::unexpected(answer.error());
    const QJsonObject &object = *answer;
    if (object.contains(QLatin1String("message")))
        return {};
    // A server-supplied "error" text is only logged; the caller always gets the same generic
    // network error.
    if (object.contains(QLatin1String("error")))
        qCWarning(lcMgr).noquote() << "Error returned by server: " + object.value(QLatin1String("error")).toString();
    else
        qCWarning(lcMgr) << "Unknown error returned by server";
    return std::unexpected(networkError("Error returned by server"));
}

} // namespace VelkorGUI
