/*
 * Edits a radio's frequency through three linked combo boxes, each starting with the "---"
 * no-choice entry. The band box is filled from the supported-frequency table, and the chosen band
 * decides which channel and bandwidth entries the other two boxes offer. setSupportedFrequencies
 * rebuilds bandTable and the band list, frequencySelectionUpdated refills the channel and
 * bandwidth boxes for a band, and setFrequencyDisplay selects a reading in all three. value and
 * receivedAt hold the last reading, which failed get and set results restore. updateSendEnabled
 * reports whether all three boxes hold a real choice.
 */
#include "FrequencyComponent.h"

#include <LogCategories.h>
#include <RequestIndicators.h>
#include <UpdatePayload.h>

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace VelkorGUI {

namespace {

// Always item 0 of each box; updateSendEnabled treats it as "not chosen".
const QString noChoice = QStringLiteral("---");

// Emits currentTextChanged on the box unless its signals are blocked; for the channel and
// bandwidth boxes that only reruns updateSendEnabled.
void resetTo(QComboBox *box, const QList<QString> &entries)
{
    box->clear();
    box->addItem(noChoice);
    box->addItems(entries);
}

QString errorText(const Velkor::Error &error)
{
    return QString::fromStdString(error.message);
}

} // namespace

FrequencyComponent::FrequencyComponent(const std::optional<TimestampedValue<Velkor::Frequency>> &initial,
                                       const std::vector<Velkor::SupportedFrequencies> &supported, QWidget *parent)
    : QWidget(parent)
{
    qCDebug(lcUiTrc) << "Constructor";
    layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    requestDisplay = new RequestDisplay;
    layout->addWidget(requestDisplay, 0, Qt::AlignRight);

    warningLabel = new QLabel(
        QStringLiteral("No base radio selected. Set a base radio in single device config to use frequency sync."));
    warningLabel->setObjectName(QStringLiteral("warning-label"));
    warningLabel->setWordWrap(true);
    warningLabel->hide();
    // A wrapped label is given the height of its size hint, which Qt computes for a guessed
    // width; in a narrow column the last line was cut off. Follow the real width instead.
    warningLabel->installEventFilter(this);
    layout->addWidget(warningLabel);

    auto *bandRow = new QHBoxLayout;
    bandRow->setAlignment(Qt::AlignLeft);
    bandRow->addWidget(new QLabel(QStringLiteral("Frequency band")));
    timeSinceLabel = new QLabel;
    timeSinceLabel->setObjectName(QStringLiteral("time-since"));
    bandRow->addWidget(timeSinceLabel);
    layout->addLayout(bandRow);

    bandBox = new QComboBox;
    channelBox = new QComboBox;
    bandwidthBox = new QComboBox;
    for (QComboBox *box : {bandBox, channelBox, bandwidthBox})
        box->addItem(noChoice);
    bandBox->setAccessibleName(tr("Frequency band"));
    channelBox->setAccessibleName(tr("Channel"));
    bandwidthBox->setAccessibleName(tr("Bandwidth"));
    layout->addWidget(bandBox);
    layout->addWidget(new QLabel(QStringLiteral("Channel")));
    layout->addWidget(channelBox);
    layout->addWidget(new QLabel(QStringLiteral("Bandwidth")));
    layout->addWidget(bandwidthBox);

    // The callback refreshes the age text. arm is called only once receivedAt holds a time.
    ageTicker = new AgeTicker(this, [this] { updateSinceReceivedLabel(); });

    // Only the band box rebuilds the other two boxes; a channel or bandwidth change just rechecks
    // whether sending is possible.
    connect(bandBox, &QComboBox::currentTextChanged, this, &FrequencyComponent::frequencySelectionUpdated);
    connect(channelBox, &QComboBox::currentTextChanged, this, &FrequencyComponent::updateSendEnabled);
    connect(bandwidthBox, &QComboBox::currentTextChanged, this, &FrequencyComponent::updateSendEnabled);

    // Filled before the initial reading is shown, because setFrequencyDisplay can only select a
    // band that bandTable already lists. value is still empty at this point, so the band box falls
    // back to "---".
    if (!supported.empty())
        setSupportedFrequencies(supported);
    if (initial) {
        value = initial->value;
        // An invalid timestamp leaves receivedAt empty, so the age label stays blank and the
        // ticker is not armed.
        if (initial->receivedAt.isValid())
            receivedAt = initial->receivedAt;
        setFrequencyDisplay(initial->value);
    }
    if (receivedAt) {
        timeSinceLabel->setText(getTimeToAsString(*receivedAt));
        ageTicker->arm();
    }
}

bool FrequencyComponent::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == warningLabel && event->type() == QEvent::Resize) {
        // heightForWidth returns -1 for a label without height-for-width, hence the > 0 test.
        // Setting the height only when it changes avoids redundant layout updates.
        const int needed = warningLabel->heightForWidth(warningLabel->width());
        if (needed > 0 && needed != warningLabel->minimumHeight())
            warningLabel->setMinimumHeight(needed);
    }
    return QWidget::eventFilter(watched, event);
}

FrequencyDisplay FrequencyComponent::currentChoice() const
{
    return {bandBox->currentText(), channelBox->currentText(), bandwidthBox->currentText()};
}

void FrequencyComponent::requestStarted(RequestType type, const RequestData &data)
{
    requestDisplay->requestStarted(type, data);
}

void FrequencyComponent::requestResolved(RequestType type, Status status)
{
    requestDisplay->requestResolved(type, status);
}

void FrequencyComponent::setSupportedFrequencies(const SupportedFrequenciesVec &frequencies)
{
    // Blocked for the whole rebuild, so neither clearing the box nor the setCurrentIndex below
    // calls frequencySelectionUpdated. The calls that follow do that explicitly once the table is
    // complete.
    const QSignalBlocker blocker(bandBox);
    // Emptied first: in the multi-device column the list shrinks as radios join the selection,
    // and a band one of them lacks must stop being offered.
    bandTable.clear();
    for (const Velkor::SupportedFrequencies &entry : frequencies) {
        QList<QString> channels;
        for (const Velkor::Channel &channel : entry.channels)
            channels << channelLabel(channel.freq, channel.ch);
        QList<QString> bandwidths;
        for (int bandwidth : entry.bandwidths)
            bandwidths << QStringLiteral("%1 MHz").arg(bandwidth);
        // QMap keeps the band list sorted by label. If two models give the same label, only the
        // later entry's lists remain.
        bandTable.insert(bandLabel(QString::fromUtf8(entry.model)), {channels, bandwidths});
    }
    const QString chosenBand = bandBox->currentText();
    resetTo(bandBox, bandTable.keys());
    if (value) {
        // Start from "---" everywhere, so a reading whose band is no longer offered leaves no
        // stale channels behind.
        frequencySelectionUpdated(noChoice);
        setFrequencyDisplay(*value);
    } else {
        // Nothing read yet (the multi-device column): keep what the user chose while it is
        // still offered, and otherwise fall back to "---" everywhere.
        const int kept = bandBox->findText(chosenBand);
        // kept is 0 for "---" and -1 for a band that is no longer listed; both cases take the else
        // branch.
        if (kept > 0) {
            bandBox->setCurrentIndex(kept);
            // The channel and bandwidth lists may have changed under the same band.
            const FrequencyDisplay before = currentChoice();
            frequencySelectionUpdated(chosenBand);
            // findText returns -1 for a choice the new list lacks, and max turns that into index
            // 0, which is "---".
            channelBox->setCurrentIndex(std::max(0, channelBox->findText(before.channel)));
            bandwidthBox->setCurrentIndex(std::max(0, bandwidthBox->findText(before.bandwidth)));
        } else {
            frequencySelectionUpdated(noChoice);
        }
    }
    updateSendEnabled();
}

void FrequencyComponent::setHasBaseRadio(bool hasBaseRadio)
{
    warningLabel->setVisible(!hasBaseRadio);
}

void FrequencyComponent::sendPressed()
{
    const FrequencyDisplay choice = currentChoice();
    qCDebug(lcUiTrc) << "Band:" << choice.band << "- Ch:" << choice.channel << "- BW:" << choice.bandwidth;
    // Only the band's first four characters and the leading numbers of the channel and bandwidth
    // texts are kept. A "---" in any box therefore fails here, and nothing is sent.
    const auto frequency = convertFrequencyToRequestFormat(choice);
    if (!frequency) {
        qCWarning(lcUi).noquote() << "Failed to convert frequency to request format - Error: " +
                                         errorText(frequency.error());
        return;
    }
    emit requestValueSet(*frequency);
}

void FrequencyComponent::frequencySelectionUpdated(const QString &band)
{
    qCDebug(lcUiTrc) << band;
    if (band == noChoice) {
        resetTo(channelBox, {});
        resetTo(bandwidthBox, {});
        updateSendEnabled();
        return;
    }
    // An unknown band is logged, and the channel and bandwidth boxes are left as they are.
    const auto entry = bandTable.constFind(band);
    if (entry == bandTable.constEnd()) {
        qCWarning(lcUi).noquote() << band + " could not be found in this devices supported frequencies: ";
        return;
    }
    resetTo(channelBox, entry->first);
    resetTo(bandwidthBox, entry->second);
    updateSendEnabled();
}

void FrequencyComponent::updateSendEnabled()
{
    const bool enabled = bandBox->currentText() != noChoice && channelBox->currentText() != noChoice &&
                         bandwidthBox->currentText() != noChoice;
    lastSendEnabled = enabled;
    // Emitted on every call, even when the value has not changed.
    emit sendEnabledChanged(enabled);
}

void FrequencyComponent::setFrequencyDisplay(const Velkor::Frequency &frequency)
{
    qCDebug(lcUiTrc) << QString::fromStdString(frequency.band);
    const auto display = convertFrequencyToDisplay(frequency);
    if (!display) {
        qCCritical(lcUi).noquote() << "Failed to convert frequency to display format- Error: " +
                                          errorText(display.error());
        return;
    }
    {
        // Blocked only while the band is picked, so that frequencySelectionUpdated runs once,
        // explicitly, below.
        const QSignalBlocker blocker(bandBox);
        const int band = bandBox->findText(display->band);
        if (band >= 0)
            bandBox->setCurrentIndex(band);
    }
    // Rebuilds the channel and bandwidth lists for the reading's band before they are searched.
    // For "---" it leaves each list holding only "---".
    frequencySelectionUpdated(display->band);
    if (display->band != noChoice) {
        const int channel = channelBox->findText(display->channel);
        if (channel >= 0)
            channelBox->setCurrentIndex(channel);
    } else {
        // The radio reports no band: show what it does report, so the reading is not lost.
        channelBox->addItem(display->channel);
        channelBox->setCurrentIndex(channelBox->count() - 1);
        bandwidthBox->addItem(display->bandwidth);
    }
    const int bandwidth = bandwidthBox->findText(display->bandwidth);
    if (bandwidth >= 0)
        bandwidthBox->setCurrentIndex(bandwidth);
}

void FrequencyComponent::resultValueGet(const std::expected<QVariant, Velkor::Error> &result)
{
    qCDebug(lcUiTrc) << "- Success:" << result.has_value();
    if (!result) {
        qCWarning(lcUi).noquote() << "Failed to get current frequency: " + errorText(result.error());
        // Puts the boxes back to the last reading, undoing any unsent edits. Nothing changes if no
        // reading exists yet.
        if (value)
            setFrequencyDisplay(*value);
        return;
    }
    const auto frequency = updatePayload<RequestType::FREQUENCY_GET>(*result);
    if (!frequency) {
        qCWarning(lcUi).noquote() << "Failed to get current frequency: the update carries no frequency";
        return;
    }
    value = *frequency;
    // Stamped with the local time of receipt, not a time taken from the radio.
    receivedAt = QDateTime::currentDateTime();
    setFrequencyDisplay(*value);
    updateSinceReceivedLabel();
    ageTicker->arm();
}

void FrequencyComponent::resultValueSet(const std::expected<QVariant, Velkor::Error> &result)
{
    qCDebug(lcUiTrc) << "- Success:" << result.has_value();
    if (result) {
        // A confirmed set is followed by a fresh read, so the boxes show what the radio now
        // reports rather than what was sent.
        emit requestValueGet(0);
        return;
    }
    qCWarning(lcUi).noquote() << "Failed to set frequency: " + errorText(result.error());
    // The set failed, so the boxes return to the last reading.
    if (value)
        setFrequencyDisplay(*value);
}

void FrequencyComponent::resultSupportedFrequenciesGet(const std::expected<QVariant, Velkor::Error> &result)
{
    qCDebug(lcUiTrc) << "- Success:" << result.has_value();
    if (!result) {
        qCCritical(lcUi).noquote() << "Updating supported frequencies failed: " + errorText(result.error());
        return;
    }
    // Both a failure and a payload without a list keep the current band table.
    const auto list = updatePayload<RequestType::SUPPORTED_FREQUENCIES_GET>(*result);
    if (!list) {
        qCCritical(lcUi).noquote() << "Updating supported frequencies failed: the update carries no list";
        return;
    }
    setSupportedFrequencies(*list);
}

void FrequencyComponent::updateSinceReceivedLabel()
{
    if (receivedAt)
        timeSinceLabel->setText(getTimeToAsString(*receivedAt));
}

} // namespace VelkorGUI
