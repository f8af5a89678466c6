#pragma once

#include <RadioTypes.h>

#include <QWidget>

class QPushButton;

namespace VelkorGUI {

class FrequencyComponent;
class JobPanel;
class JobRunner;
class ValueConfigComponent;

// The column for several selected radios: one MCS, one power and one frequency panel whose
// values go to all of them. It shows no current values (the radios may differ); it only sends.
class MultiConfig : public QWidget {
    Q_OBJECT

public:
    // With `jobs`, the column also shows what its changes did on each radio.
    MultiConfig(const SupportedFrequenciesVec &supportedFrequencies, bool hasBaseRadio, JobRunner *jobs = nullptr,
                QWidget *parent = nullptr);

    JobPanel *jobPanel() const { return outcomes; }

signals:
    void setMcs(const QString &value);
    void setPower(const QString &value);
    void setFrequency(const Velkor::Frequency &value);
    void updateSupportedFrequencies(const VelkorGUI::SupportedFrequenciesVec &supportedFrequencies);
    void updateHasBaseRadio(bool hasBaseRadio);
    void closePanel();

private:
    ValueConfigComponent *mcsComponent = nullptr;
    ValueConfigComponent *powerComponent = nullptr;
    FrequencyComponent *frequencyComponent = nullptr;
    JobPanel *outcomes = nullptr;
};

} // namespace VelkorGUI
