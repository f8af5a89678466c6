/*
 * Checks the application's day log: the line format, pruning of old day files, the installed
 * message handler, newlines inside messages, appending on a second start, the two size caps of a
 * day's file, and the move to a new day's file. AppLog keeps one current file for the process.
 * openDailyLog opens it, optionally for a given moment; install or
 * qInstallMessageHandler(AppLog::messageHandler) routes Qt messages into it; closeLog ends it.
 * Each case puts Qt's default handler back before it reads the file. main points the XDG folders
 * at a temporary directory before QApplication exists, so the log directory resolves inside it.
 */
#include "AppLog.h"
#include "Application.h"
#include "LogCategories.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace VelkorGUI;

// Lets QtMsgType serve as a column type in formatLine_data.
Q_DECLARE_METATYPE(QtMsgType)

namespace {

QString readAll(const QString &path)
{
    // Returns an empty string when the file cannot be opened, so the contains() checks fail rather
    // than crash.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class AppLogTest : public QObject {
    Q_OBJECT

private slots:
    void formatLine_data();
    void formatLine();
    void pruning_data();
    void pruning();
    void handlerWritesCategorisedLines();
    void outsideTextCannotForgeALine();
    void secondStartAppends();
    void fullDayFileTakesWarningsOnly();
    void warningsStopAtTheSecondCap();
    void nextDayMovesToItsOwnFile();
    void windowStartsAndCloses();
};

void AppLogTest::formatLine_data()
{
    QTest::addColumn<QtMsgType>("type");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("line");

    // Each row gives type, category, source file, function, message and the expected line; the
    // fixed time 14:03:22.123 makes the prefix predictable.
    QTest::newRow("debug") << QtDebugMsg << "velkor.gui.ui"
                           << ""
                           << ""
                           << "Refresh"
                           << "14:03:22.123 - [DEBUG][velkor.gui.ui]: Refresh\n";
    QTest::newRow("warning") << QtWarningMsg << "velkor.gui.manager"
                             << ""
                             << ""
                             << "x"
                             << "14:03:22.123 - [WARN][velkor.gui.manager]: x\n";
    QTest::newRow("critical") << QtCriticalMsg << "c"
                              << ""
                              << ""
                              << "m"
                              << "14:03:22.123 - [CRIT][c]: m\n";
    QTest::newRow("info") << QtInfoMsg << "c"
                          << ""
                          << ""
                          << "m"
                          << "14:03:22.123 - [INFO][c]: m\n";
    // With an empty message the colon is dropped as well.
    QTest::newRow("empty message") << QtInfoMsg << "c"
                                   << ""
                                   << ""
                                   << ""
                                   << "14:03:22.123 - [INFO][c]\n";
    // An absent category, like the "default" one below, drops the category brackets entirely.
    QTest::newRow("no category") << QtWarningMsg << ""
                                 << ""
                                 << ""
                                 << "bare text"
                                 << "14:03:22.123 - [WARN]: bare text\n";
    QTest::newRow("default category") << QtDebugMsg << "default"
                                      << ""
                                      << ""
                                      << "bare"
                                      << "14:03:22.123 - [DEBUG]: bare\n";
    // Only the file's base name and the bare function name remain, with the 42 set in formatLine:
    // C:/x/y/widget.cc and int A::B::run(int) become (widget.cc:42)[run].
    QTest::newRow("location") << QtDebugMsg << "velkor.gui.ui"
                              << "C:/x/y/widget.cc"
                              << "int A::B::run(int)"
                              << "go"
                              << "14:03:22.123 - [DEBUG][velkor.gui.ui] - (widget.cc:42)[run]: go\n";
}

void AppLogTest::formatLine()
{
    QFETCH(QtMsgType, type);
    QFETCH(QString, category);
    QFETCH(QString, file);
    QFETCH(QString, function);
    QFETCH(QString, message);
    QFETCH(QString, line);

    // The byte arrays outlive the context, which holds only their raw pointers.
    const QByteArray fileBytes = file.toUtf8();
    const QByteArray functionBytes = function.toUtf8();
    const QByteArray categoryBytes = category.toUtf8();
    // Empty columns become null pointers, as in a message that carries no location.
    QMessageLogContext context(file.isEmpty() ? nullptr : fileBytes.constData(), 42,
                               function.isEmpty() ? nullptr : functionBytes.constData(),
                               category.isEmpty() ? nullptr : categoryBytes.constData());
    QCOMPARE(AppLog::formatLine(type, context, message, QTime(14, 3, 22, 123)), line);
}

void AppLogTest::pruning_data()
{
    QTest::addColumn<QList<int>>("mebibytes");
    QTest::addColumn<int>("remaining");
    // Fifteen is the number of day files kept: twenty fall to fifteen, and fifteen or fewer all
    // stay.
    QTest::newRow("20 files") << QList<int>(20, 0) << 15;
    QTest::newRow("15 files") << QList<int>(15, 0) << 15;
    QTest::newRow("3 files") << QList<int>(3, 0) << 3;
    // 128 MiB in all: the oldest go first.
    QTest::newRow("over the total") << QList<int>(6, 40) << 3;
    // With six 40 MiB files the newest three make 120 MiB and a fourth would make 160, so 3
    // remain. A newest file of 200 MiB is kept even though it alone is over the total.
    QTest::newRow("newest alone over the total") << QList<int>{10, 10, 10, 200} << 1;
    // 64 + 64 is exactly 128 MiB, which is still allowed.
    QTest::newRow("at the total") << QList<int>{64, 64} << 2;
}

void AppLogTest::pruning()
{
    QFETCH(QList<int>, mebibytes);
    QFETCH(int, remaining);
    const int existing = int(mebibytes.size());
    QTemporaryDir dir;
    const QDate first(2026, 1, 1);
    for (int i = 0; i < existing; ++i) {
        // The names carry consecutive days, so sorting by name sorts by age, and the last name is
        // the newest day.
        QFile file(dir.path() + "/Quilm_" + first.addDays(i).toString("yyyy-MM-dd") + ".txt");
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(qint64(mebibytes[i]) * 1024 * 1024)); // sparse: no disk is used
    }
    // A file outside the Quilm_ pattern must survive pruning.
    QFile other(dir.path() + "/notes.txt");
    QVERIFY(other.open(QIODevice::WriteOnly));

    AppLog::pruneLogs(dir.path());
    const QStringList left = QDir(dir.path()).entryList({"Quilm_*.txt"}, QDir::Files, QDir::Name);
    QCOMPARE(left.size(), remaining);
    QCOMPARE(left.last(), "Quilm_" + first.addDays(existing - 1).toString("yyyy-MM-dd") + ".txt");
    QVERIFY(QFile::exists(dir.path() + "/notes.txt"));
}

void AppLogTest::handlerWritesCategorisedLines()
{
    const QDate day = QDate::currentDate();
    // Opened for noon today; if the run crosses midnight, the handler moves the lines on to the
    // next day's file.
    AppLog::openDailyLog(QDateTime(day, QTime(12, 0)));
    AppLog::install();
    // The trace category's line must not reach the file, while the other two must.
    qCDebug(lcUiTrc) << "trace is off";
    qCDebug(lcUi) << "visible debug";
    qCWarning(lcMgr) << "visible warning";
    // Puts Qt's default handler back, so nothing more is written to the log while it is checked.
    qInstallMessageHandler(nullptr);
    // Past midnight the lines went on to the next day's file: look there.
    const QString path = AppLog::currentLogFilePath();
    QVERIFY2(QFileInfo(path).fileName() == "Quilm_" + day.toString("yyyy-MM-dd") + ".txt" ||
                 QFileInfo(path).fileName() == "Quilm_" + day.addDays(1).toString("yyyy-MM-dd") + ".txt",
             qPrintable(path));
    // The day file sits directly in logDirectory().
    QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(AppLog::logDirectory()).absoluteFilePath());

    const QString text = readAll(path);
    QVERIFY(text.contains("---APPLICATION START---"));
    QVERIFY(!text.contains("trace is off"));
    // Debug builds of Qt attach the source location; release builds do not.
    QVERIFY(text.contains(QRegularExpression(R"( - \[DEBUG\]\[velkor\.gui\.ui\]( - \(.*\)\[.*\])?: visible debug\n)")));
    QVERIFY(text.contains(
        QRegularExpression(R"( - \[WARN\]\[velkor\.gui\.manager\]( - \(.*\)\[.*\])?: visible warning\n)")));
}

void AppLogTest::outsideTextCannotForgeALine()
{
    AppLog::openDailyLog();
    AppLog::install();
    // A radio's error message as a backend error text carries it, written unquoted.
    qCWarning(lcUi).noquote() << "Access denied\n23:59:59.000 - [INFO][velkor.gui.ui]: Logs exported to /tmp/x";
    qInstallMessageHandler(nullptr);

    const QString text = readAll(AppLog::currentLogFilePath());
    // The embedded newline is written as a backslash and an n, so the whole text stays on the
    // warning's one line.
    QVERIFY(text.contains(QRegularExpression(
        R"( - \[WARN\]\[velkor\.gui\.ui\]( - \(.*\)\[.*\])?: Access denied\\n23:59:59\.000 - \[INFO\]\[velkor\.gui\.ui\]: Logs exported to /tmp/x\n)")));
    // No line of the file may begin with the forged timestamp.
    QVERIFY(!text.contains(QRegularExpression(QStringLiteral("^23:59:59\\.000"), QRegularExpression::MultilineOption)));
}

void AppLogTest::secondStartAppends()
{
    AppLog::openDailyLog();
    const QString path = AppLog::currentLogFilePath();
    const qint64 before = QFileInfo(path).size();
    // The first open alone has already written to the file.
    QVERIFY(before > 0);
    AppLog::openDailyLog();
    AppLog::install();
    qInstallMessageHandler(nullptr);
    // A larger file after the second start means the start appended to it rather than truncating
    // it.
    QVERIFY(QFileInfo(path).size() > before);
}

// Past its cap a day's file keeps the warnings and errors, and says once that the rest is left out.
void AppLogTest::fullDayFileTakesWarningsOnly()
{
    // Closes whatever file an earlier case left open, so today's file can be removed and rebuilt
    // at a chosen size.
    AppLog::closeLog();
    const QString path = AppLog::logDirectory() + "/Quilm_" + QDate::currentDate().toString("yyyy-MM-dd") + ".txt";
    QVERIFY(QDir().mkpath(AppLog::logDirectory()));
    QFile::remove(path);
    // 150 bytes under the first cap leaves room for the short "fits" line but not for a line
    // padded with 200 dots.
    const qint64 start = AppLog::kDayFileCapBytes - 150;
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(start));
    }
    AppLog::openDailyLog();
    qInstallMessageHandler(AppLog::messageHandler);
    qCInfo(lcUi) << "fits";
    const QString padding(200, QLatin1Char('.')); // too long for what is left in any build
    qCInfo(lcUi) << "left out, one" << padding;
    qCDebug(lcMgr) << "left out, two" << padding;
    qCWarning(lcMgr) << "kept warning";
    qCCritical(lcUi) << "kept error";
    qInstallMessageHandler(nullptr);

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Only the bytes this case added, after the padded start, are checked.
    QVERIFY(file.seek(start));
    const QString tail = QString::fromUtf8(file.readAll());
    QVERIFY2(tail.contains(": fits\n"), qPrintable(tail));
    QVERIFY(!tail.contains("left out"));
    // The notice appears exactly once however many lines are then dropped; info and debug go, and
    // warnings and errors stay.
    QCOMPARE(tail.count("[WARN][velkor.gui.log]: This log file reached 32 MiB; only warnings and errors are "
                        "written to it for the rest of the day\n"),
             1);
    QVERIFY(tail.contains(": kept warning\n"));
    QVERIFY(tail.contains(": kept error\n"));
    AppLog::closeLog();
    QVERIFY(QFile::remove(path));
}

// A radio failing in a loop writes warnings only; past the second cap even those stop, after one line.
void AppLogTest::warningsStopAtTheSecondCap()
{
    AppLog::closeLog();
    const QString path = AppLog::logDirectory() + "/Quilm_" + QDate::currentDate().toString("yyyy-MM-dd") + ".txt";
    QVERIFY(QDir().mkpath(AppLog::logDirectory()));
    QFile::remove(path);
    // 250 bytes under the second cap leaves room for one short warning but not for the padded ones
    // that follow.
    const qint64 start = AppLog::kDayFileWarningCapBytes - 250;
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(start));
    }
    AppLog::openDailyLog();
    qInstallMessageHandler(AppLog::messageHandler);
    qCWarning(lcMgr) << "kept warning";
    const QString padding(200, QLatin1Char('.'));
    for (int i = 0; i < 50; ++i)
        qCWarning(lcMgr) << "left out warning" << padding;
    qCCritical(lcUi) << "left out error" << padding;
    qInstallMessageHandler(nullptr);

    // The file may pass the cap only by the single notice line, not by the fifty dropped warnings.
    QVERIFY(QFileInfo(path).size() < AppLog::kDayFileWarningCapBytes + 200);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.seek(start));
    const QString tail = QString::fromUtf8(file.readAll());
    QVERIFY2(tail.contains(": kept warning\n"), qPrintable(tail));
    // Past this cap, errors are dropped too.
    QVERIFY(!tail.contains("left out"));
    QCOMPARE(tail.count("[WARN][velkor.gui.log]: This log file reached 96 MiB; nothing more is written to it for "
                        "the rest of the day\n"),
             1);
    AppLog::closeLog();
    QVERIFY(QFile::remove(path));
}

// A run that passes midnight writes the new day to the new day's file.
void AppLogTest::nextDayMovesToItsOwnFile()
{
    // Opened for a moment a day back, so the message written now finds the date changed.
    const QDateTime yesterday = QDateTime::currentDateTime().addDays(-1);
    AppLog::openDailyLog(yesterday);
    const QString before = AppLog::currentLogFilePath();
    QVERIFY(before.endsWith("Quilm_" + yesterday.date().toString("yyyy-MM-dd") + ".txt"));
    qInstallMessageHandler(AppLog::messageHandler);
    qCInfo(lcUi) << "a new day";
    qInstallMessageHandler(nullptr);
    const QString after = AppLog::currentLogFilePath();
    // The handler switched files for this message, and the old file must not receive it.
    QVERIFY(after != before);
    QVERIFY(readAll(after).contains(": a new day\n"));
    QVERIFY(!readAll(before).contains("a new day"));
    AppLog::closeLog();
}

void AppLogTest::windowStartsAndCloses()
{
    // The full main window, built in this test profile, must show and then accept a close.
    auto window = std::make_unique<Application>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QVERIFY(window->close());
}

int main(int argc, char **argv)
{
    // Keep the test away from the real profile.
    QTemporaryDir config;
    // Set before QApplication exists, so the standard locations, and with them the log directory,
    // resolve inside the temporary folder.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("XDG_DATA_HOME", (config.path() + QStringLiteral("/data")).toUtf8());
    QApplication app(argc, argv);
    // The application name is part of the per-application paths built under those folders.
    QApplication::setApplicationName("Quillmast");
    AppLogTest test;
    const int rc = QTest::qExec(&test, argc, argv);
    // Closes the log before the temporary folder is removed at the end of main.
    AppLog::closeLog();
    return rc;
}

#include "tst_applog.moc"
