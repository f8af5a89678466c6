#pragma once

#include <UserData.h>

#include <QWidget>

#include <memory>

class QCheckBox;
class QLabel;

namespace VelkorGUI {

class UserPrompts;

// The settings card: the signed-in user, the program version, and the buttons
// for updates, log export and sign-out.
class SettingsPanel : public QWidget {
    Q_OBJECT

public:
    explicit SettingsPanel(QWidget *parent = nullptr);
    ~SettingsPanel() override;

    void setUser(const UserData &user);
    // Replaces the message boxes and the save dialog (the panel owns the replacement).
    void setPrompts(std::unique_ptr<UserPrompts> replacement);
    // Shows the setting without announcing it.
    void setAskBeforeTrust(bool ask);

signals:
    void signOutRequested();
    void askBeforeTrustChanged(bool ask);

public slots:
    void checkForUpdates();
    void exportLogs();

private:
    QLabel *userValue = nullptr;
    QLabel *emailValue = nullptr;
    std::unique_ptr<UserPrompts> prompts;
    QCheckBox *askBeforeTrust = nullptr;
};

} // namespace VelkorGUI
