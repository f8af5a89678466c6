#pragma once

#include <RadioTypes.h>

#include <QWidget>

class QFrame;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace VelkorGUI {

// The form for entering a new radio: name, icon, IPv4 host and log-in credentials.
// It stays open and clears itself after each add, so radios can be entered in a row.
class AddDevice : public QWidget {
    Q_OBJECT

public:
    AddDevice(const QString &host, const QString &username, const QString &password, QWidget *parent = nullptr);

    QString selectedIconPath() const { return selectedIcon; }

signals:
    void closePanel();
    // The receiver takes ownership of radioInfo.
    void addRadio(VelkorGUI::RadioInfo *radioInfo);

public slots:
    void addRadioPressed();
    void clearInputs();

private:
    bool validate();
    void setSelectedIcon(const QString &path);

    QLineEdit *nameEdit = nullptr;
    QPushButton *iconButton = nullptr;
    QLineEdit *hostEdit = nullptr;
    QLineEdit *usernameEdit = nullptr;
    QLineEdit *passwordEdit = nullptr;
    QFrame *passwordFrame = nullptr;
    QToolButton *passwordToggle = nullptr;
    QPushButton *addButton = nullptr;
    QString selectedIcon;
};

// Sets the "invalid" property the style sheet draws a red border for, and re-polishes
// so the border changes now rather than at the next polish.
void setInvalid(QWidget *widget, bool invalid);

} // namespace VelkorGUI
