// The firmware page: rollouts over the library's radios, and their resumption at the next start.
#include "Application.h"

#include "NavColumn.h"

#include <FirmwarePanel.h>
#include <FleetPanel.h>
#include <Manager.h>
#include <RolloutDriver.h>
#include <Service.h>
#include <UserPrompts.h>

#include <QFileDialog>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

namespace VelkorGUI {

namespace {

constexpr int kFirmwareView = 4;

// The rollout state file in the app's local data folder is handed to RolloutDriver.
// offerRolloutResume reads it back and removes it.
QString rolloutStateFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
           QStringLiteral("/firmware-rollout.json");
}

// This carries the background read to the GUI thread. An empty saved means there is nothing to
// resume. The image starts as an error, so an image that was never read fails the check in
// offerRolloutResume.
struct ResumeOffer {
    std::optional<SavedRollout> saved;
    std::expected<FirmwareImage, QString> image = std::unexpected(QString());
};

} // namespace

// Needs service and viewStack to exist. fleetPanel may still be null, because the fleet selection
// checks it each time it is called.
void Application::buildFirmware()
{
    Manager *manager = service->radioManager();
    // A radio not in the library (yet: the library loads after the rollout may resume) is
    // out of reach for now, and tried again.
    rolloutDriver = new RolloutDriver(
        [manager](const QString &host) -> std::optional<RadioAccess> {
            const auto info = manager->getRadioInfo(host);
            if (!info)
                return std::nullopt;
            // The driver gets the library's stored credentials and pinned key; nullopt means out
            // of reach for now.
            return RadioAccess{host, (*info)->username, (*info)->password, (*info)->pinnedKey};
        },
        rolloutStateFile(), this);
    connect(rolloutDriver, &RolloutDriver::radioUpgraded, service, [this](const QString &host) {
        // The upgraded radio's firmware info is read again.
        service->getFirmwareInfo(host);
    });
    connect(rolloutDriver, &RolloutDriver::rolloutFinished, this, [this] {
        const RolloutPlan *plan = rolloutDriver->plan();
        // The run is clean when no row's stage is a failure. With zero rows, none_of is true, so
        // the toast is Success.
        const bool clean = std::none_of(plan->rows().begin(), plan->rows().end(),
                                        [](const RolloutRow &row) { return isFailure(row.stage); });
        showToast(tr("Firmware rollout finished\n%1").arg(plan->summary()),
                  clean ? ToastType::Success : ToastType::Warning);
    });
    connect(rolloutDriver, &RolloutDriver::stateChanged, this, [this] {
        const RolloutPlan *plan = rolloutDriver->plan();
        const RolloutPlan::Pause pause = plan ? plan->pause() : RolloutPlan::Pause::None;
        // A toast appears only when the pause changes to something other than None or ByUser. For
        // example, two stateChanged signals that both report AfterCanary give one Info toast.
        // Other pauses give Warning toasts.
        if (static_cast<int>(pause) != lastRolloutPause && pause != RolloutPlan::Pause::None &&
            pause != RolloutPlan::Pause::ByUser)
            showToast(plan->pauseText(), pause == RolloutPlan::Pause::AfterCanary ? ToastType::Info : ToastType::Warning);
        // This is stored on every signal, None included, so a pause that returns after clearing
        // shows its toast again.
        lastRolloutPause = static_cast<int>(pause);
    });

    FirmwarePanelSources sources;
    sources.fleetSelection = [this] { return fleetPanel ? fleetPanel->selectedHosts() : QStringList(); };
    sources.librarySelection = [this] { return selectedHosts(); };
    // Hosts missing from the manager are skipped, so the list can be shorter than hosts.
    sources.radios = [this, manager](const QStringList &hosts) {
        std::vector<RolloutRadio> radios;
        for (const QString &host : hosts)
            if (const auto info = manager->getRadioInfo(host))
                radios.push_back(RolloutRadio::from(**info, manager->hasWorker(host)));
        return radios;
    };
    sources.chooseImageFile = [this] {
        return QFileDialog::getOpenFileName(this, tr("Choose a firmware image"), QString(),
                                            tr("Firmware images (*.bin *.img *.itb);;All files (*)"));
    };

    auto *page = new QWidget(viewStack);
    page->setObjectName(QStringLiteral("main-app"));
    auto *layout = new QHBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    firmwarePanel = new FirmwarePanel(rolloutDriver, std::move(sources), page);
    layout->addWidget(firmwarePanel);
    viewStack->insertWidget(kFirmwareView, page);
}

void Application::offerRolloutResume()
{
    // A running rollout is never offered for resumption.
    if (rolloutDriver->running())
        return;
    // The saved state and the image are read and summed off the GUI thread.
    auto *watcher = new QFutureWatcher<ResumeOffer>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        // Each watcher is used once and deleted after its result is taken.
        watcher->deleteLater();
        ResumeOffer offer = watcher->result();
        // The driver may have started while the file was being read, so running is checked again
        // here.
        if (!offer.saved || rolloutDriver->running())
            return;
        const RolloutPlan &plan = offer.saved->plan;
        const QString what = tr("A firmware rollout of %1 (version %2) was under way when Quillmast closed: %3.")
                                 .arg(escapedText(plan.imageName()), escapedText(plan.expectedVersion()), plan.summary());
        // An unreadable image, or one whose md5 differs from the plan's, ends the offer. The state
        // file is deleted so the next start does not ask again.
        if (!offer.image || offer.image->md5 != plan.imageMd5()) {
            prompts->warning(this, tr("Firmware rollout"),
                             what + tr("\n\nIt cannot resume: the image %1 is gone or changed. The rollout is "
                                       "forgotten; check the radios it had reached on the fleet page.")
                                        .arg(offer.saved->imagePath));
            QFile::remove(rolloutDriver->stateFile());
            return;
        }
        if (!prompts->confirm(this, tr("Resume firmware rollout"),
                              what + tr("\n\nResume it? Radios that were in their upgrade are checked first."),
                              tr("Resume"))) {
            QFile::remove(rolloutDriver->stateFile());
            qCInfo(lcFirmware).noquote() << QStringLiteral("Saved firmware rollout not resumed and forgotten");
            return;
        }
        // The plan and image are moved out of the offer into the driver.
        rolloutDriver->start(std::move(offer.saved->plan), std::move(*offer.image));
    });
    // The path is captured by value, so the worker thread touches no member of the window.
    watcher->setFuture(QtConcurrent::run([path = rolloutDriver->stateFile()] {
        ResumeOffer offer;
        offer.saved = loadSavedRollout(path);
        // The image is loaded only when a saved rollout exists; otherwise it stays an error.
        if (offer.saved)
            offer.image = FirmwareImage::load(offer.saved->imagePath);
        return offer;
    }));
}

} // namespace VelkorGUI
