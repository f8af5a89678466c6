#pragma once

#include <RadioTypes.h>

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace VelkorGUI {

// The radio's editable name and icon, and read-only facts about it.
class InformationComponent : public QWidget {
    Q_OBJECT

public:
    explicit InformationComponent(const RadioInfo *radio, QWidget *parent = nullptr);

    void resultFirmwareGet(const std::expected<QVariant, Velkor::Error> &result);
    void resultWirelessInfoGet(const std::expected<QVariant, Velkor::Error> &result);
    void populateFirmwareLabels(const Velkor::Firmware &firmware);
    void populateWirelessInfoLabels(const Velkor::WirelessInfo &info);

    QString nameText() const;
    // The value shown for a fact: "Host", "MAC", "Model", "System", "Kernel" or "Type".
    QString fact(const QString &key) const;

signals:
    void nameEdited(QString value);
    void iconEdited(QString path);

public slots:
    // Shows a name that came from elsewhere; only the user's own edits emit nameEdited.
    void editName(const QString &value);

private:
    QLineEdit *nameEdit = nullptr;
    QPushButton *iconButton = nullptr;
    QLabel *hostValue = nullptr;
    QLabel *kernelValue = nullptr;
    QLabel *modelValue = nullptr;
    QLabel *systemValue = nullptr;
    QLabel *macValue = nullptr;
    QLabel *typeValue = nullptr;
};

} // namespace VelkorGUI
