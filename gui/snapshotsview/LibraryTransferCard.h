#pragma once

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace VelkorGUI {

class LibraryTransfer;
class UserPrompts;

// The settings page's card for the library file: export (passwords only when asked, then
// under a passphrase typed twice) and import.
class LibraryTransferCard : public QWidget {
    Q_OBJECT

public:
    LibraryTransferCard(LibraryTransfer *transfer, std::function<UserPrompts *()> prompts, QWidget *parent = nullptr);

    QPushButton *exportButton() const { return exportLibrary; }
    QPushButton *importButton() const { return importLibrary; }
    QCheckBox *passwordsBox() const { return withPasswords; }
    QLabel *status() const { return statusLabel; }

    void exportToFile();
    void importFromFile();

private:
    void busy(bool on);

    LibraryTransfer *transfer;
    std::function<UserPrompts *()> prompts;
    QCheckBox *withPasswords;
    QPushButton *exportLibrary;
    QPushButton *importLibrary;
    QLabel *statusLabel;
};

} // namespace VelkorGUI
