// The fleet page in the main window, and how its rows open columns on the radios page.
#include "Application.h"

#include "NavColumn.h"

#include <FleetPanel.h>
#include <Library.h>
#include <Manager.h>
#include <Service.h>

#include <DraggableListItem.h>

#include <QHBoxLayout>
#include <QStackedWidget>

namespace VelkorGUI {

namespace {

// Index of the radios page, used both for the nav column's active entry and for switchView, so the
// two stay on the same page.
constexpr int kRadiosView = 0;
// Position at which the fleet page is inserted into viewStack.
constexpr int kFleetView = 3;

} // namespace

// Wraps the FleetPanel in a margin-less page, inserts it into viewStack and routes the panel's
// three signals: opening one radio, configuring several, and reporting a finished export.
void Application::buildFleet()
{
    auto *page = new QWidget(viewStack);
    page->setObjectName(QStringLiteral("main-app"));
    auto *layout = new QHBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    fleetPanel = new FleetPanel(service, page);
    layout->addWidget(fleetPanel);
    viewStack->insertWidget(kFleetView, page);

    connect(fleetPanel, &FleetPanel::openRadioRequested, this, &Application::openFleetRadio);
    connect(fleetPanel, &FleetPanel::configureRadiosRequested, this, &Application::configureFleetRadios);
    // An empty error means the export succeeded, and the toast then shows the saved path; any
    // other text is shown as the failure.
    connect(fleetPanel, &FleetPanel::exportFinished, this, [this](const QString &path, const QString &error) {
        if (error.isEmpty())
            showToast(tr("Fleet table saved to %1").arg(path), ToastType::Success);
        else
            showToast(tr("The fleet table could not be saved: %1").arg(error), ToastType::Error);
    });
}

void Application::openFleetRadio(const QString &host)
{
    // A host the radio manager does not know changes nothing: neither the page nor the library is
    // touched.
    if (!service->radioManager()->getRadioInfo(host))
        return;
    navColumn->setActiveIndex(kRadiosView);
    switchView(kRadiosView);
    library->openRow(host); // an open column of this radio stays open
}

void Application::configureFleetRadios(const QStringList &hosts)
{
    navColumn->setActiveIndex(kRadiosView);
    switchView(kRadiosView);
    // Every check is cleared first, so only the listed hosts end up selected; hosts with no
    // library row are skipped without notice.
    library->setAllCheckStatus(false, QString());
    for (const QString &host : hosts)
        if (DraggableListItem *row = library->item(host))
            row->setSelected(true);
    // Runs once after the loop, over the final selection.
    library->refreshSelected();
}

} // namespace VelkorGUI
