/*
 * Builds the settings card and runs its actions: filling in the user and the password note,
 * setting the trust checkbox quietly from outside, starting the updater, and exporting logs. A log
 * export runs in a fixed order. exportLogs gathers the log files, asks for an archive name through
 * the prompts object, and starts the background LogExportTask. The task's progressed and finished
 * signals then drive the progress bar and the closing message. Every dialog goes through the
 * prompts object, so setPrompts changes how all warnings, confirmations and the save dialog
 * appear.
 */
#include "SettingsPanel.h"

#include "AppLog.h"
#include "LogCategories.h"
#include "LogExport.h"
#include "LogExportTask.h"
#include "MaintenanceTool.h"
#include "UserPrompts.h"

#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace VelkorGUI {

namespace {

const QString kVersion = QStringLiteral("1.2.0");
const QString kExportTitle = QStringLiteral("Export Logs");

// Passing the parent here makes the widget tree, not the caller, own and delete the label; the
// object name is what the style sheet selects on.
QLabel *formLabel(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    // The user's name and email come from the account service; never read them as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// Starts with dialog-based prompts so prompts is never null, even before any setPrompts call; the
// fixed width is the same 343 pixels the shared database card uses.
SettingsPanel::SettingsPanel(QWidget *parent) : QWidget(parent), prompts(std::make_unique<DialogPrompts>())
{
    qCDebug(lcUiTrc) << "Constructor";
    setFixedWidth(343);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *card = new QWidget(this);
    card->setObjectName(QStringLiteral("settings-panel"));
    card->setStyleSheet(QStringLiteral("QWidget#settings-panel { border-radius: 4px; }"));
    outer->addWidget(card);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->setSpacing(0);

    auto *header = new QWidget(card);
    header->setObjectName(QStringLiteral("section-container"));
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->addWidget(formLabel(QStringLiteral("Settings"), QStringLiteral("section-label"), header));
    cardLayout->addWidget(header);

    auto *content = new QVBoxLayout;
    content->setContentsMargins(20, 16, 20, 16);
    content->setSpacing(0);
    cardLayout->addLayout(content);

    auto *form = new QFormLayout;
    form->setSpacing(10);
    form->setContentsMargins(0, 0, 0, 0);
    form->setLabelAlignment(Qt::AlignLeft);
    form->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Kept in members so setUser can fill them later; both start empty.
    userValue = formLabel(QString(), QStringLiteral("form-value"), card);
    emailValue = formLabel(QString(), QStringLiteral("form-value"), card);
    form->addRow(formLabel(QStringLiteral("User"), QStringLiteral("form-key"), card), userValue);
    form->addRow(formLabel(QStringLiteral("Email"), QStringLiteral("form-key"), card), emailValue);
    form->addRow(formLabel(QStringLiteral("Version"), QStringLiteral("form-key"), card),
                 formLabel(kVersion, QStringLiteral("form-value"), card));
    content->addLayout(form);
    content->addSpacing(16);

    auto *buttonRow = new QHBoxLayout;
    auto *updatesButton = new QPushButton(QStringLiteral("Check for updates"), card);
    exportButton = new QPushButton(QStringLiteral("Export logs"), card);
    buttonRow->addWidget(updatesButton);
    buttonRow->addSpacing(8);
    buttonRow->addWidget(exportButton);
    content->addLayout(buttonRow);
    content->addSpacing(8);

    // Shown only while an export runs; hidden, it takes no room.
    exportActivity = new QWidget(card);
    auto *activityLayout = new QVBoxLayout(exportActivity);
    activityLayout->setContentsMargins(0, 0, 0, 8);
    activityLayout->setSpacing(4);
    auto *exportStatus = new QLabel(QStringLiteral("Exporting logs\u2026"), exportActivity);
    exportStatus->setTextFormat(Qt::PlainText);
    exportStatus->setObjectName(QStringLiteral("form-key"));
    // The range 0..100 matches the percent values onExportProgress passes straight through.
    exportProgress = new QProgressBar(exportActivity);
    exportProgress->setRange(0, 100);
    exportProgress->setTextVisible(false);
    exportProgress->setFixedHeight(6);
    exportProgress->setAccessibleName(QStringLiteral("Log export progress"));
    activityLayout->addWidget(exportStatus);
    activityLayout->addWidget(exportProgress);
    content->addWidget(exportActivity);
    exportActivity->hide();

    // A child of the panel, so it lives as long as the panel; its finished signal is the only
    // thing that hides the activity row and re-enables the export button.
    exportTask = new LogExportTask(this);
    connect(exportTask, &LogExportTask::progressed, this, &SettingsPanel::onExportProgress);
    connect(exportTask, &LogExportTask::finished, this, &SettingsPanel::onExportFinished);

    askBeforeTrust = new QCheckBox(QStringLiteral("Ask before trusting a new radio"), card);
    askBeforeTrust->setToolTip(
        QStringLiteral("Off: a radio's key is trusted at the first contact. "
                       "On: the first contact waits until you trust the key in the radio's column."));
    content->addWidget(askBeforeTrust);
    content->addSpacing(8);
    // Only user clicks reach this signal, because setAskBeforeTrust blocks it while loading a
    // stored value.
    connect(askBeforeTrust, &QCheckBox::toggled, this, &SettingsPanel::askBeforeTrustChanged);

    passwordsNote = new QLabel(card);
    passwordsNote->setObjectName(QStringLiteral("settings-passwords-note"));
    // It names a file path: plain text, never markup.
    passwordsNote->setTextFormat(Qt::PlainText);
    passwordsNote->setWordWrap(true);
    passwordsNote->setTextInteractionFlags(Qt::TextSelectableByMouse);
    passwordsNote->setAccessibleName(QStringLiteral("Where the radio passwords are kept"));
    // Hidden until setPasswordNote gives it text.
    passwordsNote->hide();
    content->addWidget(passwordsNote);
    content->addSpacing(8);

    auto *signOutButton = new QPushButton(QStringLiteral("Sign out"), card);
    content->addWidget(signOutButton);
    content->addSpacing(8);

    connect(updatesButton, &QPushButton::clicked, this, &SettingsPanel::checkForUpdates);
    connect(exportButton, &QPushButton::clicked, this, &SettingsPanel::exportLogs);
    // Sign-out is only forwarded; the panel itself changes nothing when it is clicked.
    connect(signOutButton, &QPushButton::clicked, this, &SettingsPanel::signOutRequested);
}

SettingsPanel::~SettingsPanel() = default;

void SettingsPanel::setUser(const UserData &user)
{
    userValue->setText(user.name);
    emailValue->setText(user.email);
}

// A null replacement is ignored and the current prompts stay, so every later prompts-> call can
// dereference without a check.
void SettingsPanel::setPrompts(std::unique_ptr<UserPrompts> replacement)
{
    if (replacement)
        prompts = std::move(replacement);
}

// The blocker suppresses toggled until the end of this scope, so a loaded value does not echo back
// through askBeforeTrustChanged as if the user had changed it.
void SettingsPanel::setAskBeforeTrust(bool ask)
{
    const QSignalBlocker quiet(askBeforeTrust);
    askBeforeTrust->setChecked(ask);
}

// Empty text both clears and hides the note, so it takes no room; any other text replaces the
// previous note and shows it.
void SettingsPanel::setPasswordNote(const QString &text)
{
    passwordsNote->setText(text);
    passwordsNote->setVisible(!text.isEmpty());
}

QString SettingsPanel::passwordNote() const
{
    return passwordsNote->text();
}

// Both failure paths only log a warning; the user sees no dialog when the tool is missing or will
// not start.
void SettingsPanel::checkForUpdates()
{
    qCDebug(lcUiTrc) << "Check for updates";
    const std::optional<QString> tool = MaintenanceTool::locate(false);
    if (!tool) {
        qCWarning(lcUi) << "Maintenance tool not found \u2014 is the app installed?";
        return;
    }
    if (!MaintenanceTool::startUpdater(*tool))
        qCWarning(lcUi) << "Could not start the maintenance tool" << *tool;
}

void SettingsPanel::exportLogs()
{
    qCDebug(lcUiTrc) << "Export logs";
    // While an export runs the button is disabled, but the slot is public and can still be called
    // directly, so a second call is ignored here.
    if (exportTask->isRunning())
        return;
    // Collected before the save dialog so the user is not asked where to save when there is
    // nothing to save.
    const QStringList files = LogExport::logFiles(AppLog::logDirectory());
    if (files.isEmpty()) {
        prompts->warning(this, kExportTitle, QStringLiteral("No log files found."));
        return;
    }

    // The proposed file sits in the home directory, named by LogExport from today's date.
    const QString proposed = QDir::homePath() + QLatin1Char('/') + LogExport::proposedFileName(QDate::currentDate());
    const QString chosen = prompts->saveFileName(this, kExportTitle, proposed, QStringLiteral("ZIP Archives (*.zip)"),
                                                 QStringLiteral("zip"));
    // An empty name means the dialog was cancelled.
    if (chosen.isEmpty())
        return;

    // The dialog asked about the name it returned; a file under the name actually
    // written ("logs.tar" becomes "logs.tar.zip") has not been asked about yet.
    const QString archive = LogExport::withZipSuffix(chosen);
    // Only a name that withZipSuffix changed needs this second question. If the name came back
    // unchanged, the save dialog has already handled overwriting. Declining ends the export with
    // nothing started.
    if (archive != chosen && QFileInfo::exists(archive) &&
        !prompts->confirm(
            this, kExportTitle,
            QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(archive).fileName()),
            QStringLiteral("Replace")))
        return;

    // The button stays disabled and the bar visible until onExportFinished; the bar is reset so a
    // previous run's last value does not show at the start.
    exportButton->setEnabled(false);
    exportProgress->setValue(0);
    exportActivity->show();
    exportTask->start(archive, files);
}

void SettingsPanel::onExportProgress(int percent)
{
    exportProgress->setValue(percent);
}

// An empty error means success. The row is hidden and the button re-enabled before any message,
// and on both paths logExportFinished is emitted only after the prompt call returns.
void SettingsPanel::onExportFinished(const QString &archivePath, const QString &error)
{
    exportActivity->hide();
    exportButton->setEnabled(true);
    if (!error.isEmpty()) {
        // The detailed error goes only to the log; the user gets a fixed sentence.
        qCWarning(lcUi).noquote() << "Log export failed:" << error;
        prompts->warning(this, kExportTitle, QStringLiteral("Failed to export logs."));
        emit logExportFinished(false);
        return;
    }
    qCInfo(lcUi) << "Logs exported to" << archivePath;
    prompts->information(this, kExportTitle,
                         QStringLiteral("Logs exported to:\n%1").arg(QDir::toNativeSeparators(archivePath)));
    emit logExportFinished(true);
}

} // namespace VelkorGUI
