#include "Application.h"

#include "LogCategories.h"
#include "Manager.h"
#include "Service.h"
#include "UpdatePayload.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace VelkorGUI {

namespace {

enum Column { Name, Host, State, Connection, Model, Frequency, Power, Mcs, Stations, Snr, ColumnCount };

QString orDash(bool known, const QString &text)
{
    return known ? text : QStringLiteral("–");
}

} // namespace

Application::Application(QWidget *parent)
    : QMainWindow(parent), radioService(new Service(this)), fleetTable(new QTableWidget(this)),
      summary(new QLabel(this))
{
    qCDebug(lcUiTrc) << "Constructor";
    setObjectName(QStringLiteral("Application"));
    setWindowTitle(QStringLiteral("Quillmast"));
    resize(1200, 640);

    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    auto *layout = new QVBoxLayout(central);
    auto *title = new QLabel(QStringLiteral("Quillmast"), central);
    title->setObjectName(QStringLiteral("titleLabel"));
    summary->setObjectName(QStringLiteral("summaryLabel"));
    fleetTable->setObjectName(QStringLiteral("fleetTable"));
    fleetTable->setColumnCount(ColumnCount);
    fleetTable->setHorizontalHeaderLabels({tr("Name"), tr("Host"), tr("List"), tr("Connection"), tr("Model"),
                                           tr("Frequency"), tr("Power"), tr("MCS"), tr("Stations"), tr("Weakest SNR")});
    fleetTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    fleetTable->verticalHeader()->setVisible(false);
    fleetTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fleetTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    layout->addWidget(title);
    layout->addWidget(summary);
    layout->addWidget(fleetTable);
    setCentralWidget(central);

    connect(radioService, &Service::radioAdded, this, [this](const QString &host, const RadioInfoResult &result) {
        if (result)
            showRadio(host);
    });
    connect(radioService, &Service::radioRemoved, this, [this](const QString &host, const VoidResult &) {
        if (const auto row = rows.take(host); row >= 0 && row < fleetTable->rowCount())
            fleetTable->hideRow(row);
        updateSummary();
    });
    connect(radioService, &Service::requestStarted, this,
            [this](const QString &host, RequestType) { showRadio(host); });
    connect(radioService, &Service::radioInfoUpdated, this,
            [this](const QString &host, RequestType type, const QVariantResult &update) {
                // A good connection outcome is the moment to read what is missing or stale.
                if (type == RequestType::CONNECTION && update &&
                    updatePayload<RequestType::CONNECTION>(*update) == Status::SUCCESS)
                    radioService->refreshAllRadioInfo(host, false);
                showRadio(host);
            });

    summaryTimer.setSingleShot(true);
    summaryTimer.setInterval(200);
    connect(&summaryTimer, &QTimer::timeout, this, &Application::updateSummary);

    radioService->loadSavedRadios();
    radioService->startAutoRefresh();
    updateSummary();
    qCInfo(lcUi) << "Main window created";
}

Application::~Application()
{
    qCDebug(lcUiTrc) << "Destructor";
}

void Application::showRadio(const QString &host)
{
    const auto found = radioService->radioManager()->getRadioInfo(host);
    if (!found)
        return;
    const RadioInfo &radio = **found;
    int row = rows.value(host, -1);
    if (row < 0) {
        row = fleetTable->rowCount();
        fleetTable->insertRow(row);
        rows.insert(host, row);
        for (int c = 0; c < ColumnCount; ++c)
            fleetTable->setItem(row, c, new QTableWidgetItem);
    }
    const bool busy = !radio.requestsInProgress.isEmpty();
    QString connection;
    switch (radio.connectionStatus) {
    case Status::SUCCESS:
        connection = busy ? tr("Connected, reading…") : tr("Connected");
        break;
    case Status::FAILURE:
        connection = tr("Unreachable");
        break;
    default:
        connection = radio.state == DeviceState::ACTIVE ? tr("Connecting…") : tr("Not contacted");
    }
    QString stations = QStringLiteral("–"), snr = QStringLiteral("–");
    if (radio.associations) {
        stations = QString::number(radio.associations->value.size());
        if (!radio.associations->value.empty()) {
            const auto weakest =
                std::min_element(radio.associations->value.begin(), radio.associations->value.end(),
                                 [](const auto &a, const auto &b) { return a.signal - a.noise < b.signal - b.noise; });
            snr = tr("%1 dB").arg(weakest->signal - weakest->noise);
        }
    }
    const QStringList cells{
        radio.name.value_or(QString()),
        host,
        QString(radio.state == DeviceState::ACTIVE ? tr("ACTIVE") : tr("PASSIVE")) +
            (radio.isBase ? tr(" · base") : QString()),
        connection,
        orDash(radio.firmware.has_value(), radio.firmware ? QString::fromStdString(radio.firmware->model) : QString()),
        orDash(radio.frequency.has_value(), radio.frequency
                                                ? tr("%1 ch %2 (%3 MHz) %4 MHz")
                                                      .arg(QString::fromStdString(radio.frequency->value.band))
                                                      .arg(radio.frequency->value.channel)
                                                      .arg(radio.frequency->value.frequency)
                                                      .arg(radio.frequency->value.bandwidth)
                                                : QString()),
        orDash(radio.power.has_value(), radio.power ? tr("%1 dBm").arg(radio.power->value) : QString()),
        orDash(radio.mcs.has_value(), radio.mcs ? QString::number(radio.mcs->value) : QString()),
        stations,
        snr};
    for (int c = 0; c < ColumnCount; ++c)
        fleetTable->item(row, c)->setText(cells[c]);
    if (!summaryTimer.isActive())
        summaryTimer.start(); // one count over the fleet per burst of updates, not one per update
}

void Application::updateSummary()
{
    int connected = 0;
    const QStringList hosts = radioService->radioManager()->hosts();
    for (const QString &host : hosts)
        if (const auto radio = radioService->radioManager()->getRadioInfo(host);
            radio && (*radio)->connectionStatus == Status::SUCCESS)
            ++connected;
    summary->setText(tr("%1 radios in the library, %2 connected").arg(hosts.size()).arg(connected));
}

} // namespace VelkorGUI
