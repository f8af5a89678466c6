#pragma once

#include "StackState.h"
#include "ToastType.h"

#include <RadioTypes.h>
#include <UserData.h>
#include <Velkor/Error.h>

#include <QMainWindow>

#include <deque>

class QHBoxLayout;
class QProcess;
class QResizeEvent;
class QStackedWidget;

namespace VelkorGUI {

class Alerts;
class AlertsPanel;
class DesktopNotifier;
class Library;
class LoginPanel;
class NavColumn;
class Save;
class Service;
class SettingsPanel;
class ToastManager;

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
    void checkForUpdatesInBackground();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Column stack: the library stays at the bottom; at most one device column above it.
    void pushColumn(QWidget *column);
    void popColumn();

    void placeOnScreen();
    void buildMainView();
    void enterMainView(const UserData &user);
    // The first sign-in of a run loads the whole library; a later one only what sign-out
    // did not leave in the backend, so present radios raise no "already exists" errors.
    void loadStoredRadios();
    void onUpdateCheckFinished(QProcess *process, const QString &toolPath);
    // The alerts page, the rules on the settings page, the badge and the messages (ApplicationAlerts.cpp).
    void buildAlerts(QHBoxLayout *settingsLayout);
    void showAlertMessage(const QString &message, bool problems);
    void openAlertedRadio(const QString &host);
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
    Library *library = nullptr;
    std::deque<QWidget *> columns;
    StackState lastStackState = StackState::COLLAPSED;
    SettingsPanel *settingsPanel = nullptr;
    Service *service = nullptr;
    ToastManager *toastManager = nullptr;
    Alerts *alerts = nullptr;
    AlertsPanel *alertsPanel = nullptr;
    DesktopNotifier *desktopNotifier = nullptr;
};

} // namespace VelkorGUI
