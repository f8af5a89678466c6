/*
 * Builds the settings card for the library file: a header, an explanation, the password check box,
 * Export and Import buttons and a status line, and runs LibraryTransfer from the buttons. Each
 * action gets its dialogs from the prompts function, disables both buttons while the transfer runs
 * and puts the outcome in the status line when the callback comes back. A QPointer guard drops
 * that callback when the card has been destroyed meanwhile.
 */
#include "LibraryTransferCard.h"

#include "LibraryTransfer.h"

#include <UserPrompts.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace VelkorGUI {

namespace {

// File-dialog filter shared by export and import.
const QString kFilter = QStringLiteral("Quillmast library (*.json)");

} // namespace

LibraryTransferCard::LibraryTransferCard(LibraryTransfer *transfer, std::function<UserPrompts *()> prompts,
                                         QWidget *parent)
    : QWidget(parent), transfer(transfer), prompts(std::move(prompts))
{
    // Object names here and below are what style sheets can select by.
    setObjectName(QStringLiteral("settings-panel"));
    setFixedWidth(343);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("section-container"));
    auto *headerLayout = new QHBoxLayout(header);
    auto *title = new QLabel(QStringLiteral("Library file"), header);
    title->setObjectName(QStringLiteral("section-label"));
    headerLayout->addWidget(title);
    outer->addWidget(header);

    auto *content = new QWidget(this);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(10);
    auto *about = new QLabel(QStringLiteral("Every radio with its latest snapshot, in one file. An import adds "
                                            "the radios this library lacks and asks before it changes one it has."),
                             content);
    about->setObjectName(QStringLiteral("form-key"));
    about->setWordWrap(true);
    layout->addWidget(about);
    // Its state is read only when an export starts.
    withPasswords = new QCheckBox(QStringLiteral("Include passwords"), content);
    withPasswords->setToolTip(QStringLiteral("Sealed with a passphrase you type; needed again to import them"));
    layout->addWidget(withPasswords);
    auto *buttons = new QHBoxLayout;
    exportLibrary = new QPushButton(QStringLiteral("Export\u2026"), content);
    importLibrary = new QPushButton(QStringLiteral("Import\u2026"), content);
    buttons->addWidget(exportLibrary);
    buttons->addWidget(importLibrary);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    statusLabel = new QLabel(content);
    statusLabel->setObjectName(QStringLiteral("form-key"));
    statusLabel->setWordWrap(true);
    // Plain text, so paths and error messages are shown as they are and never taken as rich text.
    statusLabel->setTextFormat(Qt::PlainText);
    // Hidden until the first export or import.
    statusLabel->hide();
    layout->addWidget(statusLabel);
    outer->addWidget(content);

    connect(exportLibrary, &QPushButton::clicked, this, &LibraryTransferCard::exportToFile);
    connect(importLibrary, &QPushButton::clicked, this, &LibraryTransferCard::importFromFile);
}

// Both buttons are switched together, so this card runs at most one transfer at a time.
void LibraryTransferCard::busy(bool on)
{
    exportLibrary->setEnabled(!on);
    importLibrary->setEnabled(!on);
}

void LibraryTransferCard::exportToFile()
{
    UserPrompts *ask = prompts ? prompts() : nullptr;
    // Without a prompts provider, or when it gives none, the click does nothing.
    if (!ask)
        return;
    const QString path = ask->saveFileName(this, QStringLiteral("Export library"),
                                           QDir::home().filePath(QStringLiteral("quillmast-library.json")), kFilter,
                                           QStringLiteral("json"));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    QString passphrase;
    // Unchecked, the passphrase stays empty and no password goes into the file; checked, an empty
    // first answer cancels the export, and the second answer has to match the first.
    if (withPasswords->isChecked()) {
        passphrase = ask->password(this, QStringLiteral("Export library"),
                                   QStringLiteral("A passphrase to seal the passwords with (needed to import them):"));
        if (passphrase.isEmpty())
            return;
        if (ask->password(this, QStringLiteral("Export library"), QStringLiteral("The passphrase once more:")) != passphrase) {
            ask->warning(this, QStringLiteral("Export library"), QStringLiteral("The two passphrases differ; nothing was exported."));
            return;
        }
    }
    busy(true);
    statusLabel->setText(QStringLiteral("Exporting\u2026"));
    statusLabel->show();
    // The guard rides along with this, and this is used only once the guard shows the card still
    // exists.
    transfer->exportTo(path, passphrase, [this, guard = QPointer<LibraryTransferCard>(this), path](const QString &error) {
        if (!guard)
            return;
        busy(false);
        statusLabel->setText(error.isEmpty() ? QStringLiteral("Exported to %1").arg(QDir::toNativeSeparators(path))
                                             : QStringLiteral("Not exported: ") + error);
    });
}

void LibraryTransferCard::importFromFile()
{
    UserPrompts *ask = prompts ? prompts() : nullptr;
    if (!ask)
        return;
    const QString path = ask->openFileName(this, QStringLiteral("Import library"), kFilter);
    if (path.isEmpty())
        return;
    QString passphrase;
    // The file is peeked at only to decide whether to ask for a passphrase; a file that cannot be
    // opened or is too large gets no question, and the transfer's own read reports the problem. An
    // empty answer imports without passwords.
    if (QFile in(path); in.open(QIODevice::ReadOnly) && in.size() <= LibraryFile::kMaxBytes &&
                        LibraryFile::needsPassphrase(in.read(LibraryFile::kMaxBytes)))
        passphrase = ask->password(this, QStringLiteral("Import library"),
                                   QStringLiteral("The file holds sealed passwords. Their passphrase "
                                                  "(leave empty to import without passwords):"));
    busy(true);
    statusLabel->setText(QStringLiteral("Importing\u2026"));
    statusLabel->show();
    transfer->importFrom(path, passphrase,
                         [this, guard = QPointer<LibraryTransferCard>(this)](const LibraryTransfer::ImportResult &r) {
                             if (!guard)
                                 return;
                             busy(false);
                             // An error replaces the counts, since a file that could not be used
                             // changed nothing.
                             statusLabel->setText(
                                 r.error.isEmpty()
                                     ? QStringLiteral("Imported: %1 added, %2 changed, %3 kept as they were, %4 the same")
                                           .arg(r.added)
                                           .arg(r.updated)
                                           .arg(r.kept)
                                           .arg(r.same)
                                     : QStringLiteral("Nothing imported: ") + r.error);
                         });
}

} // namespace VelkorGUI
