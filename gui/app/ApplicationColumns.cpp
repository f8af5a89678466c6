// The three column openers of the main window. Each first takes a device column off the
// top of the stack (the library below it always stays), so at most one is open.
#include "Application.h"

#include <AddDevice.h>
#include <DraggableListItem.h>
#include <JobRunner.h>
#include <RolloutDriver.h>
#include <Library.h>
#include <LogCategories.h>
#include <Manager.h>
#include <MultiConfig.h>
#include <Service.h>
#include <SingleConfig.h>
#include <UserPrompts.h>

#include "UserPrompts.h"

#include <QHBoxLayout>

namespace VelkorGUI {

namespace {

// The device column above the library, if one is open.
QWidget *deviceColumnOnTop(const std::deque<QWidget *> &columns)
{
    return columns.size() > 1 ? columns.back() : nullptr;
}

} // namespace

void Application::openAddDeviceColumn(const QString &hostPrePop, const QString &usernamePrePop,
                                      const QString &passwordPrePop)
{
    qCDebug(lcUiTrc) << "";
    if (QWidget *top = deviceColumnOnTop(columns)) {
        const bool wasAddDevice = qobject_cast<AddDevice *>(top) != nullptr;
        popColumn();
        // The library's add button toggles the form.
        if (wasAddDevice) {
            repositionToastManager();
            return;
        }
    }
    library->setAllCheckStatus(false, QString());

    auto *column = new AddDevice(hostPrePop, usernamePrePop, passwordPrePop);
    connect(column, &AddDevice::addRadio, service, &Service::addRadio);
    connect(column, &AddDevice::closePanel, library, &Library::unselectAll);
    pushColumn(column);
}

void Application::openSingleDeviceColumn(const QString &host)
{
    qCDebug(lcUiTrc) << host;
    if (QWidget *top = deviceColumnOnTop(columns)) {
        const auto *single = qobject_cast<SingleConfig *>(top);
        const bool sameRadio = single != nullptr && single->host() == host;
        popColumn();
        // Choosing the open radio again closes its column.
        if (sameRadio) {
            library->setAllCheckStatus(false, QString());
            repositionToastManager();
            return;
        }
    }

    Manager *manager = service->radioManager();
    const RadioInfoResult radio = manager->getRadioInfo(host);
    if (!radio) {
        qCWarning(lcUi).noquote().nospace() << "Host " << host << " doesnt exist.";
        repositionToastManager();
        return;
    }
    if ((*radio)->passwordLocked()) {
        // Its stored password could not be opened: the user enters it, or sees the column without a log-in.
        const QString entered = prompts->password(
            this, tr("Password for %1").arg((*radio)->name.value_or(host)),
            tr("The stored password of %1 could not be opened (%2).\nEnter the radio's password to connect:")
                .arg(host, (*radio)->passwordProblem));
        if (!entered.isEmpty())
            service->enterPassword(host, entered);
    }
    // Looked up when a card is built, so a radio renamed since then shows its new name.
    auto resolver = [manager](const QString &stationHost) -> std::optional<QString> {
        const RadioInfoResult station = manager->getRadioInfo(stationHost);
        return station ? (*station)->name : std::nullopt;
    };
    auto *column = new SingleConfig(*radio, resolver, lastStackState);

    connect(column, &SingleConfig::closePanel, library, &Library::unselectAll);
    connect(column, &SingleConfig::setMcs, library, &Library::setMcsRequest);
    connect(column, &SingleConfig::getMcs, library, &Library::getMcsRequest);
    connect(column, &SingleConfig::setPower, library, &Library::setPowerRequest);
    connect(column, &SingleConfig::getPower, library, &Library::getPowerRequest);
    connect(column, &SingleConfig::setFrequency, library, &Library::setFrequencyRequest);
    connect(column, &SingleConfig::getFrequency, library, &Library::getFrequencyRequest);
    connect(column, &SingleConfig::fullRadioInfoRefresh, library, &Library::fullRadioInfoRefreshRequest);
    connect(column, &SingleConfig::deleteRadio, library, &Library::deleteSelected);
    connect(column, &SingleConfig::editName, library, &Library::editDeviceName);
    connect(column, &SingleConfig::editIcon, library, &Library::editDeviceIcon);
    connect(column, &SingleConfig::associationClicked, library, &Library::associationClicked);
    connect(column, &SingleConfig::updateStackState, this, [this](StackState state) { lastStackState = state; });
    connect(column, &SingleConfig::setBaseDevice, service, [this, host] { service->setBaseDevice(host); });
    connect(column, &SingleConfig::trustPeerKey, this, [this, host] { confirmPeerKey(host); });
    connect(column, &SingleConfig::alignRequested, this, [this, column] { startAlignment(column); });
    connect(service, &Service::radioInfoUpdated, column, &SingleConfig::updateReceived);
    addHistoryPanel(column);
    addSnapshotSection(column);
    pushColumn(column);
}

void Application::confirmPeerKey(const QString &host)
{
    const RadioInfoResult radio = service->radioManager()->getRadioInfo(host);
    if (!radio || (*radio)->offeredKey.isEmpty())
        return;
    // The key shown here is the one trusted, even if the radio presents yet another by the time the user answers.
    const QString offered = (*radio)->offeredKey;
    const QString trusted = (*radio)->pinnedKey;
    const QString text =
        trusted.isEmpty()
            ? QStringLiteral("Radio %1 presents the key\n%2\n\nTrust this key and connect?").arg(host, offered)
            : QStringLiteral("Radio %1 presents a new key\n%2\n\ninstead of the trusted key\n%3\n\n"
                             "Trust the new key only if the radio's certificate was replaced. Trust it and connect?")
                  .arg(host, offered, trusted);
    if (!prompts->confirm(this, QStringLiteral("Trust radio key"), text, QStringLiteral("Trust and connect")))
        return;
    service->acceptPeerKey(host, offered);
}

void Application::openMultiDeviceColumn(const SupportedFrequenciesVec &supportedFrequencies, bool hasBaseRadio)
{
    qCDebug(lcUiTrc) << supportedFrequencies.size() << hasBaseRadio;
    if (QWidget *top = deviceColumnOnTop(columns)) {
        // A growing selection keeps the open column and whatever the user has typed in it.
        if (auto *multi = qobject_cast<MultiConfig *>(top)) {
            emit multi->updateSupportedFrequencies(supportedFrequencies);
            emit multi->updateHasBaseRadio(hasBaseRadio);
            return;
        }
        popColumn();
    }

    auto *column = new MultiConfig(supportedFrequencies, hasBaseRadio, jobRunner);
    connect(column, &MultiConfig::setMcs, this, [this](const QString &value) {
        jobRunner->start({JobKind::Mcs, value, {}}, selectedHosts());
    });
    connect(column, &MultiConfig::setPower, this, [this](const QString &value) {
        jobRunner->start({JobKind::Power, value, {}}, selectedHosts());
    });
    connect(column, &MultiConfig::setFrequency, this, [this](const Velkor::Frequency &frequency) {
        jobRunner->start({JobKind::Frequency, {}, frequency}, selectedHosts());
    });
    connect(column, &MultiConfig::closePanel, library, &Library::unselectAll);
    pushColumn(column);
}

QStringList Application::selectedHosts() const
{
    QStringList hosts;
    for (const DraggableListItem *row : library->getAllSelected())
        if (!rolloutDriver || !rolloutDriver->busy(row->getHost())) // nothing else starts on a radio in its upgrade
            hosts << row->getHost();
    return hosts;
}

void Application::buildJobs()
{
    jobRunner = new JobRunner(service, this);
    jobRunner->setPrompts([this] { return prompts.get(); });
    connect(jobRunner, &JobRunner::jobFinished, this, [this](int id) {
        if (const BulkJob *job = jobRunner->job(id))
            showToast(job->title() + QStringLiteral("\n") + job->summary(),
                      job->succeeded() ? ToastType::Success : ToastType::Warning);
    });
}

} // namespace VelkorGUI
