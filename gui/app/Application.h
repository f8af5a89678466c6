#pragma once

#include "RadioErrorDigest.h"
#include "StackState.h"
#include "ToastType.h"

#include <RadioTypes.h>
#include <UserData.h>
#include <Velkor/Error.h>

#include <QHash>
#include <QMainWindow>
#include <QPointer>

#include <deque>
#include <memory>
#include <optional>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QProcess;
class QResizeEvent;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace VelkorGUI {

class Alerts;
class SharedAlerts;
struct AlertKey;
struct PostgresTarget;
class History;
class HistoryRecorder;
class SingleConfig;
class AlertsPanel;
class DesktopNotifier;
class FirmwarePanel;
class FleetPanel;
class JobRunner;
class RadioReplacement;
class LibraryTransfer;
class SnapshotActions;
class SnapshotArchive;
class Library;
class RolloutDriver;
class LoginPanel;
class NavColumn;
class Save;
class Service;
class SettingsPanel;
class SharedDatabaseCard;
class LastHourFill;
class Toast;
class ToastManager;
class UserPrompts;

// The user-facing text for a failed operation.
QString errorToUserMessage(const Velkor::Error &error);

// The program's only top-level window: sign-in screen or main view, the column
// stack to the right of the library, and the toast overlay.
class Application : public QMainWindow {
    Q_OBJECT

public:
    explicit Application(QWidget *parent = nullptr);
    ~Application() override;

public slots:
    // Column openers (ApplicationColumns.cpp).
    void openAddDeviceColumn(const QString &hostPrePop, const QString &usernamePrePop, const QString &passwordPrePop);
    void openSingleDeviceColumn(const QString &host);
    void openMultiDeviceColumn(const VelkorGUI::SupportedFrequenciesVec &supportedFrequencies, bool hasBaseRadio);

    void closeCurrentColumn();
    void showToast(const QString &message, VelkorGUI::ToastType type = VelkorGUI::ToastType::Warning);
    void signOut();
    void switchView(int index);
    void handleError(const QString &deviceId, const Velkor::Error &error);
    void onLoginSuccess(const VelkorGUI::UserData &user);

public:
    void repositionToastManager();
    // Replaces the window's own message boxes (the window owns the replacement).
    void setPrompts(std::unique_ptr<UserPrompts> replacement);
    // Shows the radio's trusted and presented keys and, when the user confirms, trusts the presented one.
    void confirmPeerKey(const QString &host);
    void checkForUpdatesInBackground();
    // Reads the alerts, acknowledgements and collectors of a shared database (none: this
    // window's own alerts only) (ApplicationAlerts.cpp).
    void attachSharedAlerts(const std::optional<VelkorGUI::PostgresTarget> &target);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Column stack: the library stays at the bottom; at most one device column above it.
    void pushColumn(QWidget *column);
    void popColumn();
    // The hint beside the library shows while no device column does.
    void updateEmptyState();

    void placeOnScreen();
    void buildMainView();
    void enterMainView(const UserData &user);
    // The first sign-in of a run loads the whole library; a later one only what sign-out
    // did not leave in the backend, so present radios raise no "already exists" errors.
    void loadStoredRadios();
    void onUpdateCheckFinished(QProcess *process, const QString &toolPath);
    // A connection failure repeats every refresh cycle until the radio answers again.
    void reportFailure(const QString &host, const Velkor::Error &error, bool persists);
    void onRadioInfoUpdated(const QString &host, RequestType type, const QVariantResult &update);
    // The alerts page, the rules on the settings page, the badge and the messages (ApplicationAlerts.cpp).
    void buildAlerts(QBoxLayout *settingsLayout);
    void showAlertMessage(const QString &message, bool problems);
    void acknowledgeAlert(const AlertKey &key, const QString &note);
    void openAlertedRadio(const QString &host);
    // The fleet page and where its rows lead on the radios page (ApplicationFleet.cpp).
    void buildFleet();
    void openFleetRadio(const QString &host);
    void configureFleetRadios(const QStringList &hosts);
    // The link history and its panel in the single-device column (ApplicationHistory.cpp).
    void buildHistory();
    void addHistoryPanel(SingleConfig *column);
    // The shared history database: the card, switching the store, the fleet's last hour from it.
    void useSharedDatabase(const QString &url);
    void showSharedDatabaseState(const QString &state);
    SharedDatabaseCard *sharedDatabaseCard = nullptr;
    LastHourFill *lastHourFill = nullptr;
    QString sharedDatabaseUrl; // in use; empty: the embedded history
    quint64 lastHourRequest = 0;
    // A single radio's history and alignment take the free width beside its column when
    // there is room for them, and stand in the column otherwise (ApplicationRadioView.cpp).
    void buildRadioSideArea();
    void placeRadioViews();
    int sideRoom() const;
    void startAlignment(SingleConfig *column);
    bool storedRadiosLoaded = false;

    QStackedWidget *rootStack = nullptr;
    LoginPanel *loginPanel = nullptr;
    Save *save = nullptr;
    QWidget *mainView = nullptr;
    QHBoxLayout *mainLayout = nullptr;
    NavColumn *navColumn = nullptr;
    QStackedWidget *viewStack = nullptr;
    QWidget *radiosPage = nullptr;
    QHBoxLayout *columnsLayout = nullptr;
    QLabel *emptyState = nullptr;
    QScrollArea *radiosScroll = nullptr;
    QWidget *radioSideArea = nullptr;
    QVBoxLayout *radioSideLayout = nullptr;
    Library *library = nullptr;
    std::deque<QWidget *> columns;
    StackState lastStackState = StackState::COLLAPSED;
    SettingsPanel *settingsPanel = nullptr;
    Service *service = nullptr;
    ToastManager *toastManager = nullptr;
    RadioErrorDigest errorDigest;
    QHash<int, QPointer<Toast>> digestToasts; // by the digest's group
    std::unique_ptr<UserPrompts> prompts;
    Alerts *alerts = nullptr;
    AlertsPanel *alertsPanel = nullptr;
    DesktopNotifier *desktopNotifier = nullptr;
    SharedAlerts *sharedAlerts = nullptr;
    // On the shared database card: the collectors' heartbeats, while attached.
    QLabel *collectorStates = nullptr;
    // Who acknowledges an alert.
    UserData signedIn;
    FleetPanel *fleetPanel = nullptr;
    // Changes of several radios at once; one toast per job (ApplicationColumns.cpp).
    JobRunner *jobRunner = nullptr;
    void buildJobs();
    QStringList selectedHosts() const;
    History *history = nullptr;
    HistoryRecorder *historyRecorder = nullptr;
    // Settings snapshots, undo, restore and replacing a radio (ApplicationSnapshots.cpp).
    void buildSnapshots();
    void addSnapshotSection(SingleConfig *column);
    void replaceRadio(const QString &host);
    SnapshotArchive *snapshotArchive = nullptr;
    SnapshotActions *snapshotActions = nullptr;
    RadioReplacement *radioReplacement = nullptr;
    LibraryTransfer *libraryTransfer = nullptr;
    // Firmware rollouts and their page (ApplicationFirmware.cpp).
    void buildFirmware();
    // A rollout kept from the last run resumes when the user says so.
    void offerRolloutResume();
    RolloutDriver *rolloutDriver = nullptr;
    FirmwarePanel *firmwarePanel = nullptr;
    int lastRolloutPause = 0;
};

} // namespace VelkorGUI
