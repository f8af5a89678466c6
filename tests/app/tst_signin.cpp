// Signing in and registering through the sign-in screen against the simulated account service.
#include <AccountService.h>
#include <AuthManager.h>
#include <LoginPanel.h>
#include <TemporaryProfile.h>
#include <TestServers.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QNetworkReply>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace VelkorGUI;

namespace {

// Shared credentials: each test that registers or signs in uses these, and kPassword doubles as
// the seeded accounts' password and as the text the log must never contain.
const QString kName = QStringLiteral("Ann Example");
const QString kEmail = QStringLiteral("ann@example.com");
const QString kPassword = QStringLiteral("correct horse battery");

// Every message the program logs while a test runs, trace included.
QStringList capturedLog;
// Handler that was active before captureMessage was installed; captureMessage forwards to it, and
// cleanupTestCase puts it back.
QtMessageHandler previousHandler = nullptr;

// Records the text of every message, debug included, so tests can search the trace. Only non-debug
// messages reach the earlier handler, so the enabled trace is searchable without being printed.
void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    capturedLog << message;
    if (type != QtDebugMsg) // the trace is switched on only to be searched
        previousHandler(type, context, message);
}

// INI file in the application's writable config location; tests write Account/baseUrl here, and
// init deletes it so no test inherits another's settings.
QString settingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/Quilm.ini");
}

// The panel as a user finds it: inputs by placeholder, buttons by their text.
struct PanelView {
    // Looks widgets up as a user would see them: page 0 of the first QStackedWidget is taken as
    // the sign-in form and page 1 as registration. A widget that is not found stays nullptr, which
    // complete() reports.
    explicit PanelView(LoginPanel &panel)
    {
        stack = panel.findChild<QStackedWidget *>();
        QWidget *signInPage = stack->widget(0);
        QWidget *registerPage = stack->widget(1);
        loginEmail = edit(signInPage, "Email");
        loginPassword = edit(signInPage, "Password");
        registerName = edit(registerPage, "Username");
        registerEmail = edit(registerPage, "Email");
        registerPassword = edit(registerPage, "Password");
        signIn = button(signInPage, "Sign in");
        toRegister = button(signInPage, "Don't have an account? Register");
        registerButton = button(registerPage, "Register");
        // Each eye button is simply the first QToolButton found on its page.
        loginEye = signInPage->findChild<QToolButton *>();
        registerEye = registerPage->findChild<QToolButton *>();
    }

    // True only when all ten lookups succeeded; init verifies this, so tests may dereference every
    // pointer without checking.
    bool complete() const
    {
        return loginEmail && loginPassword && registerName && registerEmail && registerPassword && signIn &&
               toRegister && registerButton && loginEye && registerEye;
    }

    // The two checks are not opposites: if only one of the two buttons is enabled, both return
    // false.
    bool buttonsEnabled() const { return signIn->isEnabled() && registerButton->isEnabled(); }
    bool buttonsDisabled() const { return !signIn->isEnabled() && !registerButton->isEnabled(); }

    // Returns the first line edit, searching nested children as well, whose placeholder matches
    // exactly; nullptr if none does.
    static QLineEdit *edit(QWidget *page, const char *placeholder)
    {
        for (QLineEdit *candidate : page->findChildren<QLineEdit *>())
            if (candidate->placeholderText() == QLatin1String(placeholder))
                return candidate;
        return nullptr;
    }

    // The text must match exactly, so "Register" does not pick up the "Don't have an account?
    // Register" link.
    static QPushButton *button(QWidget *page, const char *text)
    {
        for (QPushButton *candidate : page->findChildren<QPushButton *>())
            if (candidate->text() == QLatin1String(text))
                return candidate;
        return nullptr;
    }

    QStackedWidget *stack = nullptr;
    QLineEdit *loginEmail = nullptr, *loginPassword = nullptr;
    QLineEdit *registerName = nullptr, *registerEmail = nullptr, *registerPassword = nullptr;
    QPushButton *signIn = nullptr, *toRegister = nullptr, *registerButton = nullptr;
    QToolButton *loginEye = nullptr, *registerEye = nullptr;
};

// Message argument of the index-th emission; the caller must make sure that many toasts have
// arrived.
QString toastText(const QSignalSpy &toasts, int index = 0)
{
    return toasts.at(index).at(0).toString();
}

// Second argument of the index-th emission, converted back to ToastType.
ToastType toastType(const QSignalSpy &toasts, int index = 0)
{
    return toasts.at(index).at(1).value<ToastType>();
}

} // namespace

// One simulated service and its CA file serve the whole run, while each test gets a fresh panel.
// Accounts added to the service's store therefore outlive the test that added them, which is why
// tests seed only when the address is absent.
class SignInTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void registerThenSignIn();
    void signInFailures_data();
    void signInFailures();
    void registrationFailures_data();
    void registrationFailures();
    void unreachableServiceReenablesButtons();
    void oneRequestAtATime();
    void refusedConfigurationSendsNothing_data();
    void refusedConfigurationSendsNothing();
    void settingsFileSuppliesAddress();
    void untrustedCertificateRefused();
    void loginAnswerDecoding_data();
    void loginAnswerDecoding();
    void eyeButtonsToggleVisibility_data();
    void eyeButtonsToggleVisibility();
    void resetShowsEmptySignInForm();

private:
    void useService();
    std::unique_ptr<accountsim::AccountService> service;
    // Holds the CA certificate file for the run; its files are removed when the test object is
    // destroyed.
    QTemporaryDir files;
    QString caPath;
    std::unique_ptr<LoginPanel> panel;
};

// Starts the service on a loopback address with port 0, so the port actually used is read back
// later through url(). On failure, the message from the start result is shown. The CA is written
// to a file that the client is pointed at, and all velkor.* categories are enabled so the debug
// trace reaches captureMessage.
void SignInTest::initTestCase()
{
    accountsim::ServiceOptions options;
    options.address = "127.0.94.7";
    options.port = 0;
    service = std::make_unique<accountsim::AccountService>(options);
    const auto started = service->start();
    QVERIFY2(started, started ? "" : started.error().c_str());

    caPath = files.filePath(QStringLiteral("account-ca.pem"));
    QFile ca(caPath);
    QVERIFY(ca.open(QIODevice::WriteOnly));
    ca.write(QByteArray::fromStdString(service->caPem()));
    ca.close();

    QLoggingCategory::setFilterRules(QStringLiteral("velkor.*=true"));
    previousHandler = qInstallMessageHandler(captureMessage);
}

// Environment variables persist from one test to the next, so init calls this to undo any test
// that rewrote or unset them.
void SignInTest::useService()
{
    qputenv("QUILLMAST_ACCOUNT_URL", QByteArray::fromStdString(service->url()));
    qputenv("QUILLMAST_ACCOUNT_CA", caPath.toUtf8());
}

// Each step removes what an earlier test may have left behind: environment, settings file,
// injected faults, recorded requests and log. The log is cleared before the panel is built, so
// messages logged during construction are kept for searching.
void SignInTest::init()
{
    useService();
    QFile::remove(settingsPath());
    service->setFaults({});
    service->clearRequests();
    capturedLog.clear();
    panel = std::make_unique<LoginPanel>(nullptr);
    panel->resize(800, 600);
    panel->show();
    QVERIFY(PanelView(*panel).complete());
}

void SignInTest::cleanup()
{
    // Destroys the panel so the next init builds a new one from scratch.
    panel.reset();
}

void SignInTest::cleanupTestCase()
{
    // The original handler comes back before the service is torn down, so messages from the
    // shutdown reach it directly.
    qInstallMessageHandler(previousHandler);
    service.reset();
}

// The full happy path: after registering, the panel returns to sign-in and clears the e-mail and
// password but keeps the name. After signing in, both login fields are cleared, the buttons work
// again and no second toast appears, so success is reported only through loginSuccess.
void SignInTest::registerThenSignIn()
{
    PanelView view(*panel);
    QSignalSpy toasts(panel.get(), &LoginPanel::toastRequested);
    QSignalSpy signedIn(panel.get(), &LoginPanel::loginSuccess);

    view.toRegister->click();
    QCOMPARE(view.stack->currentIndex(), 1);
    view.registerName->setText(kName);
    view.registerEmail->setText(kEmail);
    view.registerPassword->setText(kPassword);
    view.registerButton->click();
    // Processes events for up to 10000 ms while waiting for the reply to become a toast.
    QTRY_COMPARE_WITH_TIMEOUT(toasts.size(), 1, 10000);
    QCOMPARE(
        toastText(toasts),
        QStringLiteral("Registration successful! Please check your email to verify your account before signing in."));
    QCOMPARE(toastType(toasts), ToastType::Success);
    QCOMPARE(view.stack->currentIndex(), 0);
    QCOMPARE(view.registerName->text(), kName);
    QVERIFY(view.registerEmail->text().isEmpty());
    QVERIFY(view.registerPassword->text().isEmpty());
    QVERIFY(service->store().contains(kEmail.toStdString()));

    view.loginEmail->setText(kEmail);
    view.loginPassword->setText(kPassword);
    view.signIn->click();
    QTRY_COMPARE_WITH_TIMEOUT(signedIn.size(), 1, 10000);
    const auto user = signedIn.at(0).at(0).value<UserData>();
    QCOMPARE(user.name, kName);
    QCOMPARE(user.email, kEmail);
    // The token is expected to be exactly 64 characters long.
    QCOMPARE(user.token.size(), 64);
    QVERIFY(view.loginEmail->text().isEmpty());
    QVERIFY(view.loginPassword->text().isEmpty());
    QVERIFY(view.buttonsEnabled());
    QCOMPARE(toasts.size(), 1);

    // What arrived: JSON in Qt's indented form, keys in alphabetical order.
    const auto requests = service->requests();
    // Exactly two requests, in click order: registration first, then login.
    QCOMPARE(requests.size(), std::size_t(2));
    QCOMPARE(requests[0].path, std::string("/v1/register"));
    QCOMPARE(requests[0].contentType, std::string("application/json"));
    // Compared byte for byte: four-space indentation, sorted keys and a trailing newline. Any
    // change to how the client serialises its JSON breaks this.
    QCOMPARE(QString::fromStdString(requests[0].body),
             QStringLiteral("{\n    \"email\": \"%1\",\n    \"name\": \"%2\",\n    \"password\": \"%3\"\n}\n")
                 .arg(kEmail, kName, kPassword));
    QCOMPARE(requests[1].path, std::string("/v1/login"));
    QCOMPARE(requests[1].contentType, std::string("application/json"));
    QCOMPARE(QString::fromStdString(requests[1].body),
             QStringLiteral("{\n    \"email\": \"%1\",\n    \"password\": \"%2\"\n}\n").arg(kEmail, kPassword));

    // The trace was on: it saw both requests, yet neither the password nor the token.
    QVERIFY(capturedLog.contains(QStringLiteral("login")));
    // Every captured line, of any message type, is scanned for the password and for the received
    // token as substrings.
    for (const QString &line : std::as_const(capturedLog)) {
        QVERIFY2(!line.contains(kPassword), qPrintable(line));
        QVERIFY2(!line.contains(user.token), qPrintable(line));
    }
}

// An empty fault means the real service answers; a wrong password then fails at the network layer,
// and the toast carries that error text. The warning column is a literal prefix, not a pattern.
void SignInTest::signInFailures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("toast");   // a pattern
    QTest::addColumn<QString>("warning"); // how the log line starts

    QTest::newRow("wrong password") << ""
                                    << "not the password"
                                    << "^Host requires authentication$"
                                    << "Login network error:";
    QTest::newRow("answer not JSON") << "non-json" << kPassword << "^Invalid response from server$"
                                     << "JSON parse error:";
    QTest::newRow("answer without token") << "no-token" << kPassword << "^Unexpected response from server$"
                                          << "Missing fields in auth response:";
}

// The fault command answers "ok\n" when it is accepted. After a failure the form keeps both inputs
// so the user can retry, and the buttons must be usable again.
void SignInTest::signInFailures()
{
    QFETCH(QString, fault);
    QFETCH(QString, password);
    QFETCH(QString, toast);
    QFETCH(QString, warning);
    if (!service->store().contains("seeded@example.com"))
        QVERIFY(service->store().add("Seeded", "seeded@example.com", kPassword.toStdString()));
    if (!fault.isEmpty())
        QCOMPARE(service->command("fault " + fault.toStdString()), std::string("ok\n"));

    PanelView view(*panel);
    QSignalSpy toasts(panel.get(), &LoginPanel::toastRequested);
    QSignalSpy signedIn(panel.get(), &LoginPanel::loginSuccess);
    view.loginEmail->setText(QStringLiteral("seeded@example.com"));
    view.loginPassword->setText(password);
    view.signIn->click();
    QTRY_COMPARE_WITH_TIMEOUT(toasts.size(), 1, 10000);

    QVERIFY2(toastText(toasts).contains(QRegularExpression(toast)), qPrintable(toastText(toasts)));
    QCOMPARE(toastType(toasts), ToastType::Error);
    QCOMPARE(signedIn.size(), 0);
    QVERIFY(view.buttonsEnabled());
    QCOMPARE(view.loginEmail->text(), QStringLiteral("seeded@example.com"));
    QCOMPARE(view.loginPassword->text(), password);
    // The prefix is escaped so characters such as ':' match literally, then anchored to the start
    // of the line. Exactly one match means the warning is logged once, not repeated.
    QCOMPARE(capturedLog.filter(QRegularExpression("^" + QRegularExpression::escape(warning))).size(), 1);
}

void SignInTest::registrationFailures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("toast");  // a pattern
    QTest::addColumn<QString>("logged"); // one log line, exactly

    QTest::newRow("e-mail taken") << ""
                                  << "server replied: Conflict$"
                                  << "";
    QTest::newRow("refused in the body") << "error-body"
                                         << "^Error returned by server$"
                                         << "Error returned by server: Registrations are closed.";
    QTest::newRow("answer not JSON") << "non-json"
                                     << "^Invalid response from server$"
                                     << "";
}

// On failure the panel stays on the registration page and keeps e-mail and password, unlike the
// success path, which clears them.
void SignInTest::registrationFailures()
{
    QFETCH(QString, fault);
    QFETCH(QString, toast);
    QFETCH(QString, logged);
    if (!service->store().contains("taken@example.com"))
        QVERIFY(service->store().add("Taken", "taken@example.com", "whatever"));
    if (!fault.isEmpty())
        QCOMPARE(service->command("fault " + fault.toStdString()), std::string("ok\n"));

    PanelView view(*panel);
    QSignalSpy toasts(panel.get(), &LoginPanel::toastRequested);
    view.toRegister->click();
    view.registerName->setText(QStringLiteral("Someone"));
    view.registerEmail->setText(QStringLiteral("TAKEN@example.com"));
    view.registerPassword->setText(kPassword);
    view.registerButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(toasts.size(), 1, 10000);

    QVERIFY2(toastText(toasts).contains(QRegularExpression(toast)), qPrintable(toastText(toasts)));
    QCOMPARE(toastType(toasts), ToastType::Error);
    QVERIFY(view.buttonsEnabled());
    QCOMPARE(view.stack->currentIndex(), 1);
    QCOMPARE(view.registerEmail->text(), QStringLiteral("TAKEN@example.com"));
    QCOMPARE(view.registerPassword->text(), kPassword);
    // QStringList::contains matches a whole line, so the logged column must equal one log line
    // exactly.
    if (!logged.isEmpty())
        QVERIFY2(capturedLog.contains(logged), qPrintable(capturedLog.join('\n')));
}

// The closed port makes the connection fail at once. The buttons are already disabled when click()
// returns, before any reply arrives, and both must come back after the error toast.
void SignInTest::unreachableServiceReenablesButtons()
{
    qputenv("QUILLMAST_ACCOUNT_URL", QByteArray("https://127.0.0.1:") + QByteArray::number(qmtest::closedPort()));
    PanelView view(*panel);
    QSignalSpy toasts(panel.get(), &LoginPanel::toastRequested);
    view.loginEmail->setText(kEmail);
    view.loginPassword->setText(kPassword);
    view.signIn->click();
    QVERIFY(view.buttonsDisabled());
    QTRY_COMPARE_WITH_TIMEOUT(toasts.size(), 1, 10000);
    QVERIFY2(toastText(toasts).contains(QStringLiteral("refused")), qPrintable(toastText(toasts)));
    QCOMPARE(toastType(toasts), ToastType::Error);
    QVERIFY(view.buttonsEnabled());
}

// The slowed answer keeps the login pending while every button is clicked again. Only signIn and
// registerButton are checked for being disabled, and the single recorded request shows that the
// repeated clicks sent nothing.
void SignInTest::oneRequestAtATime()
{
    if (!service->store().contains("seeded@example.com"))
        QVERIFY(service->store().add("Seeded", "seeded@example.com", kPassword.toStdString()));
    service->command("fault slow 400");
    PanelView view(*panel);
    QSignalSpy signedIn(panel.get(), &LoginPanel::loginSuccess);
    view.loginEmail->setText(QStringLiteral("seeded@example.com"));
    view.loginPassword->setText(kPassword);
    view.signIn->click();
    QVERIFY(view.buttonsDisabled());
    view.signIn->click(); // a disabled button ignores this
    view.toRegister->click();
    view.registerButton->click();
    QVERIFY(view.buttonsDisabled());
    QTRY_COMPARE_WITH_TIMEOUT(signedIn.size(), 1, 10000);
    QVERIFY(view.buttonsEnabled());
    QCOMPARE(service->requests().size(), std::size_t(1));
}

// Each row is a configuration the client must reject before opening any connection. "<ca>" is
// replaced by the real CA path, and every string in toastMentions must appear in the toast.
void SignInTest::refusedConfigurationSendsNothing_data()
{
    QTest::addColumn<QString>("envUrl"); // "<service>" stands for the simulated service's host and port
    QTest::addColumn<QString>("iniUrl");
    QTest::addColumn<QString>("caFile");
    QTest::addColumn<bool>("registering");
    QTest::addColumn<QStringList>("toastMentions");

    const QString ca = QStringLiteral("<ca>");
    QTest::newRow("http address") << "http://<service>"
                                  << "" << ca << false << QStringList{"https://", "QUILLMAST_ACCOUNT_URL"};
    QTest::newRow("http address, registering") << "http://<service>"
                                               << "" << ca << true << QStringList{"https://", "QUILLMAST_ACCOUNT_URL"};
    QTest::newRow("no scheme") << "<service>"
                               << "" << ca << false << QStringList{"https://"};
    QTest::newRow("nothing configured") << ""
                                        << "" << ca << false << QStringList{"QUILLMAST_ACCOUNT_URL", "Account/baseUrl"};
    QTest::newRow("http in the settings file")
        << ""
        << "http://<service>" << ca << false << QStringList{"https://", "Account/baseUrl"};
    QTest::newRow("CA file missing") << "https://<service>"
                                     << ""
                                     << "/nonexistent/ca.pem" << false
                                     << QStringList{"QUILLMAST_ACCOUNT_CA", "/nonexistent/ca.pem"};
}

void SignInTest::refusedConfigurationSendsNothing()
{
    QFETCH(QString, envUrl);
    QFETCH(QString, iniUrl);
    QFETCH(QString, caFile);
    QFETCH(bool, registering);
    QFETCH(QStringList, toastMentions);
    const QString hostPort = QString::fromStdString(service->url()).mid(QStringLiteral("https://").size());
    envUrl.replace(QStringLiteral("<service>"), hostPort);
    iniUrl.replace(QStringLiteral("<service>"), hostPort);
    caFile.replace(QStringLiteral("<ca>"), caPath);
    qputenv("QUILLMAST_ACCOUNT_URL", envUrl.toUtf8());
    qputenv("QUILLMAST_ACCOUNT_CA", caFile.toUtf8());
    // The settings file is written only for rows that have a value; init already deleted any
    // earlier one.
    if (!iniUrl.isEmpty())
        QSettings(settingsPath(), QSettings::IniFormat).setValue(QStringLiteral("Account/baseUrl"), iniUrl);

    PanelView view(*panel);
    QSignalSpy toasts(panel.get(), &LoginPanel::toastRequested);
    view.loginEmail->setText(kEmail);
    view.loginPassword->setText(kPassword);
    view.registerName->setText(kName);
    view.registerEmail->setText(kEmail);
    view.registerPassword->setText(kPassword);
    (registering ? view.registerButton : view.signIn)->click();
    QVERIFY(toasts.wait(5000));

    // Exactly one error toast, naming what must change.
    QCOMPARE(toasts.size(), 1);
    QCOMPARE(toastType(toasts), ToastType::Error);
    for (const QString &mention : toastMentions)
        QVERIFY2(toastText(toasts).contains(mention), qPrintable(toastText(toasts)));
    QVERIFY(view.buttonsEnabled());
    // No reply objects under the panel and no request at the service show that the refusal
    // happened before anything was sent.
    QVERIFY(panel->findChildren<QNetworkReply *>().isEmpty());
    QVERIFY(service->requests().empty());
}

// With the variable unset, the address comes from the settings file. It is given a trailing slash,
// yet the request path must still be "/v1/login" without a doubled slash.
void SignInTest::settingsFileSuppliesAddress()
{
    if (!service->store().contains("seeded@example.com"))
        QVERIFY(service->store().add("Seeded", "seeded@example.com", kPassword.toStdString()));
    qunsetenv("QUILLMAST_ACCOUNT_URL");
    QSettings(settingsPath(), QSettings::IniFormat)
        .setValue(QStringLiteral("Account/baseUrl"), QString::fromStdString(service->url()) + "/");

    PanelView view(*panel);
    QSignalSpy signedIn(panel.get(), &LoginPanel::loginSuccess);
    view.loginEmail->setText(QStringLiteral("seeded@example.com"));
    view.loginPassword->setText(kPassword);
    view.signIn->click();
    QTRY_COMPARE_WITH_TIMEOUT(signedIn.size(), 1, 10000);
    QCOMPARE(service->requests().at(0).path, std::string("/v1/login"));
}

// Without the CA variable, the simulated service's certificate must fail verification. Because the
// handshake fails, the service records no request at all.
void SignInTest::untrustedCertificateRefused()
{
    qunsetenv("QUILLMAST_ACCOUNT_CA");
    PanelView view(*panel);
    QSignalSpy toasts(panel.get(), &LoginPanel::toastRequested);
    QSignalSpy signedIn(panel.get(), &LoginPanel::loginSuccess);
    view.loginEmail->setText(kEmail);
    view.loginPassword->setText(kPassword);
    view.signIn->click();
    QTRY_COMPARE_WITH_TIMEOUT(toasts.size(), 1, 10000);
    QCOMPARE(toastType(toasts), ToastType::Error);
    QVERIFY2(toastText(toasts).contains(QStringLiteral("SSL")), qPrintable(toastText(toasts)));
    QCOMPARE(signedIn.size(), 0);
    QVERIFY(service->requests().empty()); // the password never left the handshake
}

// Exercises decoding alone. Empty strings, nulls, wrong types, missing keys and a top-level array
// all count as missing fields. An empty or truncated body fails JSON parsing and gives a different
// message. Unknown keys such as "extra" are ignored.
void SignInTest::loginAnswerDecoding_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error"); // empty: success
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("token");

    QTest::newRow("complete") << QByteArray(R"({"name":"N","email":"e@x","token":"t","extra":1})") << ""
                              << "N"
                              << "t";
    const QString missing = QStringLiteral("Unexpected response from server");
    QTest::newRow("token empty") << QByteArray(R"({"name":"N","email":"e@x","token":""})") << missing << ""
                                 << "";
    QTest::newRow("token null") << QByteArray(R"({"name":"N","email":"e@x","token":null})") << missing << ""
                                << "";
    QTest::newRow("token a number") << QByteArray(R"({"name":"N","email":"e@x","token":7})") << missing << ""
                                    << "";
    QTest::newRow("name a number") << QByteArray(R"({"name":7,"email":"e@x","token":"t"})") << missing << ""
                                   << "";
    QTest::newRow("name empty") << QByteArray(R"({"name":"","email":"e@x","token":"t"})") << missing << ""
                                << "";
    QTest::newRow("email null") << QByteArray(R"({"name":"N","email":null,"token":"t"})") << missing << ""
                                << "";
    QTest::newRow("name missing") << QByteArray(R"({"email":"e@x","token":"t"})") << "Unexpected response from server"
                                  << ""
                                  << "";
    QTest::newRow("array") << QByteArray("[]") << "Unexpected response from server"
                           << ""
                           << "";
    QTest::newRow("empty body") << QByteArray() << "Invalid response from server"
                                << ""
                                << "";
    QTest::newRow("truncated") << QByteArray(R"({"name":"N",)") << "Invalid response from server"
                               << ""
                               << "";
}

// A local AuthManager decodes the body with no network involved. Every failure must be a Parse
// error with exactly the expected message, and error rows return early.
void SignInTest::loginAnswerDecoding()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    QFETCH(QString, name);
    QFETCH(QString, token);
    AuthManager auth;
    const UserResult result = auth.parseLoginResponse(body);
    if (!error.isEmpty()) {
        QVERIFY(!result);
        QCOMPARE(result.error().kind, Velkor::ErrorKind::Parse);
        QCOMPARE(QString::fromStdString(result.error().message), error);
        return;
    }
    QVERIFY(result);
    QCOMPARE(result->name, name);
    QCOMPARE(result->email, QStringLiteral("e@x"));
    QCOMPARE(result->token, token);
    // Keys go to the log when fields are missing, never the token's value.
    QVERIFY(capturedLog.filter(QStringLiteral("\"t\"")).isEmpty());
}

void SignInTest::eyeButtonsToggleVisibility_data()
{
    QTest::addColumn<bool>("registration");
    QTest::newRow("sign-in form") << false;
    QTest::newRow("registration form") << true;
}

// Each eye button toggles only its own form's password field; the other form's field stays masked.
// Clicking twice brings back the masked state and the closed-eye icon.
void SignInTest::eyeButtonsToggleVisibility()
{
    QFETCH(bool, registration);
    PanelView view(*panel);
    QToolButton *eye = registration ? view.registerEye : view.loginEye;
    QLineEdit *password = registration ? view.registerPassword : view.loginPassword;
    QLineEdit *other = registration ? view.loginPassword : view.registerPassword;

    // Compares 24-pixel renderings of the button's icon and the resource icon. It returns true
    // when the resource is absent, so only echo modes are checked then.
    const auto iconShows = [eye](const char *path) {
        if (!QFile::exists(QString::fromLatin1(path)))
            return true; // icons not compiled in on this build: only the echo mode is checked
        return eye->icon().pixmap(24).toImage() == QIcon(QString::fromLatin1(path)).pixmap(24).toImage();
    };

    QVERIFY(eye->isCheckable());
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QVERIFY(iconShows(":/resources/icons/EyeClosed_WT.svg"));
    eye->click();
    QCOMPARE(password->echoMode(), QLineEdit::Normal);
    QVERIFY(iconShows(":/resources/icons/EyeOpen_WT.svg"));
    QCOMPARE(other->echoMode(), QLineEdit::Password);
    eye->click();
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QVERIFY(iconShows(":/resources/icons/EyeClosed_WT.svg"));
}

// Both forms are filled, the registration page is shown and its password is unmasked; reset() must
// undo all of this. The visibility check confirms the registration page was current before the
// reset.
void SignInTest::resetShowsEmptySignInForm()
{
    PanelView view(*panel);
    view.loginEmail->setText(kEmail);
    view.loginPassword->setText(kPassword);
    view.toRegister->click();
    view.registerName->setText(kName);
    view.registerEmail->setText(kEmail);
    view.registerPassword->setText(kPassword);
    view.registerEye->click();
    QVERIFY(view.registerName->isVisible());

    panel->reset();
    QCOMPARE(view.stack->currentIndex(), 0);
    QVERIFY(view.loginEmail->isVisible());
    for (QLineEdit *edit :
         {view.loginEmail, view.loginPassword, view.registerName, view.registerEmail, view.registerPassword})
        QVERIFY2(edit->text().isEmpty(), qPrintable(edit->placeholderText()));
    QCOMPARE(view.registerPassword->echoMode(), QLineEdit::Password);
}

int main(int argc, char **argv)
{
    // Runs SignInTest under a QApplication through the qmtest temporary-profile helper.
    return qmtest::runInTemporaryProfile<QApplication, SignInTest>(argc, argv);
}

#include "tst_signin.moc"
