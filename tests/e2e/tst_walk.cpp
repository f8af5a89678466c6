// One walk through the whole application as a user takes it: register and sign in, add radios
// with the form, configure one and then two of them, rearrange and delete, sign out and back in,
// and finally reopen the window on the same profile. Every step goes through the window's own
// widgets; the simulated radios and account service run in this process on loopback.
//
// The add-device form takes a bare IPv4 address, so the radios it adds listen on port 443.
// Without root the test re-runs itself in a private user and network namespace, where it may.
#include <AccountService.h>
#include <AddDevice.h>
#include <Application.h>
#include <AssociationsComponent.h>
#include <ClickCard.h>
#include <DraggableListItem.h>
#include <FrequencyComponent.h>
#include <InformationComponent.h>
#include <JobPanel.h>
#include <Library.h>
#include <LoginPanel.h>
#include <Manager.h>
#include <MultiConfig.h>
#include <NavColumn.h>
#include <Save.h>
#include <Service.h>
#include <SettingsPanel.h>
#include <SingleConfig.h>
#include <TemporaryProfile.h>
#include <TestServers.h>
#include <ValueConfigComponent.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <linux/limits.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

using namespace VelkorGUI;

namespace {

// Milliseconds that the QTRY_*_WITH_TIMEOUT checks wait for the simulated radios or the account
// service to answer.
constexpr int kTimeout = 20000;

// Registered once in registerAndSignIn and used by every later signIn; the settings panel must
// show this name and the email.
const QString kUserName = QStringLiteral("Wren Walker");
const QString kEmail = QStringLiteral("wren@example.com");
const QString kPassword = QStringLiteral("a long walk uphill");

// Three radios the form adds, and one known only as a station of the first. Its host is what
// the station's MAC maps to; it is stored PASSIVE so nothing ever tries to reach it.
const QString kNorth = QStringLiteral("127.0.88.1");
// The test reads fleet->radio(0), (1) and (2) as North, South and Spare, so the fleet, started at
// kNorth, must serve these three hosts in that order.
const QString kSouth = QStringLiteral("127.0.88.2");
const QString kSpare = QStringLiteral("127.0.88.3");
const QString kRelay = QStringLiteral("10.85.2.3");
// Added to North's stations in initTestCase, which is how the relay appears among North's
// associations.
const char *const kRelayMac = "02:aa:55:01:02:03";
const QString kRelayName = QStringLiteral("Hilltop relay");

// Exact combo texts that configureOneRadio sets and that later steps read back; channel 157 at
// 5785 MHz and width 40 are among the second band's offers in initTestCase.
const QString kBand5800 = QStringLiteral("5800 MHz");
const QString kChannel157 = QStringLiteral("157 (5785 MHz)");
const QString kWidth40 = QStringLiteral("40 MHz");

// The anchors make the whole label match, e.g. "12 secs ago" or "1 min ago"; any other wording
// fails.
const QRegularExpression kAge(QStringLiteral("^\\d+ (sec|secs|min|mins) ago$"));

// Set by main() when the radios cannot get port 443 here; the test then skips.
QString skipReason;

// What the simulated radios were asked, in arrival order ("ADDRESS object method ...").
struct RequestRecord {
    // Called through the fleet's callback; every access takes the mutex, so lines can arrive from
    // another thread while the test reads them.
    void add(const std::string &line)
    {
        std::lock_guard lock(mutex);
        lines.push_back(QString::fromStdString(line));
    }
    int countFor(const QString &address, const QString &needle = {}) const
    {
        std::lock_guard lock(mutex);
        int n = 0;
        for (const QString &line : lines)
            n += line.startsWith(address + QLatin1Char(' ')) && line.contains(needle) ? 1 : 0;
        return n;
    }
    // Lists every line whose first space-separated word is none of addresses; a line with no space
    // counts as a single word.
    QStringList notOn(const QStringList &addresses) const
    {
        std::lock_guard lock(mutex);
        QStringList strays;
        for (const QString &line : lines)
            if (!addresses.contains(line.section(QLatin1Char(' '), 0, 0)))
                strays << line;
        return strays;
    }
    // Mutable so the const readers can lock it too.
    mutable std::mutex mutex;
    QStringList lines;
};

// First child anywhere below parent, in findChildren order, whose text is exactly text; nullptr
// when there is none.
template <typename Widget> Widget *withText(const QWidget *parent, const QString &text)
{
    for (Widget *candidate : parent->findChildren<Widget *>())
        if (candidate->text() == text)
            return candidate;
    return nullptr;
}

// The login and register forms' fields are told apart here only by their placeholder text.
QLineEdit *withPlaceholder(const QWidget *parent, const QString &placeholder)
{
    for (QLineEdit *candidate : parent->findChildren<QLineEdit *>())
        if (candidate->placeholderText() == placeholder)
            return candidate;
    return nullptr;
}

// A column on screen (a replaced one waits for the event loop to delete it).
template <typename Column> Column *shownColumn(const QWidget &window)
{
    // A column replaced with deleteLater may still be a child of the window; flushing deferred
    // deletes first keeps it from being returned.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (Column *column : window.findChildren<Column *>())
        if (column->isVisible())
            return column;
    return nullptr;
}

// A column just pushed is shown by the event loop's next turn.
template <typename Column> Column *waitForColumn(const QWidget &window)
{
    Column *found = nullptr;
    // Polls for up to 5 s; on timeout found stays null, which callers check with QVERIFY.
    static_cast<void>(QTest::qWaitFor([&] { return (found = shownColumn<Column>(window)) != nullptr; }, 5000));
    return found;
}

void typeInto(ValueConfigComponent *component, const QString &text)
{
    // The value button opens the text field; clearing it first keeps an earlier value from
    // prefixing the typed one.
    QTest::mouseClick(component->findChild<QPushButton *>(QStringLiteral("value-config")), Qt::LeftButton);
    QLineEdit *input = component->findChild<QLineEdit *>();
    input->clear();
    QTest::keyClicks(input, text);
}

QPushButton *valueButton(const ValueConfigComponent *component)
{
    return component->findChild<QPushButton *>(QStringLiteral("value-config"));
}

QString ageText(const QWidget *component)
{
    // The age label, named "time-since", that the value and frequency components show; kAge checks
    // its wording.
    return component->findChild<QLabel *>(QStringLiteral("time-since"))->text();
}

QStringList comboTexts(const FrequencyComponent *frequency)
{
    QStringList texts;
    // One text per combo box in findChildren order, which the tests compare as band, channel,
    // width.
    for (const QComboBox *box : frequency->findChildren<QComboBox *>())
        texts << box->currentText();
    return texts;
}

// A drop of a row's host on one of the library's lists, as a drag from another list ends.
void dropOn(DraggableList *list, const QString &host)
{
    QMimeData mime;
    mime.setText(host);
    // In the order of a real drag: an enter event first, then the drop carrying the host as the
    // mime text.
    QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list, &drop);
}

} // namespace

// The slots run in declared order and form one walk: each starts from the window, selection and
// radio state the previous one left, so none can run alone or be reordered.
class WalkTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void registerAndSignIn();
    void addRadiosWithTheForm();
    void configureOneRadio();
    void informationAndAssociations();
    void stationThatIsARadio();
    void powerToTwoRadios();
    void baseDevice();
    void dragToPassive();
    void deleteRadio();
    void signOutAndBackIn();
    void reopenedWindowRestoresLibrary();

private:
    void openWindow();
    void shot(const QString &name);
    void signIn();
    void clickRow(const QString &host);
    void clickCircle(const QString &host);
    SingleConfig *openColumnOf(const QString &host);
    QPushButton *sectionButton(SingleConfig *column, const QString &text);
    bool settled(const QString &host) const;

    // Looked up through service each time, since openWindow replaces service.
    Manager *manager() const { return service->radioManager(); }

    // Declared before fleet, so it is destroyed after it; the fleet's callback writes into it.
    RequestRecord record;
    std::unique_ptr<radiosim::Fleet> fleet;
    std::unique_ptr<accountsim::AccountService> accounts;
    // Holds the account service's CA file for the whole run.
    QTemporaryDir files;
    std::unique_ptr<Application> window;
    // Set by openWindow from the window's children and set again when
    // reopenedWindowRestoresLibrary opens a new window.
    Service *service = nullptr;
    Library *library = nullptr;
    LoginPanel *loginPanel = nullptr;
    QStackedWidget *rootStack = nullptr;
    // Empty unless QM_WALK_SHOTS names a directory; only then does shot write numbered PNGs.
    QString shotsDir;
    int shotNumber = 0;
    // South's request count once it went PASSIVE; it stays -1 until dragToPassive sets it, so the
    // final comparison fails if that step did not run.
    int southRequestsWhenPassive = -1;
};

void WalkTest::initTestCase()
{
    // main sets skipReason when port 443 cannot be had; skipping here skips every slot.
    if (!skipReason.isEmpty())
        QSKIP(qPrintable(skipReason));
    shotsDir = qEnvironmentVariable("QM_WALK_SHOTS");
    if (!shotsDir.isEmpty())
        QVERIFY(QDir().mkpath(shotsDir));

    // Three radios from kNorth on port 443, the port the form's bare addresses imply.
    radiosim::FleetOptions options;
    options.count = 3;
    options.firstAddress = kNorth.toStdString();
    options.port = 443;
    // Delay before a frequency switch takes effect, which configureOneRadio waits out.
    options.switchDelayMs = 300;
    options.seed = 16;
    auto radios = radiosim::generateFleet(options);
    QVERIFY(radios);
    const char *const names[] = {"north-mast", "south-mast", "spare"};
    for (std::size_t i = 0; i < radios->size(); ++i) {
        radiosim::RadioConfig &radio = (*radios)[i];
        radio.hostname = names[i];
        radio.bands = {{"QM-2450-2K", {{1, 2412}, {6, 2437}, {11, 2462}}, {10, 20, 40}},
                       {"QM-5800-2K", {{149, 5745}, {157, 5785}}, {20, 40}}};
        // Every radio starts on band QM-2450-2K, channel 6, width 20 and 2300 mBm, which
        // configureOneRadio reads back as "2450 MHz", "6 (2437 MHz)", "20 MHz" and a power of
        // "23".
        radio.band = "QM-2450-2K";
        radio.channel = 6;
        radio.bandwidth = 20;
        // mBm are hundredths of a dBm: 2300 is 23 dBm, and the later 1700 and 1500 are 17 and 15.
        radio.txPowerMbm = 2300;
        // One station per radio, its MAC ending in the radio's index; North also gets the relay's
        // MAC, which gives it the two association cards checked later.
        radio.stations = {{"02:11:22:33:44:5" + std::to_string(i), -62, -95}};
    }
    (*radios)[0].stations.push_back({kRelayMac, -55, -96});
    // Each request line a radio logs goes into record for countFor and notOn.
    fleet =
        std::make_unique<radiosim::Fleet>(std::move(*radios), [this](const std::string &line) { record.add(line); });
    const auto started = fleet->start();
    // On failure started carries an error text, shown as the failure message.
    QVERIFY2(started, started ? "" : started.error().c_str());

    accountsim::ServiceOptions accountOptions;
    accountOptions.address = "127.0.88.10";
    // Port 0 leaves the choice to the system; url() is what gets exported, so the port in use
    // needs no handling here.
    accountOptions.port = 0;
    accounts = std::make_unique<accountsim::AccountService>(accountOptions);
    const auto accountsStarted = accounts->start();
    QVERIFY2(accountsStarted, accountsStarted ? "" : accountsStarted.error().c_str());
    // The CA file and URL go into the environment before openWindow, so the window built
    // afterwards can find them.
    const QString caPath = files.filePath(QStringLiteral("account-ca.pem"));
    QFile ca(caPath);
    QVERIFY(ca.open(QIODevice::WriteOnly));
    ca.write(QByteArray::fromStdString(accounts->caPem()));
    ca.close();
    qputenv("QUILLMAST_ACCOUNT_URL", QByteArray::fromStdString(accounts->url()));
    qputenv("QUILLMAST_ACCOUNT_CA", caPath.toUtf8());

    // Dressed as the program dresses itself at start, so the walk and its screenshots see what users see.
    QFile styleSheet(QStringLiteral(":/resources/main.qss"));
    QVERIFY(styleSheet.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromLatin1(styleSheet.readAll()));

    // The relay is in the profile from an earlier session, parked in PASSIVE.
    RadioInfo relay;
    relay.host = kRelay;
    relay.name = kRelayName;
    relay.username = QStringLiteral("admin");
    relay.password = QStringLiteral("admin");
    relay.state = DeviceState::PASSIVE;
    // Written before the first window opens, so the relay is already in the library at sign-in
    // without anything contacting it.
    QVERIFY(Save(QStringLiteral("/Quilm.ini")).saveRadio(&relay));

    openWindow();
}

void WalkTest::cleanupTestCase()
{
    // The window goes first, while the radios and account service it may still be talking to are
    // alive.
    window.reset();
    fleet.reset();
    accounts.reset();
}

void WalkTest::openWindow()
{
    window = std::make_unique<Application>();
    // A fixed size gives every screenshot the same dimensions.
    window->resize(1440, 900);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    service = window->findChild<Service *>();
    library = window->findChild<Library *>();
    loginPanel = window->findChild<LoginPanel *>();
    rootStack = qobject_cast<QStackedWidget *>(window->centralWidget());
    // Called again by reopenedWindowRestoresLibrary; these pointers then refer to the new window's
    // children.
    QVERIFY(service && library && loginPanel && rootStack);
}

void WalkTest::shot(const QString &name)
{
    if (shotsDir.isEmpty())
        return;
    // Flushing deferred deletes and pending events first keeps a replaced column or an unpainted
    // change out of the picture.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    // Numbered by call with two digits: the seventh call, named "radio-column", writes
    // 07-radio-column.png, so the files sort in walk order.
    const QString path =
        QStringLiteral("%1/%2-%3.png").arg(shotsDir).arg(++shotNumber, 2, 10, QLatin1Char('0')).arg(name);
    QVERIFY2(window->grab().save(path), qPrintable(path));
}

void WalkTest::signIn()
{
    auto *forms = loginPanel->findChild<QStackedWidget *>();
    QWidget *page = forms->widget(0);
    // Requires the sign-in form on top; rootStack index 1 is the signed-in area, reached once the
    // account service answers.
    QCOMPARE(forms->currentIndex(), 0);
    QTest::keyClicks(withPlaceholder(page, QStringLiteral("Email")), kEmail);
    QTest::keyClicks(withPlaceholder(page, QStringLiteral("Password")), kPassword);
    QTest::mouseClick(withText<QPushButton>(page, QStringLiteral("Sign in")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(rootStack->currentIndex(), 1, kTimeout);
}

void WalkTest::clickRow(const QString &host)
{
    DraggableListItem *row = library->item(host);
    QVERIFY2(row, qPrintable(host));
    // A click on the name leaves only this radio selected and opens its column, or closes it when
    // it is already open; clickCircle instead adds to the selection.
    QTest::mouseClick(row, Qt::LeftButton, {}, row->getTextRect().center());
}

void WalkTest::clickCircle(const QString &host)
{
    DraggableListItem *row = library->item(host);
    QVERIFY2(row, qPrintable(host));
    QTest::mouseClick(row, Qt::LeftButton, {}, row->getSelectionCircleRect().center());
}

SingleConfig *WalkTest::openColumnOf(const QString &host)
{
    clickRow(host);
    SingleConfig *column = waitForColumn<SingleConfig>(*window);
    // Null also when the shown column belongs to another radio, so a stale column is not taken for
    // this one.
    return column && column->host() == host ? column : nullptr;
}

QPushButton *WalkTest::sectionButton(SingleConfig *column, const QString &text)
{
    return withText<QPushButton>(column, text);
}

bool WalkTest::settled(const QString &host) const
{
    const RadioInfoResult info = manager()->getRadioInfo(host);
    // True only once the radio is connected, has no request outstanding, and has reported MCS,
    // power, frequency and a non-empty list of supported frequencies; steps wait for this before
    // checking rows or moving on.
    return info && (*info)->connectionStatus == Status::SUCCESS && (*info)->requestsInProgress.isEmpty() &&
           (*info)->mcs && (*info)->power && (*info)->frequency && !(*info)->supportedFrequencies.empty();
}

void WalkTest::registerAndSignIn()
{
    QCOMPARE(rootStack->currentIndex(), 0);
    shot(QStringLiteral("sign-in"));
    auto *forms = loginPanel->findChild<QStackedWidget *>();
    QTest::mouseClick(withText<QPushButton>(forms->widget(0), QStringLiteral("Don't have an account? Register")),
                      Qt::LeftButton);
    QWidget *page = forms->widget(1);
    QCOMPARE(forms->currentWidget(), page);
    QTest::keyClicks(withPlaceholder(page, QStringLiteral("Username")), kUserName);
    QTest::keyClicks(withPlaceholder(page, QStringLiteral("Email")), kEmail);
    QTest::keyClicks(withPlaceholder(page, QStringLiteral("Password")), kPassword);
    shot(QStringLiteral("register"));
    // Set up before the click; argument 1 of each emission is the toast's type.
    QSignalSpy toasts(loginPanel, &LoginPanel::toastRequested);
    QTest::mouseClick(withText<QPushButton>(page, QStringLiteral("Register")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(toasts.size(), 1, kTimeout);
    QCOMPARE(toasts.at(0).at(1).value<ToastType>(), ToastType::Success);
    QCOMPARE(forms->currentIndex(), 0); // back on the sign-in form
    QVERIFY(accounts->store().contains(kEmail.toStdString()));

    signIn();
    // Still one toast: signing in adds none.
    QCOMPARE(toasts.size(), 1);
    // The library shows the profile's radio at once, and nothing connects to it.
    QCOMPARE(library->hosts(), QStringList{kRelay});
    QCOMPARE(library->item(kRelay)->getName(), kRelayName);
    QVERIFY(library->list(DraggableListType::PASSIVE)->isAncestorOf(library->item(kRelay)));
    QVERIFY(!manager()->hasWorker(kRelay));
    // A short refresh period so automatic refreshes run during the walk too.
    service->setAutoRefreshInterval(2000);
    shot(QStringLiteral("library-after-sign-in"));
}

void WalkTest::addRadiosWithTheForm()
{
    QTest::mouseClick(library->addDeviceButton(), Qt::LeftButton);
    AddDevice *form = waitForColumn<AddDevice>(*window);
    QVERIFY(form);
    const QList<QLineEdit *> edits = form->findChildren<QLineEdit *>(); // name, host, username, password
    QCOMPARE(edits.size(), 4);
    const QList<std::pair<QString, QString>> radios = {{QStringLiteral("North mast"), kNorth},
                                                       {QStringLiteral("South mast"), kSouth},
                                                       {QStringLiteral("Spare"), kSpare}};
    for (const auto &[name, host] : radios) {
        QTest::keyClicks(edits.at(0), name);
        QTest::keyClicks(edits.at(1), host);
        QTest::keyClicks(edits.at(2), QStringLiteral("admin"));
        QTest::keyClicks(edits.at(3), QStringLiteral("admin"));
        if (host == kNorth)
            shot(QStringLiteral("add-device-form"));
        QTest::mouseClick(withText<QPushButton>(form, QStringLiteral("Add")), Qt::LeftButton);
        // The row appears as soon as Add is clicked, before any connection is made.
        QVERIFY2(library->item(host), qPrintable(host));
        QVERIFY(edits.at(1)->text().isEmpty()); // the form is ready for the next radio
    }
    QCOMPARE(shownColumn<AddDevice>(*window), form);

    for (const auto &[name, host] : radios) {
        // The row's status and SNR are checked only after the connection settles.
        QTRY_VERIFY2_WITH_TIMEOUT(settled(host), qPrintable(host), kTimeout);
        DraggableListItem *row = library->item(host);
        QCOMPARE(row->getName(), name);
        QCOMPARE(row->getConnectionStatus(), Status::SUCCESS);
        QVERIFY(row->getHasSnr());
        QVERIFY(library->list(DraggableListType::ACTIVE)->isAncestorOf(row));
        // At least one request line to this host carries the session login call.
        QVERIFY(record.countFor(host, QStringLiteral("\"session\" \"login\"")) >= 1);
    }
    QTest::mouseClick(library->addDeviceButton(), Qt::LeftButton); // the add button closes the form again
    QTRY_VERIFY(!shownColumn<AddDevice>(*window));
    shot(QStringLiteral("library-connected"));
}

void WalkTest::configureOneRadio()
{
    SingleConfig *column = openColumnOf(kNorth);
    QVERIFY(column);
    QVERIFY(library->item(kNorth)->isSelected());
    QPushButton *settings = sectionButton(column, QStringLiteral("Settings"));
    // Clicked only when unchecked, so the Settings section ends up open whatever state the column
    // opened in.
    if (!settings->isChecked())
        QTest::mouseClick(settings, Qt::LeftButton);
    QVERIFY(settings->isChecked());
    const QList<ValueConfigComponent *> values = column->findChildren<ValueConfigComponent *>();
    // MCS first, then power, in findChildren order.
    QCOMPARE(values.size(), 2);
    ValueConfigComponent *mcs = values.at(0);
    ValueConfigComponent *power = values.at(1);
    // Connected, with the values the radio reported.
    QVERIFY(withText<QLabel>(column, QStringLiteral("Connected")));
    QCOMPARE(valueButton(power)->text(), QStringLiteral("23"));
    QVERIFY2(ageText(power).contains(kAge), qPrintable(ageText(power)));
    auto *frequency = column->findChild<FrequencyComponent *>();
    QCOMPARE(comboTexts(frequency),
             QStringList({QStringLiteral("2450 MHz"), QStringLiteral("6 (2437 MHz)"), QStringLiteral("20 MHz")}));
    shot(QStringLiteral("radio-column"));

    typeInto(mcs, QStringLiteral("7"));
    QTest::mouseClick(withText<QPushButton>(mcs, QStringLiteral("Send")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(valueButton(mcs)->text(), QStringLiteral("7"), kTimeout);
    // The radio itself now has MCS fixed at 7, not only the label.
    QCOMPARE(fleet->radio(0).fixedMcs(), std::optional<int>(7));
    QVERIFY2(ageText(mcs).contains(kAge), qPrintable(ageText(mcs)));

    typeInto(power, QStringLiteral("17"));
    QTest::mouseClick(withText<QPushButton>(power, QStringLiteral("Send")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(valueButton(power)->text(), QStringLiteral("17"), kTimeout);
    // 17 dBm is 1700 mBm on the radio.
    QCOMPARE(fleet->radio(0).txPowerMbm(), 1700);
    shot(QStringLiteral("mcs-and-power-set"));

    const QList<QComboBox *> boxes = frequency->findChildren<QComboBox *>();
    QCOMPARE(boxes.size(), 3);
    // Set in band, channel, width order; the Set button must be enabled once all three hold.
    boxes.at(0)->setCurrentText(kBand5800);
    boxes.at(1)->setCurrentText(kChannel157);
    boxes.at(2)->setCurrentText(kWidth40);
    QPushButton *set = withText<QPushButton>(column, QStringLiteral("Set"));
    QVERIFY(set && set->isEnabled());
    QTest::mouseClick(set, Qt::LeftButton);
    // Exactly one band_switching request reached North for the one Set click.
    QTRY_COMPARE_WITH_TIMEOUT(record.countFor(kNorth, QStringLiteral("band_switching")), 1, kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(fleet->radio(0).channel(), 157, kTimeout);
    // The switch takes effect after a delay; a refresh once it has shows the new channel.
    QTRY_VERIFY_WITH_TIMEOUT(manager()->getRadioInfo(kNorth).value()->requestsInProgress.isEmpty(), kTimeout);
    // This refresh is what brings channel 157 into the manager and then into the combos.
    QTest::mouseClick(withText<QPushButton>(column, QStringLiteral("Refresh")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(manager()->getRadioInfo(kNorth).value()->frequency->value.channel == 157, kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(comboTexts(frequency), QStringList({kBand5800, kChannel157, kWidth40}), kTimeout);
    QVERIFY2(ageText(frequency).contains(kAge), qPrintable(ageText(frequency)));
    QTRY_VERIFY_WITH_TIMEOUT(settled(kNorth), kTimeout);
    shot(QStringLiteral("frequency-switched"));
}

void WalkTest::informationAndAssociations()
{
    // Continues in North's column, which configureOneRadio left open.
    SingleConfig *column = shownColumn<SingleConfig>(*window);
    QVERIFY(column && column->host() == kNorth);
    QTest::mouseClick(sectionButton(column, QStringLiteral("Information")), Qt::LeftButton);
    auto *information = column->findChild<InformationComponent *>();
    QTRY_VERIFY(information->isVisible());
    QCOMPARE(information->nameText(), QStringLiteral("North mast"));
    QCOMPARE(information->fact(QStringLiteral("Host")), kNorth);
    QVERIFY(!information->fact(QStringLiteral("Model")).isEmpty());
    QVERIFY(!information->fact(QStringLiteral("MAC")).isEmpty());
    shot(QStringLiteral("information"));

    QTest::mouseClick(sectionButton(column, QStringLiteral("Associations")), Qt::LeftButton);
    auto *associations = column->findChild<AssociationsComponent *>();
    QTRY_VERIFY(associations->isVisible());
    // One card for each of North's stations: its own and the relay.
    QCOMPARE(associations->cardCount(), 2);
    // The relay's card carries the library's name for it; the other station is unknown.
    const QList<QLabel *> names = associations->findChildren<QLabel *>(QStringLiteral("name"));
    QCOMPARE(names.size(), 1);
    QCOMPARE(names.at(0)->text(), kRelayName);
    QVERIFY(withText<QLabel>(associations, QStringLiteral("Host: ") + kRelay));
    shot(QStringLiteral("associations"));
}

void WalkTest::stationThatIsARadio()
{
    SingleConfig *north = shownColumn<SingleConfig>(*window);
    QVERIFY(north);
    auto *associations = north->findChild<AssociationsComponent *>();
    ClickCard *relayCard = nullptr;
    // The card whose label shows the relay's library name.
    for (ClickCard *card : associations->findChildren<ClickCard *>())
        if (withText<QLabel>(card, kRelayName))
            relayCard = card;
    QVERIFY(relayCard);
    QTest::mouseClick(relayCard, Qt::LeftButton);

    // The relay's own column opens: it is in the library, so no add form.
    SingleConfig *column = waitForColumn<SingleConfig>(*window);
    QVERIFY(column);
    QCOMPARE(column->host(), kRelay);
    QVERIFY(!shownColumn<AddDevice>(*window));
    QVERIFY(library->item(kRelay)->isSelected());
    QVERIFY(!library->item(kNorth)->isSelected());
    // The relay cannot be made base device from its column.
    QVERIFY(!withText<QPushButton>(column, QStringLiteral("Set as Base Device"))->isEnabled());
    shot(QStringLiteral("station-opens-known-radio"));
    // Opening the relay's column started no worker for it.
    QVERIFY(!manager()->hasWorker(kRelay));

    clickRow(kRelay); // the same row again closes the column
    QTRY_VERIFY(!shownColumn<SingleConfig>(*window));
    QVERIFY(library->getAllSelected().isEmpty());
}

void WalkTest::powerToTwoRadios()
{
    // Circles add to the selection, so both radios stay selected and a MultiConfig column replaces
    // the single one.
    clickCircle(kNorth);
    clickCircle(kSouth);
    QCOMPARE(library->getAllSelected().size(), 2);
    MultiConfig *multi = waitForColumn<MultiConfig>(*window);
    QVERIFY(multi);
    // Index 1 is power, as in the single-radio column.
    ValueConfigComponent *power = multi->findChildren<ValueConfigComponent *>().at(1);
    typeInto(power, QStringLiteral("15"));
    shot(QStringLiteral("two-radios-selected"));
    // Taken before Send, so the check below sees a new txpower request for South.
    const int southSetsBefore = record.countFor(kSouth, QStringLiteral("\"txpower\""));
    QTest::mouseClick(withText<QPushButton>(power, QStringLiteral("Send")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(fleet->radio(0).txPowerMbm(), 1500, kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(fleet->radio(1).txPowerMbm(), 1500, kTimeout);
    // Spare keeps its initial 2300 mBm.
    QCOMPARE(fleet->radio(2).txPowerMbm(), 2300); // not selected
    QVERIFY(record.countFor(kSouth, QStringLiteral("\"txpower\"")) > southSetsBefore);
    // One job for both radios: each read back with the new power.
    QTRY_COMPARE_WITH_TIMEOUT(multi->jobPanel()->summary()->text(), QStringLiteral("2 of 2 applied"), kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(settled(kNorth) && settled(kSouth), kTimeout);
    shot(QStringLiteral("two-radios-job"));
}

void WalkTest::baseDevice()
{
    SingleConfig *column = openColumnOf(kNorth); // a click on a name leaves only that radio selected
    QVERIFY(column);
    QCOMPARE(library->getAllSelected().size(), 1);
    QPushButton *settings = sectionButton(column, QStringLiteral("Settings"));
    if (!settings->isChecked())
        QTest::mouseClick(settings, Qt::LeftButton);
    // The power sent to both shows here after a refresh.
    QTest::mouseClick(withText<QPushButton>(column, QStringLiteral("Refresh")), Qt::LeftButton);
    ValueConfigComponent *power = column->findChildren<ValueConfigComponent *>().at(1);
    // 15 was sent through the multi-radio column; after the refresh North's own column must show
    // it.
    QTRY_COMPARE_WITH_TIMEOUT(valueButton(power)->text(), QStringLiteral("15"), kTimeout);

    QTest::mouseClick(withText<QPushButton>(column, QStringLiteral("Set as Base Device")), Qt::LeftButton);
    // The button's text changes from "Set as Base Device" to "Base Device" once the manager
    // records North as base.
    QTRY_VERIFY_WITH_TIMEOUT(withText<QPushButton>(column, QStringLiteral("Base Device")), kTimeout);
    QVERIFY(withText<QPushButton>(column, QStringLiteral("Base Device"))->isChecked());
    const auto base = manager()->getBaseRadio();
    QVERIFY(base);
    QCOMPARE((*base)->host, kNorth);
    QTRY_VERIFY_WITH_TIMEOUT(settled(kNorth), kTimeout);
    shot(QStringLiteral("base-device"));
}

void WalkTest::dragToPassive()
{
    // South is handled as if dragged from the active list onto the passive one.
    dropOn(library->list(DraggableListType::PASSIVE), kSouth);
    DraggableListItem *row = library->item(kSouth);
    QCOMPARE(row->getState(), DeviceState::PASSIVE);
    QVERIFY(library->list(DraggableListType::PASSIVE)->isAncestorOf(row));
    QCOMPARE(manager()->getRadioInfo(kSouth).value()->state, DeviceState::PASSIVE);
    // Whatever was on its way finishes; from now on the radio hears nothing more.
    QTRY_VERIFY_WITH_TIMEOUT(manager()->getRadioInfo(kSouth).value()->requestsInProgress.isEmpty(), kTimeout);
    // Taken after in-flight requests finish; reopenedWindowRestoresLibrary requires South's count
    // to stay at it.
    southRequestsWhenPassive = record.countFor(kSouth);
    shot(QStringLiteral("dragged-to-passive"));
}

void WalkTest::deleteRadio()
{
    SingleConfig *column = openColumnOf(kSpare);
    QVERIFY(column);
    QSignalSpy removed(service, &Service::radioRemoved);
    QPushButton *bin = nullptr;
    // The delete button is known only by its tooltip.
    for (QPushButton *button : column->findChildren<QPushButton *>())
        if (button->toolTip() == QStringLiteral("Delete this radio"))
            bin = button;
    QVERIFY(bin);
    QTest::mouseClick(bin, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(removed.size(), 1, kTimeout);
    // Argument 1 of radioRemoved is the outcome; has_value means the removal succeeded.
    QVERIFY(removed.at(0).at(1).value<VoidResult>().has_value());
    QVERIFY(!library->item(kSpare));
    QVERIFY(!manager()->getRadioInfo(kSpare));
    // Either no column is shown or it belongs to another radio.
    QTRY_VERIFY(!shownColumn<SingleConfig>(*window) || shownColumn<SingleConfig>(*window)->host() != kSpare);
    // Spare is gone; the other three keep their order.
    QCOMPARE(library->hosts(), QStringList({kRelay, kNorth, kSouth}));
    shot(QStringLiteral("after-delete"));
}

void WalkTest::signOutAndBackIn()
{
    auto *nav = window->findChild<NavColumn *>();
    // Nav button 1 shows the settings panel; button 0 below returns to the library.
    QTest::mouseClick(nav->button(1), Qt::LeftButton);
    auto *settingsPanel = window->findChild<SettingsPanel *>();
    QTRY_VERIFY(settingsPanel->isVisible());
    QVERIFY(withText<QLabel>(settingsPanel, kUserName));
    QVERIFY(withText<QLabel>(settingsPanel, kEmail));
    shot(QStringLiteral("settings"));
    QTest::mouseClick(withText<QPushButton>(settingsPanel, QStringLiteral("Sign out")), Qt::LeftButton);
    QCOMPARE(rootStack->currentIndex(), 0);
    // Signing out leaves no stored user in the profile.
    QVERIFY(!Save(QStringLiteral("/Quilm.ini")).loadUser());
    shot(QStringLiteral("signed-out"));

    // Spy from here on: signing in again must add no radio.
    QSignalSpy added(service, &Service::radioAdded);
    signIn();
    QTest::mouseClick(nav->button(0), Qt::LeftButton);
    QTRY_VERIFY(library->isVisible());
    // The library is as it was, with no radio added twice.
    QCOMPARE(library->hosts(), QStringList({kRelay, kNorth, kSouth}));
    QCOMPARE(added.size(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(settled(kNorth), kTimeout);

    std::vector<std::string> paths;
    for (const auto &request : accounts->requests())
        paths.push_back(request.path);
    // One register and two logins, with nothing else sent to the account service.
    QCOMPARE(paths, (std::vector<std::string>{"/v1/register", "/v1/login", "/v1/login"}));
    shot(QStringLiteral("signed-in-again"));
}

void WalkTest::reopenedWindowRestoresLibrary()
{
    // Nothing but the radios that were asked: never the PASSIVE ones, never a 10.x station.
    QCOMPARE(record.countFor(kSouth), southRequestsWhenPassive);
    // The relay never got a request, and notOn finds nothing sent to any address outside the three
    // radios.
    QCOMPARE(record.countFor(kRelay), 0);
    QCOMPARE(record.notOn({kNorth, kSouth, kSpare}), QStringList());
    QVERIFY(!manager()->hasWorker(kRelay));

    // The first window is destroyed before the second opens on the same profile.
    window.reset();
    // The radios go quiet, so what the new window shows can only come from the profile.
    fleet->stop();
    openWindow();
    QCOMPARE(rootStack->currentIndex(), 1); // still signed in
    QCOMPARE(library->hosts(), QStringList({kRelay, kNorth, kSouth}));
    QCOMPARE(library->item(kNorth)->getName(), QStringLiteral("North mast"));
    QCOMPARE(library->item(kSouth)->getName(), QStringLiteral("South mast"));
    QCOMPARE(library->item(kRelay)->getName(), kRelayName);
    QVERIFY(library->list(DraggableListType::ACTIVE)->isAncestorOf(library->item(kNorth)));
    QVERIFY(library->list(DraggableListType::PASSIVE)->isAncestorOf(library->item(kSouth)));
    QVERIFY(library->list(DraggableListType::PASSIVE)->isAncestorOf(library->item(kRelay)));
    // Neither PASSIVE radio gets a worker when the window reopens.
    QVERIFY(!manager()->hasWorker(kRelay));
    QVERIFY(!manager()->hasWorker(kSouth));

    SingleConfig *column = openColumnOf(kNorth);
    QVERIFY(column);
    QPushButton *settings = sectionButton(column, QStringLiteral("Settings"));
    if (!settings->isChecked())
        QTest::mouseClick(settings, Qt::LeftButton);
    const QList<ValueConfigComponent *> values = column->findChildren<ValueConfigComponent *>();
    // 7 and 15, set earlier in the walk, come back from the profile with the radios stopped, each
    // with its age label.
    QCOMPARE(valueButton(values.at(0))->text(), QStringLiteral("7"));
    QCOMPARE(valueButton(values.at(1))->text(), QStringLiteral("15"));
    QVERIFY2(ageText(values.at(0)).contains(kAge), qPrintable(ageText(values.at(0))));
    QVERIFY2(ageText(values.at(1)).contains(kAge), qPrintable(ageText(values.at(1))));
    auto *frequency = column->findChild<FrequencyComponent *>();
    QCOMPARE(comboTexts(frequency), QStringList({kBand5800, kChannel157, kWidth40}));
    QVERIFY2(ageText(frequency).contains(kAge), qPrintable(ageText(frequency)));
    QPushButton *base = withText<QPushButton>(column, QStringLiteral("Base Device"));
    QVERIFY(base && base->isChecked());
    shot(QStringLiteral("reopened-window"));
}

namespace {

bool bringLoopbackUp()
{
    // The datagram socket only serves as a handle for the interface ioctls.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    // request is zeroed, so copying at most IFNAMSIZ − 1 bytes keeps the name terminated.
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The current flags are read first so that setting UP and RUNNING keeps the rest; both ioctls
    // must succeed.
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP | IFF_RUNNING;
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}

// Returns only when this process may go on: as root, or inside the namespace, or to skip.
void ensurePort443(char **argv)
{
    // Set only in the re-run child, whose new network namespace starts with loopback down; it must
    // come up before the radios bind 127.0.88.x.
    if (qEnvironmentVariableIsSet("QM_WALK_IN_NAMESPACE")) {
        if (!bringLoopbackUp())
            skipReason = QStringLiteral("could not bring up the loopback interface in the private network namespace");
        return;
    }
    // As root, port 443 can be bound directly.
    if (::geteuid() == 0)
        return;
    // A trial unshare running true tells whether unprivileged user and network namespaces are
    // allowed here.
    if (std::system("unshare --user --map-root-user --net true >/dev/null 2>&1") != 0) {
        skipReason = QStringLiteral("the simulated radios need port 443: run as root, or allow unprivileged user "
                                    "namespaces so the test can run in its own network namespace");
        return;
    }
    char self[PATH_MAX] = {};
    // readlink does not add a terminator; the zeroed buffer and the size − 1 limit keep one in
    // place.
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
        skipReason = QStringLiteral("cannot find this program to run it again in a network namespace");
        return;
    }
    ::setenv("QM_WALK_IN_NAMESPACE", "1", 1);
    // The child is this same binary with the same arguments after argv[0], run by unshare as
    // mapped root in a new network namespace, with QM_WALK_IN_NAMESPACE set so it takes the first
    // branch.
    std::vector<char *> args = {const_cast<char *>("unshare"), const_cast<char *>("--user"),
                                const_cast<char *>("--map-root-user"), const_cast<char *>("--net"), self};
    for (char **arg = argv + 1; *arg; ++arg)
        args.push_back(*arg);
    args.push_back(nullptr);
    ::execvp("unshare", args.data());
    ::unsetenv("QM_WALK_IN_NAMESPACE");
    // execvp returns only on failure; the variable is then unset again and the walk skips with
    // this reason.
    skipReason = QStringLiteral("could not start unshare: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

int main(int argc, char **argv)
{
    // Runs first, since it may replace this process before anything is set up.
    ensurePort443(argv);
    // The walk's own steps and any warnings say enough; the traces would bury them.
    QLoggingCategory::setFilterRules(QStringLiteral("*.trace=false"));
    return qmtest::runInTemporaryProfile<QApplication, WalkTest>(argc, argv);
}

#include "tst_walk.moc"
