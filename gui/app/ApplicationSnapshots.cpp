// Settings snapshots in the window: one before every job, by hand from a radio's menu, the
// list and restore in a radio's column, undo on a finished job, and replacing a radio.
#include "Application.h"

#include <History.h>
#include <LibraryTransfer.h>
#include <LibraryTransferCard.h>
#include <Library.h>
#include <Manager.h>
#include <RadioReplacement.h>
#include <Service.h>
#include <SettingsPanel.h>
#include <SettingsPlan.h>
#include <SingleConfig.h>
#include <SnapshotActions.h>
#include <SnapshotArchive.h>
#include <SnapshotSection.h>
#include <UserPrompts.h>

#include <QBoxLayout>

namespace VelkorGUI {

namespace {

// An address with a port, with room to spare; the library checks the address itself.
constexpr int kLongestHostText = 255;

} // namespace

// Builds the snapshot archive on its default SQLite path and the objects that use it.
// RadioReplacement is handed history and jobRunner as they are at this call. Prompts are handed
// over as getters that are called at each use, so they always see the current prompts object.
void Application::buildSnapshots()
{
    snapshotArchive = new SnapshotArchive(SnapshotArchive::sqliteAt(SnapshotArchive::defaultPath()), this);
    snapshotActions = new SnapshotActions(service, jobRunner, snapshotArchive, this);
    snapshotActions->setPrompts([this] { return prompts.get(); });
    radioReplacement = new RadioReplacement(service, snapshotActions, history, this);
    libraryTransfer = new LibraryTransfer(service, snapshotArchive, this);
    libraryTransfer->setPrompts([this] { return prompts.get(); });
    // A card of its own beside the others on the settings page.
    if (auto *cards = settingsPanel->parentWidget() ? qobject_cast<QBoxLayout *>(settingsPanel->parentWidget()->layout()) : nullptr)
        cards->addWidget(new LibraryTransferCard(libraryTransfer, [this] { return prompts.get(); }), 0, Qt::AlignTop);

    connect(library, &Library::snapshotRequested, this, [this](const QStringList &hosts) {
        // count is the number of hosts asked for, and it picks the wording; the many-radio text
        // reports stored.size(), the snapshots actually stored.
        snapshotActions->takeByHand(hosts, [this, count = hosts.size()](const auto &stored, const QString &error) {
            // A non-empty error turns the whole request into one error toast, whatever was stored.
            if (!error.isEmpty())
                showToast(QStringLiteral("Snapshot not stored: ") + error, ToastType::Error);
            else
                showToast(count == 1 ? QStringLiteral("Snapshot taken")
                                     : QStringLiteral("Snapshots of %1 radios taken").arg(stored.size()),
                          ToastType::Success);
        });
    });
    connect(library, &Library::replaceRequested, this, &Application::replaceRadio);
    connect(radioReplacement, &RadioReplacement::progress, this,
            [this](const QString &text) { showToast(text, ToastType::Info); });
    // The first argument, the replaced host, is not used; only the new host appears in the
    // message.
    connect(radioReplacement, &RadioReplacement::finished, this,
            [this](const QString &, const QString &to, const QString &error, const ApplyPlan &plan) {
                // A failed replacement shows its error as a warning and builds no summary.
                if (!error.isEmpty()) {
                    showToast(error, ToastType::Warning);
                    return;
                }
                // Each skipped radio adds its reason to the summary.
                QStringList skipped;
                for (const HeldRadio &held : plan.skipped)
                    skipped << held.why;
                // With three settings sent and one radio skipped "offline", the toast reads "<to>
                // replaced the radio: 3 setting(s) sent; skipped: offline"; with nothing skipped,
                // the tail is empty.
                showToast(QStringLiteral("%1 replaced the radio: %2 setting(s) sent%3")
                              .arg(to)
                              .arg(plan.send.size())
                              .arg(skipped.isEmpty() ? QString() : QStringLiteral("; skipped: ") + skipped.join(QStringLiteral(", "))),
                          ToastType::Success);
            });
}

void Application::addSnapshotSection(SingleConfig *column)
{
    // The candidate list is computed again each time the section calls the lambda with a source
    // snapshot.
    auto *section = new SnapshotSection(snapshotActions, column->host());
    // Radios of the same band family, the source itself left out.
    section->setCandidates([this, host = column->host()](const SettingsSnapshot &source) {
        QStringList out;
        Manager *manager = service->radioManager();
        for (const QString &other : manager->hosts()) {
            const auto info = manager->getRadioInfo(other);
            // Leaves out the source's own host, hosts the manager has no info for, and radios that
            // report no frequency.
            if (other == host || !info || !(*info)->frequency)
                continue;
            // Matches the band family of the radio's reported band against the band family of the
            // snapshot's model.
            if (bandFamily(QString::fromStdString((*info)->frequency->value.band)) == bandFamily(source.model))
                out << other;
        }
        return out;
    });
    column->addSettingsPanel(section);
}

void Application::replaceRadio(const QString &host)
{
    // The address the user types is limited to kLongestHostText characters.
    const std::optional<QString> answer = prompts->text(
        this, QStringLiteral("Replace radio"),
        QStringLiteral("The new radio's address. It takes %1's name, icon, list, base flag and history, "
                       "and its last snapshot is applied to it; %1 leaves the library.")
            .arg(host),
        kLongestHostText);
    // A cancelled prompt (nullopt) and a blank answer both end here with nothing done.
    const QString newHost = answer.value_or(QString()).trimmed();
    if (newHost.isEmpty())
        return;
    // Only a refused start is reported here, as a warning dialog; progress and the result arrive
    // through RadioReplacement's progress and finished signals.
    if (auto started = radioReplacement->replace(host, newHost); !started)
        prompts->warning(this, QStringLiteral("Replace radio"), started.error());
}

} // namespace VelkorGUI
