#pragma once

#include <RadioTypes.h>
#include <UserData.h>
#include <Velkor/Error.h>

#include <QObject>
#include <QUrl>

#include <expected>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QJsonObject;

namespace VelkorGUI {

using UserResult = std::expected<UserData, Velkor::Error>;

// Client of the account service. The service's address is a deployment setting read at
// every request: QUILLMAST_ACCOUNT_URL, else Account/baseUrl in Quilm.ini; only https.
// QUILLMAST_ACCOUNT_CA may name a PEM file of extra trusted CAs (private deployments).
class AuthManager : public QObject {
    Q_OBJECT

public:
    explicit AuthManager(QObject *parent = nullptr);

    Q_INVOKABLE void login(const QString &email, const QString &password);
    Q_INVOKABLE void registerUser(const QString &username, const QString &email, const QString &password);

    UserResult parseLoginResponse(const QByteArray &body) const;

signals:
    void loginResult(const VelkorGUI::UserResult &data);
    void registerResult(const VelkorGUI::VoidResult &data);

private:
    // The request for `path` on the configured service, or why none can be made.
    std::expected<QNetworkRequest, Velkor::Error> makeRequest(const QString &path) const;
    // Posts body to path; done gets the reply's body, or the failure (logged after the label).
    void exchange(const QString &path, const QJsonObject &body, const char *notSentLabel, const char *failedLabel,
                  std::function<void(const std::expected<QByteArray, Velkor::Error> &)> done);
    VoidResult parseRegisterResponse(const QByteArray &body) const;

    QNetworkAccessManager *network = nullptr;
};

} // namespace VelkorGUI

Q_DECLARE_METATYPE(VelkorGUI::UserResult)
