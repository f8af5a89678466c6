#include "Application.h"

#include <SnapshotActions.h>
#include <SnapshotTaker.h>

#include "JobRunner.h"
#include "RolloutDriver.h"
#include "History.h"
#include "HistoryRecorder.h"
#include "Library.h"
#include "LogCategories.h"
#include "LoginPanel.h"
#include "MaintenanceTool.h"
#include "Manager.h"
#include "NavColumn.h"
#include "PeerTrust.h"
#include "Save.h"
#include "Service.h"
#include "SettingsPanel.h"
#include "SharedDatabaseCard.h"
#include "SingleConfig.h"
#include "Toast.h"
#include "UserPrompts.h"
#include "WindowGeometry.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QProcess>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace VelkorGUI {

namespace {

constexpr int kToastMarginPx = 20;
constexpr int kToastDurationMs = 5000;
constexpr int kUpdateToastDurationMs = 10000;

int sevenEighths(int length)
{
    return static_cast<int>(std::lround(static_cast<double>(std::lround(length * 3.5)) * 0.25));
}

} // namespace

QRect initialWindowGeometry(const QSize &available, const QSize &screen)
{
    const QSize size(sevenEighths(available.width()), sevenEighths(available.height()));
    return QRect(QPoint((screen.width() - size.width()) / 2, (screen.height() - size.height()) / 2), size);
}

Application::Application(QWidget *parent) : QMainWindow(parent), prompts(std::make_unique<DialogPrompts>())
{
    qCDebug(lcUiTrc) << "Constructor";
    placeOnScreen();
    QApplication::setFont(QFont(QStringLiteral("Inter")));
    setWindowTitle(QStringLiteral("Quillmast"));

    rootStack = new QStackedWidget(this);
    setCentralWidget(rootStack);
    save = new Save(QStringLiteral("/Quilm.ini"), this);

    loginPanel = new LoginPanel(rootStack);
    rootStack->addWidget(loginPanel);

    mainView = new QWidget(rootStack);
    mainLayout = new QHBoxLayout(mainView);
    mainLayout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    rootStack->addWidget(mainView);

    toastManager = new ToastManager(rootStack);
    connect(toastManager, &ToastManager::geometryChanged, this, &Application::repositionToastManager);
    toastManager->raise();

    service = new Service(this);
    connect(service, &Service::radioInfoUpdated, this, &Application::onRadioInfoUpdated);
    connect(service, &Service::radioAdded, this, [this](const QString &host, const RadioInfoResult &result) {
        if (!result)
            handleError(host, result.error());
    });
    connect(service, &Service::radioRemoved, this, [this](const QString &host, const VoidResult &result) {
        if (!result)
            handleError(host, result.error());
        else
            errorDigest.recovered(host);
    });

    buildMainView();
    // After the window's own update handler, so a job's failures are still claimed by it there.
    buildJobs();
    buildHistory();
    buildSnapshots();
    settingsPanel->setAskBeforeTrust(service->askBeforeTrust());
    settingsPanel->setPasswordNote(service->passwordStorage().text);
    connect(service, &Service::passwordStorageChanged, settingsPanel,
            [this](const PasswordStorage &storage) { settingsPanel->setPasswordNote(storage.text); });
    connect(settingsPanel, &SettingsPanel::askBeforeTrustChanged, service, &Service::setAskBeforeTrust);

    if (const std::optional<UserData> user = save->loadUser())
        enterMainView(*user);
    else
        rootStack->setCurrentIndex(0);

    repositionToastManager();
}

Application::~Application()
{
    // The recorder hands its last samples to the history, which writes them before it stops.
    delete historyRecorder;
    delete history;
}

void Application::setPrompts(std::unique_ptr<UserPrompts> replacement)
{
    if (replacement)
        prompts = std::move(replacement);
}

void Application::placeOnScreen()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect geometry = initialWindowGeometry(screen->availableSize(), screen->geometry().size());
    resize(geometry.size());
    move(geometry.topLeft());
}

void Application::buildMainView()
{
    navColumn = new NavColumn(mainView);
    viewStack = new QStackedWidget(mainView);
    viewStack->setFrameShape(QFrame::NoFrame);
    mainLayout->addWidget(navColumn);
    mainLayout->addWidget(viewStack, 1);

    // A tall device column on a small screen scrolls instead of stretching the window
    // beyond the screen.
    radiosScroll = new QScrollArea(viewStack);
    radiosScroll->setFrameShape(QFrame::NoFrame);
    radiosScroll->setWidgetResizable(true);
    radiosScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    radiosScroll->setFocusPolicy(Qt::NoFocus); // a page, not a stop on the way to the radios
    radiosPage = new QWidget(radiosScroll);
    radiosPage->setObjectName(QStringLiteral("main-app"));
    columnsLayout = new QHBoxLayout(radiosPage);
    columnsLayout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    radiosScroll->setWidget(radiosPage);
    viewStack->addWidget(radiosScroll);

    library = new Library(service, radiosPage);
    connect(library, &Library::openAddDeviceColumn, this, &Application::openAddDeviceColumn);
    connect(library, &Library::openSingleDeviceColumn, this, &Application::openSingleDeviceColumn);
    connect(library, &Library::openMultiDeviceColumn, this, &Application::openMultiDeviceColumn);
    connect(library, &Library::closeCurrentColumn, this, &Application::closeCurrentColumn);
    connect(library, &Library::deleteRadioRequest, service, &Service::removeRadio);
    connect(library, &Library::editNameRequest, service, &Service::setName);
    connect(library, &Library::editIconRequest, service, &Service::setIcon);
    columnsLayout->addWidget(library, 0, Qt::AlignTop);
    columns.push_back(library);

    emptyState = new QLabel(radiosPage);
    emptyState->setObjectName(QStringLiteral("empty-state"));
    emptyState->setWordWrap(true);
    emptyState->setTextFormat(Qt::PlainText);
    emptyState->setMaximumWidth(420);
    emptyState->setText(
        tr("Select a radio in the library to see and change its settings; select several to set them together.\n\n"
           "Add a radio with the + button below the lists.\n\n"
           "ACTIVE radios are connected and refreshed every 15 seconds. PASSIVE radios stay in the library but "
           "are not contacted. Drag a radio between the lists, or use its context menu (Menu key), to move it."));
    columnsLayout->addWidget(emptyState, 0, Qt::AlignTop);
    buildRadioSideArea();

    // Cards in two columns, so that they fit a 1024-pixel window; a short one scrolls.
    auto *settingsScroll = new QScrollArea(viewStack);
    settingsScroll->setFrameShape(QFrame::NoFrame);
    settingsScroll->setWidgetResizable(true);
    settingsScroll->setFocusPolicy(Qt::NoFocus);
    auto *settingsPage = new QWidget(settingsScroll);
    settingsPage->setObjectName(QStringLiteral("main-app"));
    auto *settingsLayout = new QHBoxLayout(settingsPage);
    settingsLayout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    settingsPanel = new SettingsPanel(settingsPage);
    settingsLayout->addWidget(settingsPanel, 0, Qt::AlignTop); // each card its own height, side by side
    auto *secondColumn = new QVBoxLayout;
    secondColumn->setAlignment(Qt::AlignTop);
    settingsLayout->addLayout(secondColumn);
    settingsScroll->setWidget(settingsPage);
    viewStack->addWidget(settingsScroll);
    buildAlerts(secondColumn);
    sharedDatabaseCard = new SharedDatabaseCard(settingsPage);
    secondColumn->addWidget(sharedDatabaseCard);
    buildFleet();
    buildFirmware();

    connect(settingsPanel, &SettingsPanel::signOutRequested, this, &Application::signOut);
    connect(navColumn, &NavColumn::viewChanged, this, &Application::switchView);
    connect(loginPanel, &LoginPanel::loginSuccess, this, &Application::onLoginSuccess);
    connect(loginPanel, &LoginPanel::toastRequested, this, &Application::showToast);
}

void Application::enterMainView(const UserData &user)
{
    signedIn = user;
    settingsPanel->setUser(user);
    rootStack->setCurrentIndex(1);
    loadStoredRadios();
    service->startAutoRefresh();
    checkForUpdatesInBackground();
    offerRolloutResume();
}

void Application::loadStoredRadios()
{
    if (!storedRadiosLoaded) {
        storedRadiosLoaded = true;
        service->loadSavedRadios();
        return;
    }
    for (RadioInfo *loaded : service->radioSave()->loadRadios()) {
        std::unique_ptr<RadioInfo> radio(loaded);
        if (service->radioManager()->getRadioInfo(radio->host))
            continue;
        service->addRadio(radio.release());
    }
}

void Application::pushColumn(QWidget *column)
{
    // Ahead of the side area, which stays last.
    columnsLayout->insertWidget(columnsLayout->indexOf(radioSideArea), column, 0, Qt::AlignTop);
    // Shown now, not on the next turn, so what is placed beside it sees where it stands.
    column->show();
    columns.push_back(column);
    // The column joins the focus chain where its parent is, ahead of the library; the tab order
    // follows the screen, so its stops go after the library's last one.
    QWidget *previous = library->deleteDeviceButton();
    for (QWidget *stop : column->findChildren<QWidget *>()) {
        // Combo boxes' popups are windows of their own, outside the window's focus chain.
        if (!(stop->focusPolicy() & Qt::TabFocus) || stop->window() != column->window())
            continue;
        QWidget::setTabOrder(previous, stop);
        previous = stop;
    }
    updateEmptyState();
    placeRadioViews();
    repositionToastManager();
}

void Application::updateEmptyState()
{
    emptyState->setVisible(columns.size() <= 1);
}

void Application::popColumn()
{
    // The library at the bottom stays for the life of the window.
    if (columns.size() <= 1)
        return;
    QWidget *top = columns.back();
    columns.pop_back();
    // Its panels beside it go back into it, and so leave with it.
    if (auto *single = qobject_cast<SingleConfig *>(top))
        single->setSideLayout(nullptr);
    columnsLayout->removeWidget(top);
    // Out of the layout it would stay painted where it was until the deferred delete.
    top->hide();
    top->deleteLater();
    updateEmptyState();
    placeRadioViews();
}

void Application::closeCurrentColumn()
{
    qCDebug(lcUiTrc) << "Close current column";
    if (columns.size() <= 1)
        return;
    popColumn();
    library->unselectAll();
    repositionToastManager();
}

void Application::showToast(const QString &message, ToastType type)
{
    toastManager->showToast(message, type, kToastDurationMs, QString(), {});
    repositionToastManager();
}

void Application::signOut()
{
    qCDebug(lcUiTrc) << "Sign out";
    service->stopAutoRefresh();
    save->clearUser();
    loginPanel->reset();
    rootStack->setCurrentIndex(0);
}

void Application::switchView(int index)
{
    viewStack->setCurrentIndex(index);
    repositionToastManager();
}

void Application::handleError(const QString &deviceId, const Velkor::Error &error)
{
    reportFailure(deviceId, error, false);
}

void Application::onRadioInfoUpdated(const QString &host, RequestType type, const QVariantResult &update)
{
    const bool connection = type == RequestType::ESTABLISH_CONNECTION || type == RequestType::CONNECTION;
    // A job tells its failures in one toast of its own.
    if (!update && jobRunner && jobRunner->awaits(host, type))
        return;
    // So do the fresh reads of a snapshot (the one before a job, too): what a radio did not
    // answer is marked in the snapshot, and the job's card tells the rest.
    if (!update && snapshotActions && snapshotActions->taker()->awaits(host, type))
        return;
    // A radio in its firmware upgrade is away on purpose; the rollout tells how it went.
    if (!update && rolloutDriver && rolloutDriver->busy(host))
        return;
    if (!update)
        reportFailure(host, update.error(), connection);
    else if (connection)
        errorDigest.recovered(host);
}

namespace {

// What several radios did, for a card that speaks of all of them.
QString groupHeadline(const Velkor::Error &error)
{
    switch (error.kind) {
    case Velkor::ErrorKind::Network:
        return QStringLiteral("could not be reached");
    case Velkor::ErrorKind::Timeout:
        return QStringLiteral("did not respond in time");
    case Velkor::ErrorKind::Authentication:
        return QStringLiteral("refused the sign-in");
    default:
        return QStringLiteral("reported a failure");
    }
}

} // namespace

void Application::reportFailure(const QString &host, const Velkor::Error &error, bool persists)
{
    qCWarning(lcUi).noquote() << errorMessage(error);
    QString name;
    if (const auto radio = service->radioManager()->getRadioInfo(host); radio && (*radio)->name)
        name = *(*radio)->name;
    const auto notice = errorDigest.failed({host, name, errorToUserMessage(error), groupHeadline(error), persists});
    if (!notice)
        return;

    digestToasts.removeIf([](const auto &entry) { return entry.value().isNull(); });
    if (Toast *shown = digestToasts.value(notice->group))
        toastManager->updateToast(shown, notice->text, kToastDurationMs);
    else
        digestToasts.insert(notice->group,
                            toastManager->showToast(notice->text, ToastType::Error, kToastDurationMs, QString(), {}));
    repositionToastManager();
}

void Application::onLoginSuccess(const UserData &user)
{
    save->saveUser(user);
    enterMainView(user);
    repositionToastManager();
}

void Application::repositionToastManager()
{
    // With one radio open, its chart's newest values are at the right: the toasts stand at
    // the left of its views instead (over the side area's older part, or left of the column).
    int left = rootStack->width() - toastManager->width() - kToastMarginPx;
    if (radioSideArea && viewStack->currentIndex() == 0 && columns.size() > 1 &&
        qobject_cast<SingleConfig *>(columns.back())) {
        columnsLayout->activate();
        // The cards' own left edge goes there, wherever they stand in the overlay: at the side
        // area's left edge, or, with the views in the column, just left of the column.
        static_cast<QWidget *>(toastManager)->layout()->activate();
        const QList<Toast *> cards = toastManager->toasts();
        const int cardsLeft = cards.isEmpty() ? 0 : cards.first()->x();
        const int cardWidth = cards.isEmpty() ? 0 : cards.first()->width();
        const int anchor = radioSideArea->isVisible()
                               ? radioSideArea->mapTo(rootStack, QPoint(0, 0)).x()
                               : columns.back()->mapTo(rootStack, QPoint(0, 0)).x() - cardWidth - 4;
        left = std::max(0, anchor) - cardsLeft;
    }
    toastManager->move(left, rootStack->height() - toastManager->height() - kToastMarginPx);
    toastManager->raise();
}

void Application::checkForUpdatesInBackground()
{
    const std::optional<QString> tool = MaintenanceTool::locate(true);
    if (!tool)
        return;
    auto *process = new QProcess(this);
    const QString toolPath = *tool;
    connect(process, &QProcess::finished, this,
            [this, process, toolPath](int, QProcess::ExitStatus) { onUpdateCheckFinished(process, toolPath); });
    // A tool that cannot be started never finishes; let go of its process object.
    connect(process, &QProcess::errorOccurred, this, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            qCWarning(lcUi) << "Could not start the maintenance tool:" << process->errorString();
            process->deleteLater();
        }
    });
    process->start(toolPath, {QStringLiteral("--checkupdates")}, QIODevice::ReadWrite);
}

void Application::onUpdateCheckFinished(QProcess *process, const QString &toolPath)
{
    const QString output = QString::fromUtf8(process->readAllStandardOutput());
    process->deleteLater();
    if (!MaintenanceTool::reportsUpdate(output))
        return;
    toastManager->showToast(QStringLiteral("An update is available."), ToastType::Info, kUpdateToastDurationMs,
                            QStringLiteral("Install now"), [toolPath] {
                                if (!MaintenanceTool::startUpdater(toolPath))
                                    qCWarning(lcUi) << "Could not start the maintenance tool" << toolPath;
                            });
    repositionToastManager();
}

void Application::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    placeRadioViews();
    repositionToastManager();
}

QString errorToUserMessage(const Velkor::Error &error)
{
    using Velkor::ErrorKind;
    // JSON-RPC access denied, as ubus daemons answer for an expired or too weak session.
    constexpr int kAccessDenied = -32002;
    switch (error.kind) {
    case ErrorKind::Network:
        // Names the keys the user has to compare.
        if (isPeerKeyRefusal(error))
            return QString::fromStdString(error.message);
        return QStringLiteral("Could not reach the device. Check the connection.");
    case ErrorKind::Authentication:
        return QStringLiteral("Authentication failed. Try re-adding the device.");
    case ErrorKind::Invalid:
        return errorMessage(error);
    case ErrorKind::Ubus:
        switch (error.code) {
        case 4:
            return QStringLiteral("The requested resource was not found on the device.");
        case 6:
        case kAccessDenied:
            return QStringLiteral("Permission denied. Check your credentials.");
        case 7:
            return QStringLiteral("The device timed out processing the request.");
        default:
            return QStringLiteral("The device rejected the request.");
        }
    case ErrorKind::Timeout:
        return QStringLiteral("The device did not repond in time.");
    case ErrorKind::Parse:
        if (error.code == kAccessDenied)
            return QStringLiteral("Permission denied. Check your credentials.");
        break;
    case ErrorKind::Internal:
        break;
    }
    return QStringLiteral("An unexpected error occurred.");
}

} // namespace VelkorGUI
