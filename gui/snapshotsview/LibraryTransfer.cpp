/*
 * Exports the radio library to a file and imports one back. libraryNow copies each manager entry
 * into a LibraryEntry; exportTo adds each radio's first listed archived snapshot, then encodes the
 * file with the passphrase and writes it on the thread pool. importFrom reads and decodes the file
 * on the pool and hands it to applyImport on the GUI thread, which plans the merge against the
 * current library, asks before taking the file's values for radios that differ, applies the
 * changes through the service and saves the imported snapshots to the archive. Callers hear the
 * outcome only through their done callbacks.
 */
#include "LibraryTransfer.h"

#include <Manager.h>
#include <Service.h>
#include <SnapshotArchive.h>
#include <UserPrompts.h>

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QSaveFile>
#include <QThreadPool>

namespace VelkorGUI {

namespace {

// At most this many difference lines are listed in the question; the rest are summed up as a
// count.
constexpr int kListedInQuestion = 12;

// Runs `work` on the thread pool and hands its result to `then` on the GUI thread, unless
// `context` is gone by then.
template <typename Result>
void offThread(QObject *context, std::function<Result()> work, std::function<void(const Result &)> then)
{
    // The pointer is checked twice: once on the pool thread to skip queueing when the context is
    // already gone, and again in the queued call, because the object can be destroyed between the
    // two.
    QPointer<QObject> guard(context);
    QThreadPool::globalInstance()->start([guard, work = std::move(work), then = std::move(then)] {
        Result result = work();
        if (!guard)
            return;
        // Back to the GUI thread with the result.
        QMetaObject::invokeMethod(
            guard.data(), [guard, then, result = std::move(result)] {
                if (guard)
                    then(result);
            },
            Qt::QueuedConnection);
    });
}

} // namespace

LibraryTransfer::LibraryTransfer(Service *service, SnapshotArchive *archive, QObject *parent)
    : QObject(parent), service(service), archive(archive)
{
}

std::vector<LibraryEntry> LibraryTransfer::libraryNow() const
{
    std::vector<LibraryEntry> out;
    Manager *manager = service->radioManager();
    for (const QString &host : manager->hosts()) {
        const auto info = manager->getRadioInfo(host);
        // An entry the manager cannot describe is left out of the library.
        if (!info)
            continue;
        const RadioInfo &r = **info;
        LibraryEntry e;
        e.host = host;
        e.name = r.name.value_or(QString());
        e.iconPath = r.iconPath.value_or(QString());
        e.state = r.state;
        e.isBase = r.isBase;
        e.username = r.username;
        e.password = r.password;
        // Whether a password exists is recorded apart from the password itself.
        e.hasPassword = !r.password.isEmpty();
        out.push_back(std::move(e));
    }
    return out;
}

void LibraryTransfer::exportTo(const QString &path, const QString &passphrase, std::function<void(const QString &)> done)
{
    auto file = std::make_shared<LibraryFile>();
    file->radios = libraryNow();
    file->exportedAt = QDateTime::currentDateTimeUtc();
    // Countdown with one slot per radio plus one for the call at the end of exportTo, so the file
    // is written only after every list callback and the loop itself are done, whether the
    // callbacks answer at once or later. With 3 radios it starts at 4: the callbacks bring it to 1
    // and the final call to 0, which starts the write; with no radios that final call writes at
    // once.
    auto remaining = std::make_shared<int>(static_cast<int>(file->radios.size()) + 1);
    auto finish = [this, file, path, passphrase, done, remaining] {
        if (--*remaining > 0)
            return;
        offThread<QString>(
            this,
            [file, path, passphrase]() -> QString {
                auto bytes = file->write(passphrase);
                if (!bytes)
                    return bytes.error();
                QSaveFile out(path);
                // QSaveFile replaces the target only on commit, after every byte was written, so a
                // failed export leaves any earlier file in place.
                if (!out.open(QIODevice::WriteOnly) || out.write(*bytes) != bytes->size() || !out.commit())
                    return QStringLiteral("%1 could not be written: %2").arg(path, out.errorString());
                // An empty text means success.
                return {};
            },
            [done](const QString &error) {
                if (done)
                    done(error);
            });
    };
    for (std::size_t i = 0; i < file->radios.size(); ++i)
        archive->list(file->radios[i].host, [file, i, finish](const auto &snapshots, const QString &) {
            if (!snapshots.empty())
                file->radios[i].snapshot = snapshots.front();
            finish();
        });
    finish();
}

void LibraryTransfer::importFrom(const QString &path, const QString &passphrase,
                                 std::function<void(const ImportResult &)> done)
{
    using Read = std::expected<LibraryFile, QString>;
    offThread<Read>(
        this,
        [path, passphrase]() -> Read {
            QFile in(path);
            if (!in.open(QIODevice::ReadOnly))
                return std::unexpected(QStringLiteral("%1 could not be opened: %2").arg(path, in.errorString()));
            // The size is checked before readAll, so an oversized file is refused without reading
            // it into memory.
            if (in.size() > LibraryFile::kMaxBytes)
                return std::unexpected(QStringLiteral("The file is larger than a library file can be."));
            return LibraryFile::read(in.readAll(), passphrase);
        },
        [this, done](const Read &read) {
            if (!read) {
                // A file that could not be read or decoded reports only its error, and the library
                // is left untouched.
                if (done)
                    done({read.error()});
                return;
            }
            applyImport(*read, done);
        });
}

void LibraryTransfer::applyImport(const LibraryFile &file, std::function<void(const ImportResult &)> done)
{
    // Planned against the library as it is when the file has been decoded, not when the import was
    // asked for.
    const std::vector<ImportLine> lines = planImport(file, libraryNow());
    ImportResult result;
    QStringList differences;
    for (const ImportLine &line : lines)
        if (line.kind == ImportLine::Kind::Update)
            for (const QString &d : line.differences)
                differences << QStringLiteral("• %1 %2").arg(line.incoming.host, d);
    bool overwrite = false;
    if (!differences.isEmpty()) {
        const qsizetype total = differences.size();
        // With 15 differences the question lists the first 12 and then "and 3 more".
        if (total > kListedInQuestion) {
            differences = differences.mid(0, kListedInQuestion);
            differences << QStringLiteral("• and %1 more").arg(total - kListedInQuestion);
        }
        UserPrompts *ask = prompts ? prompts() : nullptr;
        // Without a prompts provider, or when the user declines, overwrite stays false and
        // differing radios keep the library's values.
        overwrite = ask && ask->confirm(QApplication::activeWindow(), QStringLiteral("Import library"),
                                        QStringLiteral("Radios in the file differ from the library:\n%1\n\n"
                                                       "Take the file's values for them? Otherwise the library "
                                                       "keeps its own; new radios are added either way.")
                                            .arg(differences.join(QLatin1Char('\n'))),
                                        QStringLiteral("Take the file's values"));
    }
    std::vector<SettingsSnapshot> snapshots;
    QString newBase;
    for (const ImportLine &line : lines) {
        const LibraryEntry &e = line.incoming;
        switch (line.kind) {
        case ImportLine::Kind::Same:
            // A radio that is the same still gets its snapshot imported below.
            ++result.same;
            break;
        case ImportLine::Kind::Update:
            if (!overwrite) {
                ++result.kept;
                // This continue goes to the next line of the plan, skipping the snapshot step
                // after the switch.
                continue; // neither its values nor its snapshot
            }
            service->setName(e.host, e.name);
            service->setIcon(e.host, e.iconPath);
            service->setState(e.host, e.state);
            if (e.isBase)
                newBase = e.host;
            ++result.updated;
            break;
        case ImportLine::Kind::Add: {
            auto *info = new RadioInfo;
            info->host = e.host;
            // An empty name or icon is left unset in the new entry.
            if (!e.name.isEmpty())
                info->name = e.name;
            if (!e.iconPath.isEmpty())
                info->iconPath = e.iconPath;
            info->state = e.state;
            info->username = e.username;
            info->password = e.password;
            service->addRadio(info);
            if (e.isBase)
                newBase = e.host;
            ++result.added;
            break;
        }
        }
        if (e.snapshot) {
            SettingsSnapshot s = *e.snapshot;
            // The copy gets id 0 and the Imported cause, and wraps the old cause text: "X" becomes
            // "imported (X)".
            s.id = 0;
            s.cause = SnapshotCause::Imported;
            s.causeText = QStringLiteral("imported (%1)").arg(e.snapshot->causeText);
            snapshots.push_back(std::move(s));
        }
    }
    // One base device: the file's, when the library has none of its own yet.
    if (!newBase.isEmpty() && !service->radioManager()->getBaseRadio())
        service->setBaseDevice(newBase);
    // Without snapshots done runs at once; otherwise only after the archive save, and since the
    // radios have already changed by then, an archive error is added as a note on the result.
    if (snapshots.empty()) {
        if (done)
            done(result);
        return;
    }
    archive->save(snapshots, [done, result](const auto &, const QString &error) {
        ImportResult r = result;
        if (!error.isEmpty())
            r.error = QStringLiteral("The radios were imported, their snapshots not: ") + error;
        if (done)
            done(r);
    });
}

} // namespace VelkorGUI
