/*
 * Builds the column that sends one MCS, power or frequency value to several radios at once. The
 * constructor lays out a header with a close button, two value panels, a frequency panel with its
 * Set button and, when a job runner is given, a job panel. Nothing is handled here. Each panel's
 * request is forwarded as this widget's own signal, and the two update signals are forwarded into
 * the frequency panel, so the owner drives everything through signals.
 */
#include "MultiConfig.h"

#include "ColumnParts.h"
#include "FrequencyComponent.h"
#include "ValueConfigComponent.h"

#include <JobPanel.h>
#include <LogCategories.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace VelkorGUI {

MultiConfig::MultiConfig(const SupportedFrequenciesVec &supportedFrequencies, bool hasBaseRadio, JobRunner *jobs,
                         QWidget *parent)
    : QWidget(parent)
{
    qCDebug(lcUiTrc) << "Constructor";
    setStyleSheet(QStringLiteral("border-radius: 4px;"));
    QVBoxLayout *layout = buildColumnFrame(this);

    QWidget *header = makeSectionContainer({15, 0, 0, 0});
    auto *headerLayout = static_cast<QHBoxLayout *>(header->layout());
    headerLayout->addWidget(makeSectionLabel(QStringLiteral("Multi-Config")), 1);
    QPushButton *closeButton = makeCloseButton();
    headerLayout->addWidget(closeButton, 0, Qt::AlignRight);
    connect(closeButton, &QPushButton::pressed, this, &MultiConfig::closePanel);
    layout->addWidget(header);
    layout->addSpacing(10);

    auto *valueRow = new QHBoxLayout;
    valueRow->setSpacing(15);
    valueRow->setContentsMargins(20, 0, 20, 0);
    // With no current value and the MULTI type, the panel has nothing to read back, and only its
    // set requests are connected below.
    mcsComponent =
        new ValueConfigComponent(QStringLiteral("MCS"), RequestType::MCS_SET, std::nullopt, PanelType::MULTI);
    powerComponent =
        new ValueConfigComponent(QStringLiteral("Power"), RequestType::POWER_SET, std::nullopt, PanelType::MULTI);
    valueRow->addWidget(mcsComponent);
    valueRow->addWidget(powerComponent);
    layout->addLayout(valueRow);
    connect(mcsComponent, &ValueConfigComponent::requestValueSet, this, &MultiConfig::setMcs);
    connect(powerComponent, &ValueConfigComponent::requestValueSet, this, &MultiConfig::setPower);

    layout->addSpacing(10);
    layout->addWidget(makeSeparator(2));

    frequencyComponent = new FrequencyComponent(std::nullopt, supportedFrequencies);
    frequencyComponent->setContentsMargins(20, 0, 20, 0);
    frequencyComponent->setHasBaseRadio(hasBaseRadio);
    layout->addWidget(frequencyComponent);
    connect(frequencyComponent, &FrequencyComponent::requestValueSet, this, &MultiConfig::setFrequency);
    // These are signal-to-signal connections, so the owner pushes a new frequency list or
    // base-radio flag through this widget and never reaches the panel directly.
    connect(this, &MultiConfig::updateSupportedFrequencies, frequencyComponent,
            &FrequencyComponent::setSupportedFrequencies);
    connect(this, &MultiConfig::updateHasBaseRadio, frequencyComponent, &FrequencyComponent::setHasBaseRadio);

    auto *setRow = new QHBoxLayout;
    setRow->setContentsMargins(0, 10, 20, 10);
    auto *setButton = new QPushButton(QStringLiteral("Set"));
    setButton->setFixedWidth(130);
    // The button starts in the panel's current send state and then follows sendEnabledChanged;
    // pressing it only triggers the panel's sendPressed.
    setButton->setEnabled(frequencyComponent->sendEnabled());
    setRow->addWidget(setButton, 0, Qt::AlignRight);
    layout->addLayout(setRow);
    connect(setButton, &QPushButton::pressed, frequencyComponent, &FrequencyComponent::sendPressed);
    connect(frequencyComponent, &FrequencyComponent::sendEnabledChanged, setButton, &QPushButton::setEnabled);

    // Without a runner, outcomes stays null, so jobPanel() returns null.
    if (jobs) {
        outcomes = new JobPanel(jobs);
        layout->addWidget(outcomes);
    }
}

} // namespace VelkorGUI
