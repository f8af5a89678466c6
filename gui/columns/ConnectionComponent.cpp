/*
 * Shows the connection status as text, and shows the weakest link's signal-to-noise ratio, taken
 * from the radio's station associations, as bars and a number. The constructor builds the labels
 * and bars, then seeds them through setConnected and weakestSnr. Later results arrive through
 * connectionUpdateReceived and associationUpdateReceived, which call the same setters.
 * setConnected remembers the last status so that setDeviceState can show it again under a new
 * device state. The SNR part is hidden when there are no associations or when the association
 * request fails.
 */
#include "ConnectionComponent.h"

#include <LogCategories.h>
#include <SignalBars.h>
#include <UpdatePayload.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace VelkorGUI {

std::optional<int> weakestSnr(const std::vector<Velkor::Association> &associations)
{
    if (associations.empty())
        return std::nullopt;
    // The list is not empty here, so any station with an SNR below 999 replaces this start value.
    // Example: signals -60 and -70 with noise -95 give SNRs of 35 and 25, and 25 is returned.
    int weakest = 999;
    for (const Velkor::Association &station : associations)
        weakest = std::min(weakest, station.signal - station.noise);
    return weakest;
}

namespace {

QLabel *keyLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("key"));
    return label;
}

} // namespace

ConnectionComponent::ConnectionComponent(const std::vector<Velkor::Association> &associations, Status connectionStatus,
                                         QWidget *parent)
    : QWidget(parent)
{
    qCDebug(lcUiTrc) << "Constructor";
    setAutoFillBackground(true);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *inner = new QWidget;
    outer->addWidget(inner);
    auto *layout = new QVBoxLayout(inner);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *title = new QLabel(QStringLiteral("Connection"));
    title->setObjectName(QStringLiteral("minor-title"));
    layout->addWidget(title);

    signalBars = new SignalBars;
    signalBars->setStrength(0);
    signalBars->setFixedHeight(15);
    signalBars->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(signalBars);

    auto *row = new QHBoxLayout;
    auto *keys = new QVBoxLayout;
    statusKeyLabel = keyLabel(QStringLiteral("Status:"));
    snrKeyLabel = keyLabel(QStringLiteral("SNR:"));
    keys->addWidget(statusKeyLabel);
    keys->addWidget(snrKeyLabel);
    auto *values = new QVBoxLayout;
    statusValueLabel = new QLabel;
    snrValueLabel = new QLabel(QStringLiteral("0%"));
    values->addWidget(statusValueLabel);
    values->addWidget(snrValueLabel);
    row->addLayout(keys, 1);
    row->addLayout(values, 3);
    layout->addLayout(row);

    setConnected(connectionStatus);
    // With no associations there is no link to measure, so the SNR row and the bars start hidden
    // instead of showing 0.
    if (const auto snr = weakestSnr(associations))
        setSNR(*snr);
    else
        hideSnrSection();
}

void ConnectionComponent::setConnected(Status status)
{
    // Stored before any early return, so setDeviceState can replay the latest status.
    connection = status;
    // PASSIVE replaces the IN_PROGRESS and FAILURE texts; only SUCCESS shows its own text.
    if (deviceState == DeviceState::PASSIVE && status != Status::SUCCESS) {
        statusValueLabel->setText(QStringLiteral("PASSIVE, not connected"));
        return;
    }
    switch (status) {
    case Status::IN_PROGRESS:
        statusValueLabel->setText(QStringLiteral("In Progress"));
        break;
    case Status::SUCCESS:
        statusValueLabel->setText(QStringLiteral("Connected"));
        break;
    case Status::FAILURE:
        statusValueLabel->setText(QStringLiteral("Connection failed"));
        break;
    }
}

void ConnectionComponent::setDeviceState(DeviceState state)
{
    deviceState = state;
    setConnected(connection);
}

void ConnectionComponent::setSNR(int snr)
{
    // The bars take 0..40, but the label keeps the raw number. For example, 55 gives strength 40
    // and reads "55", and -3 gives strength 0 and reads "-3".
    strength = std::clamp(snr, 0, 40);
    signalBars->setStrength(strength);
    snrValueLabel->setText(QString::number(snr));
}

void ConnectionComponent::showSnrSection()
{
    signalBars->show();
    snrKeyLabel->show();
    snrValueLabel->show();
}

void ConnectionComponent::hideSnrSection()
{
    signalBars->hide();
    snrKeyLabel->hide();
    snrValueLabel->hide();
}

void ConnectionComponent::updateSnrFromAssociations(const std::vector<Velkor::Association> &associations)
{
    // An empty list shows 0 here, but unlike associationUpdateReceived it does not change whether
    // the SNR section is shown.
    setSNR(weakestSnr(associations).value_or(0));
}

void ConnectionComponent::connectionUpdateReceived(const std::expected<QVariant, Velkor::Error> &result)
{
    qCDebug(lcUiTrc) << "- Success:" << result.has_value();
    if (!result) {
        qCWarning(lcUi).noquote() << "Failed to update connection to device: " +
                                         QString::fromStdString(result.error().message);
        setConnected(Status::FAILURE);
        return;
    }
    // A finished ESTABLISH_CONNECTION carries nothing: being here means it connected.
    if (!result->isValid()) {
        setConnected(Status::SUCCESS);
        return;
    }
    // Any other payload that is not a Status is ignored, and the displayed status stays as it was.
    if (result->canConvert<Status>())
        setConnected(result->value<Status>());
}

void ConnectionComponent::associationUpdateReceived(const std::expected<QVariant, Velkor::Error> &result)
{
    qCDebug(lcUiTrc) << "- Success:" << result.has_value();
    if (!result) {
        qCWarning(lcUi).noquote() << "Failed to update SNR via Associations to device: " +
                                         QString::fromStdString(result.error().message);
        // The value is zeroed before hiding, so barsStrength and snrText do not report a stale
        // value while the section is hidden.
        setSNR(0);
        hideSnrSection();
        return;
    }
    const auto stations =
        updatePayload<RequestType::ASSOCIATION_GET>(*result).value_or(std::vector<Velkor::Association>{});
    if (const auto snr = weakestSnr(stations)) {
        // Shown again here, since an earlier failure or an empty list may have hidden it.
        showSnrSection();
        setSNR(*snr);
    } else {
        setSNR(0);
        hideSnrSection();
    }
}

QString ConnectionComponent::statusText() const
{
    return statusValueLabel->text();
}
QString ConnectionComponent::snrText() const
{
    return snrValueLabel->text();
}
bool ConnectionComponent::snrSectionVisible() const
{
    // isHidden reflects only this widget's own hide and show calls, so the answer does not depend
    // on whether the component itself is on screen.
    return !signalBars->isHidden();
}

} // namespace VelkorGUI
