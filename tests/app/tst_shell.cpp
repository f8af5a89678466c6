/*
 * Exercises the desktop shell through Qt Test: mapping errors to user text, where the first window
 * is placed, the toast overlay, the navigation column, sign-in and sign-out against the stored
 * settings file, update checks through a scripted MaintenanceTool shell script, and log export to
 * a ZIP archive. Each test builds its own Application, SettingsPanel or NavColumn and finds the
 * inner widgets with findChild. Dialogs are answered by ScriptedPrompts: the widget takes the
 * prompts as a unique_ptr, while the test keeps the Shared record to set answers and read back
 * what was shown. cleanup runs after every test and clears the stored user and radios. Tests that
 * seed the file do so in an inner scope, so that Save object is gone before the Application is
 * built. main sets the logging filters and runs the suite through qmtest::runInTemporaryProfile.
 */
#include "AppLog.h"
#include "Application.h"
#include "LogExport.h"
#include "Manager.h"
#include "NavColumn.h"
#include "Save.h"
#include "Service.h"
#include "SettingsPanel.h"
#include "Toast.h"
#include "UserPrompts.h"
#include "WindowGeometry.h"

#include <PasswordCipher.h>
#include <TemporaryProfile.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLoggingCategory>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

using namespace VelkorGUI;

// Registers ErrorKind with the meta-type system so it can be a QTest data column and be read back
// with QFETCH.
Q_DECLARE_METATYPE(Velkor::ErrorKind)

namespace {

constexpr int kLong = 100000;

// Answers the settings page's dialogs and remembers what it was shown.
struct ScriptedPrompts : UserPrompts {
    // The prompts object itself goes to the widget as a unique_ptr. Keeping the answers and the
    // record in a separately shared block lets the test read them after handing the prompts over.
    struct Shared {
        // Returned as is from every saveFileName call. An empty string stands for a cancelled
        // dialog, as exportCancelledOrFailing relies on.
        QString saveAnswer;
        // Counts save dialogs, so a test can prove that no dialog opened (0) or that a second
        // click opened none (stays 1).
        int saveAsked = 0;
        QString proposedPath;
        QStringList titles; // of every dialog shown
        QString filter;
        QString defaultSuffix;
        QStringList warnings;
        QStringList informations;
        // Answer to every confirm call. It defaults to true, so replace questions are accepted
        // unless a row sets it false.
        bool confirmAnswer = true;
        QStringList confirmations;
        // Returned by password(). sealedPasswordIsAskedForWhenTheRadioIsOpened checks that this
        // value lands in the radio in memory.
        QString passwordAnswer;
        QStringList passwordTexts;
    };
    explicit ScriptedPrompts(std::shared_ptr<Shared> shared) : state(std::move(shared)) {}
    // Only records the dialog. Nothing blocks, so a widget's warning path runs straight through in
    // the test.
    void warning(QWidget *, const QString &title, const QString &text) override
    {
        state->titles.append(title);
        state->warnings.append(text);
    }
    void information(QWidget *, const QString &title, const QString &text) override
    {
        state->titles.append(title);
        state->informations.append(text);
    }
    bool confirm(QWidget *, const QString &title, const QString &text, const QString &) override
    {
        state->titles.append(title);
        state->confirmations.append(text);
        return state->confirmAnswer;
    }
    // Records the caption, filter, suffix and proposed path, then ignores the proposed path and
    // returns the scripted answer.
    QString saveFileName(QWidget *, const QString &caption, const QString &proposedPath, const QString &filter,
                         const QString &defaultSuffix) override
    {
        state->titles.append(caption);
        state->filter = filter;
        state->defaultSuffix = defaultSuffix;
        ++state->saveAsked;
        state->proposedPath = proposedPath;
        return state->saveAnswer;
    }
    QString password(QWidget *, const QString &title, const QString &text) override
    {
        state->titles.append(title);
        state->passwordTexts.append(text);
        return state->passwordAnswer;
    }
    std::shared_ptr<Shared> state;
};

// A stand-in maintenance tool beside the test executable that records its arguments.
class FakeMaintenanceTool {
public:
    // Writes a POSIX shell script named MaintenanceTool next to the test binary. Each run appends
    // its whole argument line to arguments.txt in a temporary directory, and only a run whose
    // first argument is --checkupdates also prints checkOutput. So one background check followed
    // by an install leaves two lines: --checkupdates and --updater.
    explicit FakeMaintenanceTool(const QString &checkOutput)
        : path(QCoreApplication::applicationDirPath() + QStringLiteral("/MaintenanceTool")),
          argumentsFile(dir.filePath(QStringLiteral("arguments.txt")))
    {
        QFile script(path);
        // qFatal ends the whole run. Without the script, every update test would only time out.
        if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write the fake maintenance tool");
        script.write(QStringLiteral("#!/bin/sh\n"
                                    "echo \"$*\" >> '%1'\n"
                                    "if [ \"$1\" = --checkupdates ]; then printf '%s\\n' '%2'; fi\n")
                         .arg(argumentsFile, checkOutput)
                         .toUtf8());
        script.close();
        // The owner execute bit is what lets the app launch the file as a program. Read and write
        // are kept so the destructor can remove it.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Removing the script means a test that builds no tool finds none. checkForUpdatesButton
    // depends on this for its first, warning click.
    ~FakeMaintenanceTool() { QFile::remove(path); }

    // Returns one entry per invocation, in call order. Before the first run the file does not
    // exist and the result is empty, which QTRY_COMPARE simply polls past.
    QStringList calls() const
    {
        QFile file(argumentsFile);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    // Declared before argumentsFile, so it is constructed first. The constructor's initializer
    // list calls dir.filePath, which needs the directory to exist already.
    QTemporaryDir dir;
    QString path;
    QString argumentsFile;
};

// Searches all descendants, not only direct children, and returns the first button whose text
// matches exactly. Callers click the result directly, so a missing button ends in a null
// dereference rather than a clean failure.
QPushButton *buttonWithText(const QWidget *parent, const QString &text)
{
    for (auto *button : parent->findChildren<QPushButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// Collects the labels named form-value in findChildren order. The sign-in tests compare that order
// with name, email and version.
QStringList formValues(const QWidget *parent)
{
    QStringList texts;
    for (auto *label : parent->findChildren<QLabel *>(QStringLiteral("form-value")))
        texts.append(label->text());
    return texts;
}

// Returns a new object that the caller owns. Every caller wraps it in unique_ptr, and saveRadio
// receives only the raw pointer.
RadioInfo *passiveRadio(const QString &host)
{
    auto *radio = new RadioInfo;
    radio->host = host;
    radio->username = QStringLiteral("root");
    radio->password = QStringLiteral("secret");
    radio->state = DeviceState::PASSIVE;
    return radio;
}

// On an unreadable archive it returns a single marker entry, so the comparison fails with a
// visible value instead of an empty list. Entry contents go into *contents keyed by name. Names
// are sorted so the comparison with the test's list does not depend on the order of entries in the
// archive.
QStringList archiveEntries(const QString &archivePath, QHash<QString, QByteArray> *contents)
{
    QuaZip zip(archivePath);
    if (!zip.open(QuaZip::mdUnzip))
        return {QStringLiteral("<unreadable>")};
    QStringList names;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        const QString name = zip.getCurrentFileName();
        names.append(name);
        QuaZipFile entry(&zip);
        if (entry.open(QIODevice::ReadOnly))
            contents->insert(name, entry.readAll());
    }
    names.sort();
    return names;
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data supplies the rows for the slot
// of the same name, and cleanup runs after every test.
class ShellTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup();

    void errorToUserMessage_data();
    void errorToUserMessage();
    void initialGeometry_data();
    void initialGeometry();
    void windowUsesPrimaryScreen();
    void overlayStaysInCornerAfterResize();
    void handleErrorShowsHostAndExplanation();
    void unreachableFleetSharesOneToast();

    void navButtonsFollowActiveIndex();
    void navSwitchesPages();
    void signInShowsUserAndSignOutForgetsIt();
    void accountTextIsShownAsWritten();
    void secondSignInLoadsOnlyMissingRadios();
    void askBeforeTrustIsKept();
    void sealedPasswordIsAskedForWhenTheRadioIsOpened();

    void backgroundCheck_data();
    void backgroundCheck();
    void checkForUpdatesButton();
    void updateCheckOnlyWhenSignedIn();

    void exportWithoutLogFiles();
    void exportArchive_data();
    void exportArchive();
    void exportCancelledOrFailing();
    void exportRunsInTheBackground();
    void exportSkipsLinksAndSpecialFiles();
    void failedExportKeepsTheOldArchive_data();
    void failedExportKeepsTheOldArchive();

private:
    // A private member, not a slot, so Qt Test does not run it as a test.
    void resetLogDirectory(const QStringList &files);
};

void ShellTest::cleanup()
{
    // Every test starts signed out with an empty library.
    Save save(QStringLiteral("/Quilm.ini"));
    // Clears only the user and the radio list. Other settings, such as the trust checkbox, are
    // left to the tests that change them.
    save.clearUser();
    save.replaceAllRadios({});
}

// Network and Authentication rows pass "x" as the message because those kinds show fixed text.
// Invalid shows the message itself, Ubus picks the text by code, and -32002 means denied for both
// Ubus and Parse. Parse with any other code falls to the generic text.
void ShellTest::errorToUserMessage_data()
{
    using Velkor::ErrorKind;
    QTest::addColumn<ErrorKind>("kind");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");

    const QString denied = QStringLiteral("Permission denied. Check your credentials.");
    const QString unexpected = QStringLiteral("An unexpected error occurred.");
    QTest::newRow("network") << ErrorKind::Network << 7 << "x"
                             << "Could not reach the device. Check the connection.";
    QTest::newRow("authentication") << ErrorKind::Authentication << -1 << "x"
                                    << "Authentication failed. Try re-adding the device.";
    QTest::newRow("invalid shows its own text")
        << ErrorKind::Invalid << -1 << "Failed to add radio: Host already exists"
        << "Failed to add radio: Host already exists";
    // The embedded newline is expected back as a backslash followed by n. The message stays on one
    // line even when its second half looks like a log entry.
    QTest::newRow("invalid text stays on its line")
        << ErrorKind::Invalid << -1 << "Bad value\n23:59:59.000 - [INFO][velkor.gui.ui]: Logs exported"
        << "Bad value\\n23:59:59.000 - [INFO][velkor.gui.ui]: Logs exported";
    QTest::newRow("ubus 4") << ErrorKind::Ubus << 4 << "x"
                            << "The requested resource was not found on the device.";
    QTest::newRow("ubus 6") << ErrorKind::Ubus << 6 << "x" << denied;
    QTest::newRow("ubus 7") << ErrorKind::Ubus << 7 << "x"
                            << "The device timed out processing the request.";
    QTest::newRow("ubus 8") << ErrorKind::Ubus << 8 << "x"
                            << "The device rejected the request.";
    QTest::newRow("ubus access denied") << ErrorKind::Ubus << -32002 << "x" << denied;
    QTest::newRow("json-rpc access denied") << ErrorKind::Parse << -32002 << "x" << denied;
    QTest::newRow("timeout") << ErrorKind::Timeout << -1 << "x"
                             << "The device did not repond in time.";
    QTest::newRow("parse") << ErrorKind::Parse << 6 << "x" << unexpected;
    QTest::newRow("internal") << ErrorKind::Internal << -1 << "x" << unexpected;
    // A kind made from a plain integer must still give the generic message rather than an empty
    // one.
    QTest::newRow("unknown kind") << static_cast<ErrorKind>(5) << -1 << "x" << unexpected;
    // The user must see both keys to compare them.
    const QString changed = QStringLiteral("The radio's key has changed: trusted sha256//A, presented sha256//B.");
    // With Network kind, codes 90 and -90 pass the message through unchanged, unlike code 7, which
    // gets the fixed network text.
    QTest::newRow("changed radio key") << ErrorKind::Network << 90 << changed << changed;
    const QString untrusted = QStringLiteral("The radio presents the key sha256//B, which is not trusted yet.");
    QTest::newRow("radio key not trusted yet") << ErrorKind::Network << -90 << untrusted << untrusted;
}

void ShellTest::errorToUserMessage()
{
    QFETCH(Velkor::ErrorKind, kind);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(QString, expected);
    // The message is converted to std::string because Velkor::Error keeps its text in that form.
    QCOMPARE(VelkorGUI::errorToUserMessage(Velkor::Error{kind, code, message.toStdString()}), expected);
}

void ShellTest::initialGeometry_data()
{
    QTest::addColumn<QSize>("available");
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QRect>("expected");
    // The size is seven eighths of the available area: 1920 gives 1680 and 1032 gives 903. The
    // position centres that size on the full screen, not on the available area: (1920-1680)/2 =
    // 120 and (1080-903)/2 = 88, with the half dropped.
    QTest::newRow("full hd with task bar") << QSize(1920, 1032) << QSize(1920, 1080) << QRect(120, 88, 1680, 903);
    // 1003 * 3.5 = 3510.5 rounds up before the quarter: 878, not 877.
    QTest::newRow("half steps round away from zero")
        << QSize(1003, 1001) << QSize(1003, 1001) << QRect(62, 62, 878, 876);
}

void ShellTest::initialGeometry()
{
    QFETCH(QSize, available);
    QFETCH(QSize, screen);
    QFETCH(QRect, expected);
    QCOMPARE(initialWindowGeometry(available, screen), expected);
}

void ShellTest::windowUsesPrimaryScreen()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    Application window;
    // The expectation comes from the same function the window uses. This test therefore checks
    // that the window feeds it the primary screen's sizes, not the arithmetic itself.
    const QRect expected = initialWindowGeometry(screen->availableSize(), screen->geometry().size());
    QCOMPARE(window.size(), expected.size());
    QCOMPARE(window.pos(), expected.topLeft());
    QCOMPARE(window.windowTitle(), QStringLiteral("Quillmast"));
    QCOMPARE(QApplication::font().family(), QStringLiteral("Inter"));
}

void ShellTest::overlayStaysInCornerAfterResize()
{
    Application window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *overlay = window.findChild<ToastManager *>();
    QVERIFY(overlay);
    const QWidget *central = window.centralWidget();

    // The overlay's bottom-right corner must sit 20 pixels in from the central widget's
    // bottom-right, both before and after a resize.
    auto expectedCorner = [&] { return QPoint(central->width() - 20, central->height() - 20); };
    auto overlayCorner = [&] { return overlay->geometry().topLeft() + QPoint(overlay->width(), overlay->height()); };

    window.showToast(QStringLiteral("first"));
    window.showToast(QStringLiteral("second"));
    QCOMPARE(overlayCorner(), expectedCorner());

    window.resize(window.width() - 120, window.height() - 90);
    // Waits because the resize is applied through events. The overlay is only checked once the
    // central widget has caught up.
    QTRY_COMPARE(central->size(), window.size());
    QCOMPARE(overlayCorner(), expectedCorner());

    // The lower toast leaves: the stack sinks back into the corner.
    overlay->toasts().constLast()->onDismiss();
    QCOMPARE(overlayCorner(), expectedCorner());
}

void ShellTest::handleErrorShowsHostAndExplanation()
{
    Application window;
    auto *overlay = window.findChild<ToastManager *>();
    // handleError logs the raw error text as a warning. Marking it expected keeps it out of the
    // output and makes the test fail if the warning is missing.
    QTest::ignoreMessage(QtWarningMsg, "connect failed");
    window.handleError(QStringLiteral("127.0.0.7"), Velkor::Error{Velkor::ErrorKind::Network, 7, "connect failed"});
    QCOMPARE(overlay->toasts().size(), 1);
    const Toast *toast = overlay->toasts().constFirst();
    QCOMPARE(toast->type(), ToastType::Error);
    // The toast puts the host on the first line and the user-facing explanation for the error on
    // the second.
    QCOMPARE(toast->message(), QStringLiteral("127.0.0.7\nCould not reach the device. Check the connection."));
}

void ShellTest::unreachableFleetSharesOneToast()
{
    // Nothing listens on these addresses: every connection is refused at once.
    constexpr int kRadios = 50;
    QStringList hosts;
    {
        Save seed(QStringLiteral("/Quilm.ini"));
        // A stored user makes the window start signed in, which is what sets the radios loading.
        seed.saveUser(UserData{QStringLiteral("Ada"), QStringLiteral("ada@example.org"), QString()});
        for (int i = 0; i < kRadios; ++i) {
            std::unique_ptr<RadioInfo> radio(passiveRadio(QStringLiteral("127.0.121.%1").arg(100 + i)));
            radio->name = QStringLiteral("Mast %1").arg(i + 1, 2, 10, QLatin1Char('0'));
            // Marked ACTIVE so the service's refresh includes these radios.
            radio->state = DeviceState::ACTIVE;
            QVERIFY(seed.saveRadio(radio.get()));
            hosts << radio->host;
        }
    }
    // Hides warnings from every velkor category during the fifty failures. The scope guard puts
    // back the rules main set, even when a check returns early.
    QLoggingCategory::setFilterRules(QStringLiteral("velkor.*.warning=false\nvelkor.gui.ui.trace=false\n"
                                                    "velkor.gui.manager.trace=false"));
    const auto restoreRules = qScopeGuard([] {
        QLoggingCategory::setFilterRules(QStringLiteral("velkor.gui.ui.trace=false\nvelkor.gui.manager.trace=false"));
    });
    Application window;
    window.resize(1024, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *service = window.findChild<Service *>();
    auto *overlay = window.findChild<ToastManager *>();
    QVERIFY(service && overlay);
    int failures = 0;
    // Counts every failed result the service reports, whatever the request type. One radio can add
    // several failures.
    connect(service, &Service::radioInfoUpdated, this,
            [&](const QString &, RequestType, const QVariantResult &r) { failures += r ? 0 : 1; });

    // Two refresh cycles: the first tells of all radios in one card, the second adds nothing.
    for (int cycle = 1; cycle <= 2; ++cycle) {
        if (cycle == 2)
            service->refreshActiveRadios();
        // At least: an automatic refresh may add its own round of failures meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(failures >= cycle * kRadios, 30000);
        // A radio may fail more than one request, so the count can run ahead of the card,
        // which gathers radios over a short pause: wait for the card to name all fifty.
        QTRY_VERIFY_WITH_TIMEOUT(!overlay->toasts().isEmpty() &&
                                     overlay->toasts().constFirst()->message().startsWith(QStringLiteral("50 radios")),
                                 30000);
        // Lets events that are still pending land before the number of cards is counted.
        QCoreApplication::processEvents();
        QCOMPARE(overlay->toasts().size(), 1);
        QVERIFY(overlay->waiting().isEmpty());
        const QString text = overlay->toasts().constFirst()->message();
        QVERIFY2(text.startsWith(QStringLiteral("50 radios could not be reached: Mast ")), qPrintable(text));
        // The list of names is cut short with an ellipsis, and the shared explanation follows on
        // the next line.
        QVERIFY2(text.endsWith(QStringLiteral(", \u2026\nCould not reach the device. Check the connection.")),
                 qPrintable(text));
    }

    // A second card, then a click in the gap between the two reaches the page beneath.
    window.showToast(QStringLiteral("Saved."), ToastType::Success);
    const QList<Toast *> cards = overlay->toasts();
    QCOMPARE(cards.size(), 2);
    // Maps the overlay's rectangle into central-widget coordinates to check it lies wholly inside.
    const QRect inCentral(overlay->mapTo(window.centralWidget(), QPoint(0, 0)), overlay->size());
    QVERIFY2(window.centralWidget()->rect().contains(inCentral), "the overlay stays inside the window");
    // A point at x 200, vertically midway between the bottom of the first card and the top of the
    // second.
    const QPoint gap =
        overlay->mapTo(&window, QPoint(200, (cards[0]->geometry().bottom() + cards[1]->geometry().top()) / 2));
    QWidget *beneath = window.childAt(gap);
    // childAt must find a page widget at that point, not the overlay or any of its children. The
    // overlay does not cover the gap between cards.
    QVERIFY(beneath && beneath != overlay && !overlay->isAncestorOf(beneath));

    QWidget *pressed = nullptr;
    // Installed on the application, it sees every event. It keeps only the first widget that
    // receives a mouse press and returns false, so the press still reaches its target.
    struct PressRecorder : QObject {
        QWidget **target;
        explicit PressRecorder(QWidget **t) : target(t) {}
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() && !*target)
                *target = static_cast<QWidget *>(watched);
            return false;
        }
    } filter(&pressed);
    qApp->installEventFilter(&filter);
    // A real click at the gap must be delivered to a widget outside the overlay.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, gap);
    qApp->removeEventFilter(&filter);
    QVERIFY(pressed && pressed != overlay && !overlay->isAncestorOf(pressed));

    pressed = nullptr;
    qApp->installEventFilter(&filter);
    // The same click inside the second card must reach the card or one of its children, so cards
    // still take input.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, cards[1]->mapTo(&window, QPoint(200, 10)));
    qApp->removeEventFilter(&filter);
    QVERIFY(pressed && (pressed == cards[1] || cards[1]->isAncestorOf(pressed)));
}

void ShellTest::navButtonsFollowActiveIndex()
{
    NavColumn nav;
    QCOMPARE(nav.objectName(), QStringLiteral("nav-column"));
    // Index 0 is the radios button and index 1 the settings button.
    QPushButton *radios = nav.button(0);
    QPushButton *settings = nav.button(1);
    QVERIFY(radios && settings);
    QCOMPARE(radios->toolTip(), QStringLiteral("Radios"));
    QCOMPARE(settings->toolTip(), QStringLiteral("Settings"));

    // The active button is both checked and renamed nav-btn-active. The other button goes back to
    // nav-btn.
    auto expectActive = [&](QPushButton *active, QPushButton *inactive) {
        QVERIFY(active->isChecked());
        QCOMPARE(active->objectName(), QStringLiteral("nav-btn-active"));
        QVERIFY(!inactive->isChecked());
        QCOMPARE(inactive->objectName(), QStringLiteral("nav-btn"));
    };
    expectActive(radios, settings);

    QSignalSpy changed(&nav, &NavColumn::viewChanged);
    settings->click();
    expectActive(settings, radios);
    // A second click on the active button re-announces the view but keeps it checked.
    settings->click();
    expectActive(settings, radios);
    // Each of the two clicks emitted viewChanged, and the second one carried index 1 again.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(1).at(0).toInt(), 1);

    for (int ignored : {5, -1, 1}) { // five buttons: radios, settings, alerts, fleet, firmware
        // 5 and -1 are out of range and are ignored, and 1 is already active. None of them changes
        // the index or emits viewChanged.
        nav.setActiveIndex(ignored);
        QCOMPARE(nav.currentIndex(), 1);
        expectActive(settings, radios);
    }
    nav.setActiveIndex(0);
    expectActive(radios, settings);
    // setActiveIndex(0) changed the view without a signal. Only clicks announce a change.
    QCOMPARE(changed.count(), 2);
}

void ShellTest::navSwitchesPages()
{
    Application window;
    window.onLoginSuccess(UserData{QStringLiteral("Ada"), QStringLiteral("ada@example.org"), QStringLiteral("t")});
    auto *nav = window.findChild<NavColumn *>();
    auto *settings = window.findChild<SettingsPanel *>();
    QVERIFY(nav && settings);
    // After sign-in the radios page shows first, so the settings panel is hidden until its nav
    // button is clicked.
    QVERIFY(!settings->isVisibleTo(&window));

    nav->button(1)->click();
    QVERIFY(settings->isVisibleTo(&window));
    nav->button(0)->click();
    QVERIFY(!settings->isVisibleTo(&window));
}

void ShellTest::signInShowsUserAndSignOutForgetsIt()
{
    Application window;
    auto *pages = qobject_cast<QStackedWidget *>(window.centralWidget());
    QVERIFY(pages);
    // Page 0 is shown before sign-in and page 1 after.
    QCOMPARE(pages->currentIndex(), 0);

    const UserData user{QStringLiteral("Ada"), QStringLiteral("ada@example.org"), QStringLiteral("token")};
    window.onLoginSuccess(user);
    QCOMPARE(pages->currentIndex(), 1);
    QCOMPARE(formValues(window.findChild<SettingsPanel *>()),
             (QStringList{user.name, user.email, QStringLiteral("1.2.0")}));
    const Save stored(QStringLiteral("/Quilm.ini"));
    // The stored user keeps name and email but not the token, which comes back empty.
    QCOMPARE(stored.loadUser(), (UserData{user.name, user.email, QString()}));

    // The signal is called like a function, which runs the same sign-out path a click would,
    // without a button.
    window.findChild<SettingsPanel *>()->signOutRequested();
    QCOMPARE(pages->currentIndex(), 0);
    QCOMPARE(stored.loadUser(), std::nullopt);
}

void ShellTest::accountTextIsShownAsWritten()
{
    Application window;
    const UserData user{QStringLiteral("<img src='x'><a href='https://example.org'>Ada</a>"),
                        QStringLiteral("<b style='font-size:28px'>ada</b>@example.org"), QStringLiteral("token")};
    window.onLoginSuccess(user);
    auto *settings = window.findChild<SettingsPanel *>();
    QCOMPARE(formValues(settings), (QStringList{user.name, user.email, QStringLiteral("1.2.0")}));
    // Every label must be plain text, so markup in an account name or email is shown as written:
    // no link, no image load, no styling.
    for (const QLabel *label : settings->findChildren<QLabel *>())
        QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->text()));
}

// The first sign-in loads radio 21. After sign-out the file gains radio 22 from a second writer.
// Signing in again must add only 22, and must not try to add 21 a second time.
void ShellTest::secondSignInLoadsOnlyMissingRadios()
{
    const UserData user{QStringLiteral("Ada"), QStringLiteral("ada@example.org"), QString()};
    {
        Save seed(QStringLiteral("/Quilm.ini"));
        seed.saveUser(user);
        std::unique_ptr<RadioInfo> first(passiveRadio(QStringLiteral("127.0.0.21")));
        QVERIFY(seed.saveRadio(first.get()));
    }

    Application window;
    auto *service = window.findChild<Service *>();
    auto *overlay = window.findChild<ToastManager *>();
    QVERIFY(service && overlay);
    // Loading is asynchronous, so the test polls until the manager knows the seeded host.
    QTRY_VERIFY(service->radioManager()->getRadioInfo(QStringLiteral("127.0.0.21")).has_value());

    window.signOut();
    {
        Save other(QStringLiteral("/Quilm.ini"));
        std::unique_ptr<RadioInfo> second(passiveRadio(QStringLiteral("127.0.0.22")));
        QVERIFY(other.saveRadio(second.get()));
    }
    window.onLoginSuccess(user);

    QTRY_VERIFY(service->radioManager()->getRadioInfo(QStringLiteral("127.0.0.22")).has_value());
    QVERIFY(service->radioManager()->getRadioInfo(QStringLiteral("127.0.0.21")).has_value());
    QVERIFY2(overlay->toasts().isEmpty(), "radios kept from the first sign-in must not be refused again");
}

// Without a keyring an encrypted password cannot be opened: the settings page says where the
// passwords are, the radio asks for its password when opened, and the stored value stays.
void ShellTest::sealedPasswordIsAskedForWhenTheRadioIsOpened()
{
    const QString host = QStringLiteral("127.0.0.23");
    // Sealed with a fresh key that the app was never given, so the app cannot open this value
    // without asking.
    const QString sealed = PasswordCipher(PasswordCipher::newKey()).seal(QStringLiteral("secret"), host);
    {
        Save seed(QStringLiteral("/Quilm.ini"));
        seed.saveUser(UserData{QStringLiteral("Ada"), QStringLiteral("ada@example.org"), QString()});
        std::unique_ptr<RadioInfo> radio(passiveRadio(host));
        QVERIFY(seed.saveRadio(radio.get()));
        // Overwrites the plain password that saveRadio stored with the sealed text.
        seed.saveRadioField(host, "password", sealed, QStringLiteral("password"));
    }
    Application window;
    auto shared = std::make_shared<ScriptedPrompts::Shared>();
    shared->passwordAnswer = QStringLiteral("typed");
    window.setPrompts(std::make_unique<ScriptedPrompts>(shared));
    auto *service = window.findChild<Service *>();
    QTRY_VERIFY(service->radioManager()->getRadioInfo(host).has_value());
    const RadioInfo *radio = *service->radioManager()->getRadioInfo(host);
    QVERIFY(radio->passwordLocked());
    // The settings panel's note names the file where the passwords are kept.
    QVERIFY(window.findChild<SettingsPanel *>()->passwordNote().contains(QStringLiteral("Quilm.ini")));

    window.openSingleDeviceColumn(host);
    // Opening the column asks for the password once, and the prompt text names the host.
    QCOMPARE(shared->passwordTexts.size(), 1);
    QVERIFY2(shared->passwordTexts[0].contains(host), qPrintable(shared->passwordTexts[0]));
    QCOMPARE(radio->password, QStringLiteral("typed"));
    QVERIFY(!radio->passwordLocked());
    window.openSingleDeviceColumn(host); // closes the column
    window.openSingleDeviceColumn(host);
    // The typed password stays in memory, so reopening after closing does not ask again.
    QCOMPARE(shared->passwordTexts.size(), 1); // asked once
    // Radios/1 is the first entry of the stored radio array. It still holds the sealed text, so
    // the typed password is never written back.
    QCOMPARE(QSettings(service->radioSave()->filePath(), QSettings::IniFormat).value("Radios/1/password").toString(),
             sealed);
}

void ShellTest::askBeforeTrustIsKept()
{
    // Finds the checkbox by its visible text among all descendants, and returns null when no
    // checkbox has that text.
    const auto box = [](const QWidget &window) {
        for (auto *candidate : window.findChildren<QCheckBox *>())
            if (candidate->text() == QStringLiteral("Ask before trusting a new radio"))
                return candidate;
        return static_cast<QCheckBox *>(nullptr);
    };
    {
        Application window;
        QCheckBox *ask = box(window);
        QVERIFY(ask && !ask->isChecked()); // first use is trusted silently unless asked
        ask->click();
        // Clicking the box switches the service at once, with no restart needed.
        QVERIFY(window.findChild<Service *>()->askBeforeTrust());
    }
    Application again;
    // A fresh window reads the saved choice, so the setting outlives the first Application.
    // Clicking it again leaves it cleared, as it began.
    QVERIFY(box(again)->isChecked());
    box(again)->click();
    QVERIFY(!again.findChild<Service *>()->askBeforeTrust());
}

void ShellTest::backgroundCheck_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("offersUpdate");
    // The update marker is matched without regard to case: both <UPDATE and <update count. Text
    // without the marker gives no toast.
    QTest::newRow("marker in capitals") << "<UPDATE name=\"Quillmast\" version=\"1.3.0\" size=\"1\"/>" << true;
    QTest::newRow("marker in lower case") << "<updates><update name=\"Quillmast\"/></updates>" << true;
    QTest::newRow("no update") << "There are currently no updates available." << false;
}

void ShellTest::backgroundCheck()
{
    QFETCH(QString, output);
    QFETCH(bool, offersUpdate);
    FakeMaintenanceTool tool(output);
    Application window;
    auto *overlay = window.findChild<ToastManager *>();

    window.checkForUpdatesInBackground();
    // Exactly one run, with --checkupdates only.
    QTRY_COMPARE(tool.calls(), QStringList{QStringLiteral("--checkupdates")});
    // The finished process is let go once its output is read.
    QTRY_VERIFY(window.findChildren<QProcess *>().isEmpty());

    if (!offersUpdate) {
        QVERIFY(overlay->toasts().isEmpty());
        return;
    }
    QCOMPARE(overlay->toasts().size(), 1);
    Toast *toast = overlay->toasts().constFirst();
    QCOMPARE(toast->message(), QStringLiteral("An update is available."));
    QCOMPARE(toast->type(), ToastType::Info);

    QPushButton *install = buttonWithText(toast, QStringLiteral("Install now"));
    QVERIFY(install);
    // Install now removes the toast at once, and the tool then runs a second time with --updater.
    install->click();
    QVERIFY(overlay->toasts().isEmpty());
    QTRY_COMPARE(tool.calls(), (QStringList{QStringLiteral("--checkupdates"), QStringLiteral("--updater")}));
}

void ShellTest::checkForUpdatesButton()
{
    SettingsPanel panel;
    QPushButton *button = buttonWithText(&panel, QStringLiteral("Check for updates"));
    QVERIFY(button);

    // With no tool beside the executable, the click only logs this warning. The warning is
    // expected here, and its absence fails the test.
    QTest::ignoreMessage(QtWarningMsg, "Maintenance tool not found \u2014 is the app installed?");
    button->click();

    FakeMaintenanceTool tool(QString{});
    button->click();
    // The settings button launches the updater straight away, with no --checkupdates run first.
    QTRY_COMPARE(tool.calls(), QStringList{QStringLiteral("--updater")});
}

void ShellTest::updateCheckOnlyWhenSignedIn()
{
    FakeMaintenanceTool tool(QStringLiteral("<UPDATE/>"));
    {
        // Signed out: the sign-in screen, and no process started (it would start at once).
        Application window;
        QVERIFY(window.findChildren<QProcess *>().isEmpty());
        // Signing in starts the check. The tool prints the marker, but this test only follows the
        // calls and the process.
        window.onLoginSuccess(UserData{QStringLiteral("Ada"), QStringLiteral("ada@example.org"), QString()});
        QTRY_COMPARE(tool.calls(), QStringList{QStringLiteral("--checkupdates")});
        QTRY_VERIFY(window.findChildren<QProcess *>().isEmpty());
    }
    // A stored user: the window starts signed in and checks right away.
    Application window;
    // onLoginSuccess stored the user, and cleanup has not run yet. The second window therefore
    // starts signed in and adds its own line to the same arguments file.
    QTRY_COMPARE(tool.calls(), (QStringList{QStringLiteral("--checkupdates"), QStringLiteral("--checkupdates")}));
    QTRY_VERIFY(window.findChildren<QProcess *>().isEmpty());
}

void ShellTest::resetLogDirectory(const QStringList &files)
{
    // removeRecursively also succeeds when the directory does not exist. An empty list leaves the
    // log directory absent.
    QDir dir(AppLog::logDirectory());
    QVERIFY(dir.removeRecursively());
    if (files.isEmpty())
        return;
    QVERIFY(dir.mkpath(QStringLiteral(".")));
    for (const QString &name : files) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Each file holds "log of <name>" and a newline, which exportArchive compares with the
        // archive's contents.
        file.write("log of " + name.toUtf8() + '\n');
    }
}

void ShellTest::exportWithoutLogFiles()
{
    auto prompts = std::make_shared<ScriptedPrompts::Shared>();
    SettingsPanel panel;
    panel.setPrompts(std::make_unique<ScriptedPrompts>(prompts));

    // Neither a missing folder nor one holding only a subfolder and a .log file counts as having
    // logs. Both end in the warning, and no save dialog opens.
    for (bool folderExists : {false, true}) {
        resetLogDirectory({});
        if (folderExists) {
            QVERIFY(QDir().mkpath(AppLog::logDirectory() + QStringLiteral("/core")));
            QFile other(AppLog::logDirectory() + QStringLiteral("/notes.log"));
            QVERIFY(other.open(QIODevice::WriteOnly));
        }
        prompts->warnings.clear();
        buttonWithText(&panel, QStringLiteral("Export logs"))->click();
        QCOMPARE(prompts->warnings, QStringList{QStringLiteral("No log files found.")});
        QCOMPARE(prompts->saveAsked, 0);
    }
}

void ShellTest::exportArchive_data()
{
    QTest::addColumn<QString>("chosenName");
    QTest::addColumn<QString>("archiveName");
    // The dialog asked about the name it returned; another file under the written name is asked about here.
    QTest::addColumn<bool>("replaceAsked");
    QTest::addColumn<bool>("replaceAnswer");
    // The .zip suffix is appended when the chosen name lacks it, even after another extension. A
    // name already ending in .zip, in any case, is kept.
    QTest::newRow("no extension") << "logs"
                                  << "logs.zip" << true << true;
    QTest::newRow("other extension") << "logs.tar"
                                     << "logs.tar.zip" << true << true;
    QTest::newRow("other extension, replacing declined") << "logs.tar"
                                                         << "logs.tar.zip" << true << false;
    QTest::newRow("zip") << "logs.zip"
                         << "logs.zip" << false << false;
    QTest::newRow("ZIP kept as chosen") << "LOGS.ZIP"
                                        << "LOGS.ZIP" << false << false;
}

void ShellTest::exportArchive()
{
    QFETCH(QString, chosenName);
    QFETCH(QString, archiveName);
    QFETCH(bool, replaceAsked);
    QFETCH(bool, replaceAnswer);
    const QStringList logs{QStringLiteral("Quilm_2026-12-12.txt"), QStringLiteral("Quilm_2026-12-13.txt")};
    resetLogDirectory(logs);
    // Neither other files nor the core logger's subfolder belong in the archive.
    QVERIFY(QDir().mkpath(AppLog::logDirectory() + QStringLiteral("/core")));
    // core/core.txt and notes.log sit beside the two logs. The entry list must still equal the two
    // log names.
    QFile(AppLog::logDirectory() + QStringLiteral("/core/core.txt")).open(QIODevice::WriteOnly);
    QFile(AppLog::logDirectory() + QStringLiteral("/notes.log")).open(QIODevice::WriteOnly);

    QTemporaryDir target;
    const QString archive = target.filePath(archiveName);
    {
        // A previous export under the same name is replaced, not appended to.
        QFile stale(archive);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("not a zip archive");
        // The stale file is made world-readable, so the owner-only check later shows that the new
        // archive's permissions do not follow what it replaced.
        QVERIFY(stale.setPermissions(stale.permissions() | QFile::ReadOther));
    }

    auto prompts = std::make_shared<ScriptedPrompts::Shared>();
    prompts->saveAnswer = target.filePath(chosenName);
    prompts->confirmAnswer = replaceAnswer;
    SettingsPanel panel;
    panel.setPrompts(std::make_unique<ScriptedPrompts>(prompts));
    QSignalSpy finished(&panel, &SettingsPanel::logExportFinished);
    buttonWithText(&panel, QStringLiteral("Export logs"))->click();

    // The proposed name is the home directory plus today's date in yyyy-MM-dd form.
    QCOMPARE(prompts->proposedPath,
             QDir::homePath() +
                 QStringLiteral("/Quillmast-logs-%1.zip").arg(QDate::currentDate().toString("yyyy-MM-dd")));
    QCOMPARE(prompts->filter, QStringLiteral("ZIP Archives (*.zip)"));
    QCOMPARE(prompts->defaultSuffix, QStringLiteral("zip"));
    // The question names only the file, not the folder.
    QCOMPARE(prompts->confirmations,
             replaceAsked ? QStringList{archiveName + QStringLiteral(" already exists.\nDo you want to replace it?")}
                          : QStringList{});
    // A declined replacement leaves the stale bytes in place, emits no finished signal and shows
    // no message.
    if (replaceAsked && !replaceAnswer) {
        QFile kept(archive);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("not a zip archive"));
        QVERIFY(finished.isEmpty() && prompts->informations.isEmpty());
        return;
    }

    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished[0][0].toBool(), true);
    // Titles come from the save dialog and the final information box, plus the confirm dialog when
    // it was shown.
    QCOMPARE(prompts->titles.size(), replaceAsked ? 3 : 2);
    QCOMPARE(prompts->warnings, QStringList{});
    QCOMPARE(prompts->informations,
             QStringList{QStringLiteral("Logs exported to:\n") + QDir::toNativeSeparators(archive)});

    QHash<QString, QByteArray> contents;
    QCOMPARE(archiveEntries(archive, &contents), logs);
    for (const QString &name : logs)
        QCOMPARE(contents.value(name), "log of " + name.toUtf8() + '\n');
    // Logs name hosts and users: the archive is the owner's alone, whatever it replaced.
    QCOMPARE(QFile::permissions(archive) & ~(QFile::ReadUser | QFile::WriteUser), QFile::ReadOwner | QFile::WriteOwner);
    // Only the archive is left in the target folder, with no hidden or temporary file beside it.
    QCOMPARE(QDir(target.path()).entryList(QDir::Files | QDir::Hidden), QStringList{archiveName});
}

void ShellTest::exportCancelledOrFailing()
{
    resetLogDirectory({QStringLiteral("Quilm_2026-12-13.txt")});
    auto prompts = std::make_shared<ScriptedPrompts::Shared>();
    SettingsPanel panel;
    panel.setPrompts(std::make_unique<ScriptedPrompts>(prompts));
    QSignalSpy finished(&panel, &SettingsPanel::logExportFinished);
    QPushButton *exportButton = buttonWithText(&panel, QStringLiteral("Export logs"));

    // An empty answer acts as a cancel: nothing is written and nothing is reported.
    prompts->saveAnswer.clear();
    exportButton->click();
    QCOMPARE(prompts->saveAsked, 1);
    QVERIFY(prompts->warnings.isEmpty() && prompts->informations.isEmpty());

    QTemporaryDir target;
    prompts->saveAnswer = target.filePath(QStringLiteral("missing-folder/logs.zip"));
    // The failure is logged as a warning, and the regular expression marks that warning as
    // expected.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Log export failed")));
    exportButton->click();
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished[0][0].toBool(), false);
    QCOMPARE(prompts->warnings, QStringList{QStringLiteral("Failed to export logs.")});
    QVERIFY(prompts->informations.isEmpty());
    // A failed export leaves no file at the chosen path, and the button is enabled again.
    QVERIFY(!QFileInfo::exists(prompts->saveAnswer));
    QVERIFY(exportButton->isEnabled());
}

void ShellTest::exportRunsInTheBackground()
{
    // Enough log that packing takes many progress steps.
    resetLogDirectory({});
    QVERIFY(QDir().mkpath(AppLog::logDirectory()));
    {
        QFile big(AppLog::logDirectory() + QStringLiteral("/Quilm_2026-12-13.txt"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        // A 1 MiB buffer, refilled with random bytes eight times. The result is 8 MiB that
        // compression can barely shrink.
        QByteArray noise(1 << 20, Qt::Uninitialized);
        for (int i = 0; i < 8; ++i) {
            for (auto &byte : noise)
                byte = static_cast<char>(QRandomGenerator::global()->bounded(256));
            big.write(noise);
        }
    }
    QTemporaryDir target;
    auto prompts = std::make_shared<ScriptedPrompts::Shared>();
    prompts->saveAnswer = target.filePath(QStringLiteral("logs.zip"));
    SettingsPanel panel;
    panel.setPrompts(std::make_unique<ScriptedPrompts>(prompts));
    panel.show();
    QSignalSpy finished(&panel, &SettingsPanel::logExportFinished);
    auto *progress = panel.findChild<QProgressBar *>();
    QVERIFY(progress && !progress->isVisible());
    QPushButton *exportButton = buttonWithText(&panel, QStringLiteral("Export logs"));

    exportButton->click();
    // The click returns before the archive is written; a second click meanwhile starts nothing.
    QVERIFY(finished.isEmpty());
    QVERIFY(progress->isVisible());
    QVERIFY(!exportButton->isEnabled());
    exportButton->click();
    // The second click opened no save dialog.
    QCOMPARE(prompts->saveAsked, 1);

    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    QCOMPARE(finished[0][0].toBool(), true);
    QVERIFY(!progress->isVisible());
    // At the end the bar is hidden but reports 100.
    QCOMPARE(progress->value(), 100);
    QVERIFY(exportButton->isEnabled());
}

void ShellTest::exportSkipsLinksAndSpecialFiles()
{
    resetLogDirectory({QStringLiteral("Quilm_2026-12-13.txt")});
    const QDir logs(AppLog::logDirectory());
    QTemporaryDir elsewhere;
    const QString secret = elsewhere.filePath(QStringLiteral("Quilm.ini"));
    {
        QFile file(secret);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("password=secret\n");
    }
    // zz.txt is a symbolic link to a file outside the log directory.
    QVERIFY(QFile::link(secret, logs.filePath(QStringLiteral("zz.txt"))));
    // A directory named folder.txt.
    QVERIFY(QDir().mkpath(logs.filePath(QStringLiteral("folder.txt"))));
    // A named pipe named pipe.txt, made with the system mkfifo tool. A result of 0 means the tool
    // succeeded.
    QCOMPARE(QProcess::execute(QStringLiteral("mkfifo"), {logs.filePath(QStringLiteral("pipe.txt"))}), 0);

    // Of the four .txt entries, only the regular file is listed.
    QCOMPARE(LogExport::logFiles(logs.path()), QStringList{logs.filePath(QStringLiteral("Quilm_2026-12-13.txt"))});
    // Swapped in after the listing, a link is still not followed.
    QTemporaryDir target;
    const QString archive = target.filePath(QStringLiteral("logs.zip"));
    // The link is passed straight to writeArchive, not found by listing. The write fails and
    // leaves no archive behind.
    const auto written = LogExport::writeArchive(archive, {logs.filePath(QStringLiteral("zz.txt"))});
    QVERIFY(!written);
    QVERIFY(!QFileInfo::exists(archive));
}

void ShellTest::failedExportKeepsTheOldArchive_data()
{
    QTest::addColumn<bool>("targetIsFolder");
    // One row lists a log file that does not exist. The other makes the archive path a directory
    // with something inside.
    QTest::newRow("a log file vanished") << false;
    QTest::newRow("target cannot be replaced") << true;
}

void ShellTest::failedExportKeepsTheOldArchive()
{
    QFETCH(bool, targetIsFolder);
    resetLogDirectory({QStringLiteral("Quilm_2026-12-13.txt")});
    const QString log = AppLog::logDirectory() + QStringLiteral("/Quilm_2026-12-13.txt");
    QTemporaryDir target;
    const QString archive = target.filePath(QStringLiteral("logs.zip"));
    QStringList files{log};
    if (targetIsFolder) {
        QVERIFY(QDir().mkpath(archive + QStringLiteral("/inside")));
    } else {
        QFile old(archive);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("last week's export");
        files.append(AppLog::logDirectory() + QStringLiteral("/gone.txt"));
    }

    // Either cause makes writeArchive report failure.
    QVERIFY(!LogExport::writeArchive(archive, files));
    if (targetIsFolder) {
        QVERIFY(QFileInfo::exists(archive + QStringLiteral("/inside")));
    } else {
        QFile old(archive);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("last week's export"));
    }
    // No half-written archive is left beside it.
    QCOMPARE(QDir(target.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("logs.zip")});
}

int main(int argc, char **argv)
{
    // As in the program: entry notes would drown the test output.
    QLoggingCategory::setFilterRules(QStringLiteral("velkor.gui.ui.trace=false\nvelkor.gui.manager.trace=false"));
    // Hands argc and argv to qmtest::runInTemporaryProfile, with QApplication as the application
    // type and ShellTest as the test object. Its result is the exit status.
    return qmtest::runInTemporaryProfile<QApplication, ShellTest>(argc, argv);
}

#include "tst_shell.moc"
