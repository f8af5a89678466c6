/*
 * Builds the column for one radio and routes the backend's results for that radio to its panels.
 * The constructor lays out the header, connection panel, key notice, refresh and align buttons,
 * and a hidden stack of sections opened by checkable buttons. As each panel is created, its
 * handlers are registered in updateHandlers by request type. updateReceived filters by host, runs
 * the handler, then resolves the panel's request indicator and sends follow-up reads. The history
 * panel and alignment view, handed in later, are placed by placePanels either in the column or in
 * a side layout set by the owner.
 */
#include "SingleConfig.h"

#include "ColumnParts.h"
#include "ConnectionComponent.h"
#include "FrequencyComponent.h"
#include "InformationComponent.h"
#include "PeerKeyNotice.h"
#include "ValueConfigComponent.h"

#include <LogCategories.h>
#include <UpdatePayload.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QSvgWidget>
#include <QVBoxLayout>

namespace VelkorGUI {

namespace {

// Shown on the MCS panel only when an association read returned an empty list.
const QString noAssociationsNote = QStringLiteral("No associations - current value unavailable");

// A base radio reads "Base Device"; any other radio is offered the chance to become one.
QString baseDeviceText(bool isBase)
{
    return isBase ? QStringLiteral("Base Device") : QStringLiteral("Set as Base Device");
}

// Section buttons are checkable; showSection uses the checked state to decide between opening a
// page and collapsing the stack.
QPushButton *sectionButton(const QString &text, const QString &icon)
{
    auto *button = new QPushButton(text);
    button->setIcon(QIcon(icon));
    button->setIconSize(QSize(32, 32));
    button->setCheckable(true);
    return button;
}

QHBoxLayout *rowLayout(const QMargins &margins)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(margins);
    return row;
}

} // namespace

// state is kept in initialState so that a history panel handed in after construction can still
// open as the start section.
SingleConfig::SingleConfig(const RadioInfo *radio, NameResolver resolver, StackState state, QWidget *parent)
    : QWidget(parent), radioHost(radio->host), initialState(state)
{
    qCDebug(lcUiTrc).nospace() << "Constructor - "
                               << "Host: " << radioHost
                               << " Supported frequencies count: " << radio->supportedFrequencies.size();
    QVBoxLayout *layout = buildColumnFrame(this);
    columnLayout = layout;

    QWidget *header = makeSectionContainer({15, 0, 0, 0});
    auto *headerLayout = static_cast<QHBoxLayout *>(header->layout());
    // Without a stored icon path, the built-in station icon is used; without a stored name, the
    // host is shown.
    headerIcon = new QSvgWidget(radio->iconPath.value_or(QStringLiteral(":/resources/icons/SurfaceStation_WT.svg")));
    headerIcon->setObjectName(QStringLiteral("section-header-icon"));
    headerIcon->setFixedSize(26, 26);
    headerName = makeSectionLabel(radio->name.value_or(radioHost));
    headerName->setStyleSheet(QStringLiteral("padding: 0px 0px 0px 0px"));
    headerName->setTextFormat(Qt::PlainText);
    QPushButton *closeButton = makeCloseButton();
    headerLayout->addWidget(headerIcon);
    headerLayout->addWidget(headerName, 1);
    headerLayout->addWidget(closeButton, 0, Qt::AlignRight);
    connect(closeButton, &QPushButton::pressed, this, &SingleConfig::closePanel);
    layout->addWidget(header);

    // A radio whose associations were never read gives the connection panel an empty list.
    const std::vector<Velkor::Association> stations =
        radio->associations ? radio->associations->value : std::vector<Velkor::Association>{};
    connectionComponent = new ConnectionComponent(stations, radio->connectionStatus);
    connectionComponent->setDeviceState(radio->state);
    connectionComponent->setContentsMargins(20, 0, 20, 0);
    layout->addWidget(connectionComponent);
    peerKeyNotice = new PeerKeyNotice(radio);
    layout->addWidget(peerKeyNotice);
    connect(peerKeyNotice, &PeerKeyNotice::trustRequested, this, &SingleConfig::trustPeerKey);
    // Both connection request types share one handler that feeds the connection panel and the key
    // notice, so either request can settle the notice.
    auto connectionHandler = [this](const QVariantResult &r) {
        connectionComponent->connectionUpdateReceived(r);
        peerKeyNotice->connectionUpdateReceived(r);
    };
    updateHandlers.insert(RequestType::ESTABLISH_CONNECTION, connectionHandler);
    updateHandlers.insert(RequestType::CONNECTION, connectionHandler);
    // One association result updates three places: the associations list and the MCS note through
    // associationsUpdated, then the connection panel.
    updateHandlers.insert(RequestType::ASSOCIATION_GET, [this](const QVariantResult &r) {
        associationsUpdated(r);
        connectionComponent->associationUpdateReceived(r);
    });

    refreshButton = new QPushButton(QStringLiteral("Refresh"));
    refreshButton->setIcon(QIcon(QStringLiteral(":/resources/icons/Refresh_BL.svg")));
    refreshButton->setIconSize(QSize(32, 32));
    QHBoxLayout *refreshRow = rowLayout({20, 4, 20, 4});
    refreshRow->addWidget(refreshButton);
    alignButton = new QPushButton(QStringLiteral("Align"));
    alignButton->setToolTip(tr("Antenna alignment: this radio's stations read twice a second"));
    refreshRow->addWidget(alignButton);
    layout->addLayout(refreshRow);
    // In the column, the alignment stands here, above the sections, where the eye already is.
    alignmentSlot = layout->count();
    connect(refreshButton, &QPushButton::pressed, this, &SingleConfig::fullRadioInfoRefresh);
    connect(alignButton, &QPushButton::clicked, this, &SingleConfig::alignRequested);

    layout->addSpacing(10);
    layout->addWidget(makeSeparator(2));
    layout->addSpacing(10);

    auto *buttons = new QWidget;
    auto *buttonsLayout = new QVBoxLayout(buttons);
    buttonsLayout->setSpacing(15);
    buttonsLayout->setContentsMargins(20, 5, 20, 0);
    settingsButton = sectionButton(QStringLiteral("Settings"), QStringLiteral(":/resources/icons/Settings_BL.svg"));
    informationButton = sectionButton(QStringLiteral("Information"), QStringLiteral(":/resources/icons/Info_BL.svg"));
    associationsButton =
        sectionButton(QStringLiteral("Associations"), QStringLiteral(":/resources/icons/WalkieTalkie1_BL.svg"));
    auto *firstRow = new QHBoxLayout;
    firstRow->addWidget(settingsButton);
    firstRow->addWidget(informationButton);
    buttonsLayout->addLayout(firstRow);
    historyButton = sectionButton(QStringLiteral("History"), QStringLiteral(":/resources/icons/History_BL.svg"));
    // The button stays hidden until setHistoryPanel hands over a panel to show behind it.
    historyButton->hide();
    auto *secondRow = new QHBoxLayout;
    secondRow->addWidget(associationsButton);
    secondRow->addWidget(historyButton);
    buttonsLayout->addLayout(secondRow);
    layout->addWidget(buttons);
    connect(settingsButton, &QPushButton::clicked, this, &SingleConfig::settingsPressed);
    connect(informationButton, &QPushButton::clicked, this, &SingleConfig::informationPressed);
    connect(associationsButton, &QPushButton::clicked, this, &SingleConfig::associationsPressed);
    connect(historyButton, &QPushButton::clicked, this, &SingleConfig::historyPressed);
    connect(settingsButton, &QPushButton::toggled, this,
            [](bool checked) { qCDebug(lcUi).noquote() << "Settings toggled: " << (checked ? "true" : "false"); });

    // All section pages share one stack, which stays hidden while no section button is checked.
    sectionStack = new QStackedWidget;
    sectionStack->hide();
    // createSettingsContainer also creates the MCS, power and frequency panels and the base device
    // button, and registers their handlers. It must therefore run before the start-section switch
    // and the active-request loop, which use them.
    settingsContainer = createSettingsContainer(radio);
    sectionStack->addWidget(settingsContainer);

    informationComponent = new InformationComponent(radio);
    sectionStack->addWidget(informationComponent);
    connect(informationComponent, &InformationComponent::nameEdited, this, &SingleConfig::editName);
    connect(informationComponent, &InformationComponent::iconEdited, this, &SingleConfig::editIcon);
    // A chosen icon both leaves as editIcon and reloads the header icon directly, without waiting
    // for a backend result.
    connect(this, &SingleConfig::editIcon, headerIcon, qOverload<const QString &>(&QSvgWidget::load));
    updateHandlers.insert(RequestType::FIRMWARE_GET,
                          [this](const QVariantResult &r) { informationComponent->resultFirmwareGet(r); });
    updateHandlers.insert(RequestType::WIRELESS_SETTINGS_GET,
                          [this](const QVariantResult &r) { informationComponent->resultWirelessInfoGet(r); });

    associationsComponent = new AssociationsComponent(radio->associations, std::move(resolver));
    sectionStack->addWidget(associationsComponent);
    connect(associationsComponent, &AssociationsComponent::associationClicked, this, &SingleConfig::associationClicked);
    layout->addWidget(sectionStack);
    layout->addSpacing(10);

    // setChecked does not emit clicked, so the matching slot is called directly to open the
    // section and emit updateStackState.
    switch (state) {
    case StackState::SETTINGS:
        settingsButton->setChecked(true);
        settingsPressed();
        break;
    case StackState::INFORMATION:
        informationButton->setChecked(true);
        informationPressed();
        break;
    case StackState::ASSOCIATIONS:
        associationsButton->setChecked(true);
        associationsPressed();
        break;
    case StackState::HISTORY: // opened once the window hands over the panel
    // COLLAPSED leaves every button unchecked and the stack hidden.
    case StackState::COLLAPSED:
        break;
    }

    updateHandlers.insert(RequestType::NAME_SET, [this](const QVariantResult &r) { updateName(r); });
    updateHandlers.insert(RequestType::BASE_DEVICE_SET, [this](const QVariantResult &r) { updateBaseDevice(r); });

    // Requests already running when the column is built get their indicators back; this loop needs
    // the panels made in createSettingsContainer.
    for (auto it = radio->requestsInProgress.cbegin(); it != radio->requestsInProgress.cend(); ++it)
        insertActiveRequest(it.key(), it.value());
}

QWidget *SingleConfig::createSettingsContainer(const RadioInfo *radio)
{
    qCDebug(lcUiTrc) << "createSettingsContainer";
    auto *container = new QWidget;
    auto *layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 10, 0, 0);

    QHBoxLayout *valueRow = rowLayout({20, 0, 20, 0});
    valueRow->setSpacing(15);
    mcsComponent = new ValueConfigComponent(QStringLiteral("MCS"), RequestType::MCS_SET, radio->mcs, PanelType::SINGLE);
    powerComponent =
        new ValueConfigComponent(QStringLiteral("Power"), RequestType::POWER_SET, radio->power, PanelType::SINGLE);
    valueRow->addWidget(mcsComponent);
    valueRow->addWidget(powerComponent);
    layout->addLayout(valueRow);
    // Both get and set requests are forwarded here, unlike the multi-radio column, which forwards
    // only sets.
    connect(mcsComponent, &ValueConfigComponent::requestValueGet, this, &SingleConfig::getMcs);
    connect(mcsComponent, &ValueConfigComponent::requestValueSet, this, &SingleConfig::setMcs);
    connect(powerComponent, &ValueConfigComponent::requestValueGet, this, &SingleConfig::getPower);
    connect(powerComponent, &ValueConfigComponent::requestValueSet, this, &SingleConfig::setPower);
    // Only a read can tell that nobody is associated; a radio not read yet has no note.
    if (radio->associations && radio->associations->value.empty())
        mcsComponent->setNote(noAssociationsNote);

    layout->addSpacing(10);
    layout->addWidget(makeSeparator(2));

    frequencyComponent = new FrequencyComponent(radio->frequency, radio->supportedFrequencies);
    frequencyComponent->setContentsMargins(20, 0, 20, 0);
    layout->addWidget(frequencyComponent);
    // The panel's own read-back after a successful set is not forwarded: the column already
    // reads the frequency back after every set, and a second read would only be refused as a
    // duplicate by the backend.
    connect(frequencyComponent, &FrequencyComponent::requestValueSet, this, &SingleConfig::setFrequency);
    // The poller drives repeated frequency reads after a successful set. Each poll emits
    // getFrequency(0), and updateReceived both starts the poller and hands it each read result.
    frequencyPoller = new FrequencyPoller(this);
    // Each emission of setFrequency is recorded here, so updateReceived can start the poller with
    // the value that was asked for.
    connect(this, &SingleConfig::setFrequency, this,
            [this](const Velkor::Frequency &frequency) { requestedFrequency = frequency; });
    connect(frequencyPoller, &FrequencyPoller::poll, this, [this] { emit getFrequency(0); });

    layout->addSpacing(10);
    QHBoxLayout *actionRow = rowLayout({20, 0, 20, 0});
    auto *deleteButton = new QPushButton;
    deleteButton->setObjectName(QStringLiteral("icon-pushbutton"));
    deleteButton->setIcon(QIcon(QStringLiteral(":/resources/icons/Bin_BL.svg")));
    deleteButton->setIconSize(QSize(32, 32));
    deleteButton->setToolTip(tr("Delete this radio"));
    deleteButton->setAccessibleName(tr("Delete this radio"));
    auto *setButton = new QPushButton(QStringLiteral("Set"));
    setButton->setFixedWidth(130);
    // The button starts from the panel's send state, then follows sendEnabledChanged.
    setButton->setEnabled(frequencyComponent->sendEnabled());
    actionRow->addWidget(deleteButton, 0, Qt::AlignLeft);
    actionRow->addWidget(setButton, 0, Qt::AlignRight);
    layout->addLayout(actionRow);
    connect(deleteButton, &QPushButton::pressed, this, &SingleConfig::deleteRadio);
    connect(setButton, &QPushButton::pressed, frequencyComponent, &FrequencyComponent::sendPressed);
    connect(frequencyComponent, &FrequencyComponent::sendEnabledChanged, setButton, &QPushButton::setEnabled);

    QHBoxLayout *baseRow = rowLayout({20, 8, 20, 0});
    baseDeviceButton = new QPushButton(baseDeviceText(radio->isBase));
    baseDeviceButton->setCheckable(true);
    baseDeviceButton->setChecked(radio->isBase);
    // Toggling base device is offered only if the radio is in the ACTIVE state when the column is
    // built.
    baseDeviceButton->setEnabled(radio->state == DeviceState::ACTIVE);
    baseRow->addWidget(baseDeviceButton);
    layout->addLayout(baseRow);
    // On clicked, not pressed: the backend answers at once, and a toggle still to come on the
    // release would leave the button unchecked beside the text "Base Device".
    connect(baseDeviceButton, &QPushButton::clicked, this, &SingleConfig::setBaseDevice);

    // These are the result handlers for the settings panels; updateReceived resolves the matching
    // indicators after calling them.
    updateHandlers.insert(RequestType::MCS_GET, [this](const QVariantResult &r) { mcsComponent->resultValueGet(r); });
    updateHandlers.insert(RequestType::MCS_SET, [this](const QVariantResult &r) { mcsComponent->resultValueSet(r); });
    updateHandlers.insert(RequestType::POWER_GET,
                          [this](const QVariantResult &r) { powerComponent->resultValueGet(r); });
    updateHandlers.insert(RequestType::POWER_SET,
                          [this](const QVariantResult &r) { powerComponent->resultValueSet(r); });
    updateHandlers.insert(RequestType::FREQUENCY_GET,
                          [this](const QVariantResult &r) { frequencyComponent->resultValueGet(r); });
    updateHandlers.insert(RequestType::FREQUENCY_SET,
                          [this](const QVariantResult &r) { frequencyComponent->resultValueSet(r); });
    updateHandlers.insert(RequestType::SUPPORTED_FREQUENCIES_GET,
                          [this](const QVariantResult &r) { frequencyComponent->resultSupportedFrequenciesGet(r); });
    return container;
}

void SingleConfig::updateReceived(const QString &host, RequestType type, const QVariantResult &update)
{
    qCDebug(lcUiTrc) << "Host:" << host << "- Type:" << requestTypeToString(type)
                     << "- Success:" << (update ? "true" : "false");
    // Results for other radios are ignored.
    if (host != radioHost)
        return;
    const auto handler = updateHandlers.constFind(type);
    // A type with no handler is logged and returns before any indicator is resolved.
    if (handler == updateHandlers.constEnd()) {
        qCWarning(lcUi).noquote().nospace()
            << "Host: " << radioHost << " does not contain type: " << requestTypeToString(type);
        return;
    }
    (*handler)(update);

    // An error result counts as FAILURE. The handler has already run, and the indicator is
    // resolved second.
    const Status status = update ? Status::SUCCESS : Status::FAILURE;
    switch (type) {
    case RequestType::MCS_GET:
    case RequestType::MCS_SET:
        mcsComponent->requestResolved(type, status);
        if (type == RequestType::MCS_SET) {
            qCDebug(lcUi) << "Should emit get MCS";
            emit getMcs(3); // read back what the radio now uses, whether the set took or not
        }
        break;
    case RequestType::POWER_GET:
    case RequestType::POWER_SET:
        powerComponent->requestResolved(type, status);
        // Power is read back after every set too, with the same argument as MCS.
        if (type == RequestType::POWER_SET)
            emit getPower(3);
        break;
    case RequestType::FREQUENCY_GET:
    case RequestType::FREQUENCY_SET:
    case RequestType::SUPPORTED_FREQUENCIES_GET:
        frequencyComponent->requestResolved(type, status);
        // The frequency is read back after each set. Only a successful set with a recorded request
        // also starts the poller, targeting the frequency that was asked for.
        if (type == RequestType::FREQUENCY_SET) {
            emit getFrequency(1);
            if (update && requestedFrequency)
                frequencyPoller->start(*requestedFrequency);
        } else if (type == RequestType::FREQUENCY_GET && update) {
            // Each successful read is handed to the poller.
            frequencyPoller->received(update->value<Velkor::Frequency>());
        }
        break;
    default:
        break;
    }
}

void SingleConfig::insertActiveRequest(RequestType type, const RequestData &data)
{
    // The copy has resolvedAt cleared, so even a record carrying a resolution time is started as a
    // running request; the caller's data stays unchanged.
    RequestData running = data;
    running.resolvedAt = QDateTime();
    // Only MCS, power and frequency types have indicators; all other types are skipped.
    switch (type) {
    case RequestType::MCS_GET:
    case RequestType::MCS_SET:
        mcsComponent->requestStarted(type, running);
        break;
    case RequestType::POWER_GET:
    case RequestType::POWER_SET:
        powerComponent->requestStarted(type, running);
        break;
    case RequestType::FREQUENCY_GET:
    case RequestType::FREQUENCY_SET:
    case RequestType::SUPPORTED_FREQUENCIES_GET:
        frequencyComponent->requestStarted(type, running);
        break;
    default:
        break;
    }
}

void SingleConfig::updateName(const QVariantResult &result)
{
    // A failed name set changes nothing on screen.
    if (!result)
        return;
    // If the value cannot be read as a name, the result is empty and the warning names the
    // variant's type.
    const auto name = updatePayload<RequestType::NAME_SET>(*result);
    if (!name) {
        qCWarning(lcUi).noquote().nospace() << "Could not convert update name value to QString - Host: " << radioHost
                                            << " - Type: " << result->typeName();
        return;
    }
    headerName->setText(*name);
    // editName is not a user edit, so the information panel shows the name without emitting
    // nameEdited and sending it again.
    informationComponent->editName(*name);
}

void SingleConfig::associationsUpdated(const QVariantResult &result)
{
    // A failed read keeps the current list and note.
    if (!result) {
        qCWarning(lcUi).noquote() << QString::fromStdString(result.error().message);
        return;
    }
    // A payload that cannot be read as stations counts as an empty list, so it also sets the
    // no-associations note; a non-empty list clears the note.
    const auto stations =
        updatePayload<RequestType::ASSOCIATION_GET>(*result).value_or(std::vector<Velkor::Association>{});
    associationsComponent->updateAssociations(stations);
    mcsComponent->setNote(stations.empty() ? noAssociationsNote : QString());
}

void SingleConfig::updateBaseDevice(const QVariantResult &result)
{
    // baseDeviceButton is null until createSettingsContainer has run.
    if (!result || !baseDeviceButton)
        return;
    const bool isBase = result->toBool();
    // Blocked so that setting the checked state emits no toggled signal while the button follows
    // the radio.
    const QSignalBlocker blocker(baseDeviceButton);
    qCDebug(lcUi).noquote().nospace() << "Host: " << radioHost
                                      << "Is checked: " << (baseDeviceButton->isChecked() ? "true" : "false");
    // The checked state follows the radio's flag too, so a refused toggle springs back.
    baseDeviceButton->setChecked(isBase);
    baseDeviceButton->setText(baseDeviceText(isBase));
}

void SingleConfig::showSection(QPushButton *button, QWidget *page, StackState state)
{
    // clicked fires after the toggle, so isChecked is already the new state. A checked button
    // opens its page and unchecks the others by hand; those emit only toggled, not clicked, so
    // their slots do not run. An unchecked button collapses the stack.
    if (button->isChecked()) {
        sectionStack->setCurrentWidget(page);
        sectionStack->show();
        for (QPushButton *other : {settingsButton, informationButton, associationsButton, historyButton})
            if (other != button)
                other->setChecked(false);
        emit updateStackState(state);
    } else {
        sectionStack->hide();
        emit updateStackState(StackState::COLLAPSED);
    }
}

void SingleConfig::settingsPressed()
{
    qCDebug(lcUiTrc) << "settingsPressed";
    showSection(settingsButton, settingsContainer, StackState::SETTINGS);
}

void SingleConfig::informationPressed()
{
    qCDebug(lcUiTrc) << "informationPressed";
    showSection(informationButton, informationComponent, StackState::INFORMATION);
}

void SingleConfig::associationsPressed()
{
    qCDebug(lcUiTrc) << "associationsPressed";
    showSection(associationsButton, associationsComponent, StackState::ASSOCIATIONS);
}

void SingleConfig::setHistoryPanel(QWidget *panel)
{
    // Only the first non-null panel is taken; later calls are ignored.
    if (historyPanel || !panel)
        return;
    historyPanel = panel;
    sectionStack->addWidget(panel);
    historyButton->show();
    // This is where the HISTORY start state, skipped in the constructor switch, gets opened.
    if (initialState == StackState::HISTORY) {
        historyButton->setChecked(true);
        historyPressed();
    }
}

void SingleConfig::addSettingsPanel(QWidget *panel)
{
    // Extra panels go below the settings controls; a null panel is ignored.
    if (panel && settingsContainer->layout())
        settingsContainer->layout()->addWidget(panel);
}

// Panels moved into the side layout are no longer descendants of this column, so Qt's child
// deletion would not reach them. Any panel not inside the column is deleted here.
SingleConfig::~SingleConfig()
{
    // Handed out beside the column, they are not its children now, but they are its panels.
    for (QWidget *panel : {historyPanel.data(), alignmentView.data()})
        if (panel && !isAncestorOf(panel))
            delete panel;
}

void SingleConfig::setSideLayout(QBoxLayout *side)
{
    // If it is the same layout, nothing needs moving.
    if (side == sideLayout)
        return;
    sideLayout = side;
    placePanels();
}

void SingleConfig::setAlignmentView(QWidget *view)
{
    // Setting the current view again returns early so the view is not deleted. A different view,
    // or null, deletes the previous one first.
    if (view == alignmentView)
        return;
    delete alignmentView.data();
    alignmentView = view;
    placePanels();
}

void SingleConfig::placePanels()
{
    // The alignment view goes to position 0 with stretch 3 in the side layout; otherwise it goes
    // to the slot below the refresh row in the column.
    if (alignmentView) {
        if (sideLayout)
            sideLayout->insertWidget(0, alignmentView, 3);
        else
            columnLayout->insertWidget(alignmentSlot, alignmentView);
        alignmentView->show();
    }
    if (!historyPanel)
        return;
    // With a side layout, the history panel leaves the stack for the side layout with stretch 2,
    // and its button is hidden. If the panel was the open section, its button is unchecked and the
    // stack hidden first, so the stack does not stay open on it.
    if (sideLayout) {
        if (sectionStack->currentWidget() == historyPanel) {
            historyButton->setChecked(false);
            sectionStack->hide();
        }
        sectionStack->removeWidget(historyPanel);
        sideLayout->addWidget(historyPanel, 2);
        historyPanel->show();
        historyButton->hide();
    } else if (sectionStack->indexOf(historyPanel) < 0) {
        sectionStack->addWidget(historyPanel);
        historyButton->show();
    }
}

void SingleConfig::historyPressed()
{
    qCDebug(lcUiTrc) << "historyPressed";
    // Does nothing before a history panel has been handed over.
    if (historyPanel)
        showSection(historyButton, historyPanel, StackState::HISTORY);
}

} // namespace VelkorGUI
