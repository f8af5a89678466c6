#pragma once

#include <UserData.h>

#include <QWidget>

#include <memory>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace VelkorGUI {

class LogExportTask;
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
    // Where the radio passwords are kept and why, in plain words (one note, replaced when it changes).
    void setPasswordNote(const QString &text);
    QString passwordNote() const;

signals:
    void signOutRequested();
    // After the user was told the outcome of a log export.
    void logExportFinished(bool succeeded);
    void askBeforeTrustChanged(bool ask);

public slots:
    void checkForUpdates();
    // Asks for the archive, then packs the logs in the background with progress here.
    void exportLogs();

private:
    void onExportProgress(int percent);
    void onExportFinished(const QString &archivePath, const QString &error);

    QLabel *userValue = nullptr;
    QLabel *emailValue = nullptr;
    QPushButton *exportButton = nullptr;
    QWidget *exportActivity = nullptr;
    QProgressBar *exportProgress = nullptr;
    LogExportTask *exportTask = nullptr;
    std::unique_ptr<UserPrompts> prompts;
    QCheckBox *askBeforeTrust = nullptr;
    QLabel *passwordsNote = nullptr;
};

} // namespace VelkorGUI
