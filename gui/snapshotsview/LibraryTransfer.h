#pragma once

#include <LibraryFile.h>

#include <QObject>

#include <functional>

namespace VelkorGUI {

class Service;
class SnapshotArchive;
class UserPrompts;

// Export of the library with each radio's latest snapshot to one file, and import of such a
// file merged by host: new radios are added, a radio present with other values is changed
// only after the user saw the list of differences. Files are read, written and sealed off the
// GUI thread; a file that cannot be read changes nothing. GUI thread only.
class LibraryTransfer : public QObject {
    Q_OBJECT

public:
    LibraryTransfer(Service *service, SnapshotArchive *archive, QObject *parent = nullptr);

    void setPrompts(std::function<UserPrompts *()> prompts) { this->prompts = std::move(prompts); }

    // Without a passphrase no password goes into the file. `done` hears an error or nothing.
    void exportTo(const QString &path, const QString &passphrase, std::function<void(const QString &error)> done);

    struct ImportResult {
        QString error; // the file could not be used: nothing changed
        int added = 0;
        int updated = 0;
        int kept = 0; // differed, and the user kept the library's values
        int same = 0;
    };
    void importFrom(const QString &path, const QString &passphrase, std::function<void(const ImportResult &)> done);

private:
    std::vector<LibraryEntry> libraryNow() const;
    void applyImport(const LibraryFile &file, std::function<void(const ImportResult &)> done);

    Service *service;
    SnapshotArchive *archive;
    std::function<UserPrompts *()> prompts;
};

} // namespace VelkorGUI
