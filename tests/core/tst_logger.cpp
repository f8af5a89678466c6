/*
 * Exercises the process-wide Logger singleton: how level names are read, how a record line is laid
 * out, how initFromEnv turns the VELKOR_LOG_* variables into a threshold and sinks, and how day
 * files are named, rolled over, capped, pruned and opened without following links. All slots share
 * the one singleton and one environment. So each slot that switches the file sink on sets
 * VELKOR_LOG_FILE_ENABLED back to "0" and calls initFromEnv again before it returns. Slots that
 * log to files first point the directory at their own temporary folder. The first two slots rely
 * on the defaults and on the first client reading the environment.
 */
#include <Velkor/Logger.h>
#include <Velkor/Velkor.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <ctime>

using Velkor::Level;
using Velkor::Logger;

// Lets Level be a column type in levelFromStr_data.
Q_DECLARE_METATYPE(Velkor::Level)

namespace {

// A null value removes the variable instead of setting it to empty text.
void setEnv(const char *name, const char *value)
{
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

// Collects the lines of every day file in name order, dropping empty lines; other files in the
// folder are ignored.
QStringList logLines(const QString &directory)
{
    QStringList lines;
    for (const QString &name : QDir(directory).entryList({"*-Velkor.log"}, QDir::Files, QDir::Name)) {
        QFile file(directory + "/" + name);
        if (file.open(QIODevice::ReadOnly))
            lines += QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    return lines;
}

// The day's file name is an eight-digit date, year first, followed by "-Velkor.log".
QString dayFile(const QString &directory, const QDate &date)
{
    return directory + "/" + date.toString("yyyyMMdd") + "-Velkor.log";
}

// Taken from the logger's own todayDateStr, so the test and the logger agree on which day it is.
QDate today()
{
    return QDate::fromString(QString::fromStdString(Velkor::todayDateStr()), "yyyyMMdd");
}

} // namespace

class LoggerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // Run first: the singleton still holds its defaults.
    void defaultDirectoryIsPerUser();
    void silentWithoutEnvironment();
    void levelFromStr_data();
    void levelFromStr();
    void lineFormat();
    void shortFileName_data();
    void shortFileName();
    void environmentConfiguresSinksAndThreshold();
    void offSilencesEverything();
    void dailyRollOver();
    void uncreatableDirectoryDisablesFileLogging();
    void fullDayFileTakesWarningsOnly();
    void warningsStopAtTheSecondCap();
    void openingPrunesOldFiles_data();
    void openingPrunesOldFiles();
    void plantedLinkIsNotFollowed();

private:
    QTemporaryDir stateHome;
};

void LoggerTest::initTestCase()
{
    QVERIFY(stateHome.isValid());
    // Set before any slot runs, so the default log directory falls inside the temporary folder.
    setEnv("XDG_STATE_HOME", stateHome.path().toUtf8().constData());
}

// Not a fixed name under the shared /tmp, where anyone could plant it first.
void LoggerTest::defaultDirectoryIsPerUser()
{
    const QString expected = stateHome.path() + "/Quillmast/velkor-logs";
    QCOMPARE(QString::fromStdString(Logger::instance().logDirectory()), expected);
    QCOMPARE(QString::fromStdString(Logger::defaultLogDirectory()), expected);
    const QByteArray home = qgetenv("HOME");
    // A relative XDG_STATE_HOME and an unset one both fall back to HOME/.local/state; this is
    // checked only when HOME is absolute. The variable is restored afterwards for the slots that
    // follow.
    for (const char *state : {"relative/state", static_cast<const char *>(nullptr)}) {
        setEnv("XDG_STATE_HOME", state);
        if (home.startsWith('/'))
            QCOMPARE(QString::fromStdString(Logger::defaultLogDirectory()),
                     QString::fromUtf8(home) + "/.local/state/Quillmast/velkor-logs");
    }
    setEnv("XDG_STATE_HOME", stateHome.path().toUtf8().constData());
}

void LoggerTest::silentWithoutEnvironment()
{
    QTemporaryDir dir;
    // With all three variables unset, the threshold is Info and no sink is on, so even a Critical
    // record creates no file.
    setEnv("VELKOR_LOG_LEVEL", nullptr);
    setEnv("VELKOR_LOG_CONSOLE_ENABLED", nullptr);
    setEnv("VELKOR_LOG_FILE_ENABLED", nullptr);
    Logger::instance().setLogDirectory(dir.path().toStdString());
    Velkor::Velkor client("127.0.0.9", true); // the first client reads the environment
    QCOMPARE(Logger::instance().level(), Level::Info);
    VELKOR_LOG(Level::Critical, "nobody hears this");
    QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

void LoggerTest::levelFromStr_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Level>("level");
    // Matching ignores case. warn/warning, err, crit/critical and none/off are aliases, and
    // unknown or empty text falls back to Info.
    QTest::newRow("trace") << "trace" << Level::Trace;
    QTest::newRow("DEBUG") << "DEBUG" << Level::Debug;
    QTest::newRow("info") << "info" << Level::Info;
    QTest::newRow("WARNING") << "WARNING" << Level::Warn;
    QTest::newRow("warn") << "warn" << Level::Warn;
    QTest::newRow("err") << "err" << Level::Error;
    QTest::newRow("crit") << "crit" << Level::Critical;
    QTest::newRow("critical") << "Critical" << Level::Critical;
    QTest::newRow("none") << "none" << Level::Off;
    QTest::newRow("OFF") << "OFF" << Level::Off;
    QTest::newRow("unknown") << "verbose" << Level::Info;
    QTest::newRow("empty") << "" << Level::Info;
}

void LoggerTest::levelFromStr()
{
    QFETCH(QString, text);
    QFETCH(Level, level);
    QCOMPARE(Velkor::levelFromStr(text.toStdString()), level);
}

void LoggerTest::lineFormat()
{
    // The current time rounded down to a whole second, in milliseconds; adding 7 must print as
    // ".007".
    const std::int64_t second = static_cast<std::int64_t>(std::time(nullptr)) * 1000;
    const QString info =
        QString::fromStdString(Logger::formatLine(Level::Info, "/src/Velkor/Velkor.cpp", 42, "hello", second + 7));
    QVERIFY2(
        QRegularExpression(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.007 - \[INFO\]\[VELKOR\] - \(Velkor\.cpp:42\): hello$)")
            .match(info)
            .hasMatch(),
        qPrintable(info));
    // Trace records carry no [VELKOR] tag. An empty message ends the line at the closing
    // parenthesis, with no colon.
    const QString trace = QString::fromStdString(Logger::formatLine(Level::Trace, "a.cpp", 1, "u", second));
    QVERIFY2(trace.contains(".000 - [TRACE] - (a.cpp:1): u"), qPrintable(trace));
    const QString empty = QString::fromStdString(Logger::formatLine(Level::Error, "a.cpp", 9, "", second));
    QVERIFY2(empty.endsWith("[ERROR][VELKOR] - (a.cpp:9)"), qPrintable(empty));
    // A radio's text in a message stays on the record's line.
    const QString forged = QString::fromStdString(
        Logger::formatLine(Level::Warn, "a.cpp", 3, "denied\n23:59:59.000 - [INFO][VELKOR]: x\r", second));
    // Newline and carriage return become backslash-n and backslash-r, so the forged text cannot
    // start a record line of its own.
    QVERIFY2(forged.endsWith("[WARN][VELKOR] - (a.cpp:3): denied\\n23:59:59.000 - [INFO][VELKOR]: x\\r"),
             qPrintable(forged));
    QCOMPARE(QString(Velkor::levelLabel(Level::Off)), "OFF");
    // A value beyond the enum is also labelled OFF.
    QCOMPARE(QString(Velkor::levelLabel(static_cast<Level>(9))), "OFF");
}

void LoggerTest::shortFileName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    // Both kinds of separator count, in any mix; a null path gives an empty name.
    QTest::newRow("slashes") << "/a/b/c.cpp"
                             << "c.cpp";
    QTest::newRow("backslashes") << "C:\\a\\b.cpp"
                                 << "b.cpp";
    QTest::newRow("mixed") << "C:\\a/b\\c/d.cpp"
                           << "d.cpp";
    QTest::newRow("bare") << "plain.cpp"
                          << "plain.cpp";
}

void LoggerTest::shortFileName()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QCOMPARE(QString::fromStdString(Logger::shortFileName(path.toUtf8().constData())), name);
    QCOMPARE(QString::fromStdString(Logger::shortFileName(nullptr)), QString());
}

void LoggerTest::environmentConfiguresSinksAndThreshold()
{
    QTemporaryDir dir;
    Logger::instance().setLogDirectory(dir.path().toStdString());
    // WARNING sets the threshold to Warn. Of the three records below, the Info one is dropped and
    // the empty Error one is written, ending at ")", so two lines in all.
    setEnv("VELKOR_LOG_LEVEL", "WARNING");
    setEnv("VELKOR_LOG_CONSOLE_ENABLED", "true"); // only "1" switches it on
    setEnv("VELKOR_LOG_FILE_ENABLED", "1");
    Logger::instance().initFromEnv();
    QCOMPARE(Logger::instance().level(), Level::Warn);
    QVERIFY(!Logger::instance().isEnabled(Level::Info));

    VELKOR_LOG(Level::Info, "below the threshold");
    VELKOR_LOG(Level::Warn, "written");
    VELKOR_LOG(Level::Error, "");

    const QStringList lines = logLines(dir.path());
    QCOMPARE(lines.size(), 2);
    // __FILE__ is cut to its base name in the record.
    QVERIFY(lines[0].contains(" - [WARN][VELKOR] - (tst_logger.cpp:"));
    QVERIFY(lines[0].endsWith("): written"));
    QVERIFY(lines[1].endsWith(")"));
    // Lines written just before midnight and checked after it are in yesterday's file.
    const QDate day = today();
    const QStringList files = QDir(dir.path()).entryList(QDir::Files);
    QVERIFY2(files == QStringList{day.toString("yyyyMMdd") + "-Velkor.log"} ||
                 files == QStringList{day.addDays(-1).toString("yyyyMMdd") + "-Velkor.log"},
             qPrintable(files.join(',')));

    // Switching the file sink off lets the next slot start without an open file.
    setEnv("VELKOR_LOG_FILE_ENABLED", "0");
    Logger::instance().initFromEnv();
}

void LoggerTest::offSilencesEverything()
{
    QTemporaryDir dir;
    Logger::instance().setLogDirectory(dir.path().toStdString());
    setEnv("VELKOR_LOG_LEVEL", "OFF");
    setEnv("VELKOR_LOG_FILE_ENABLED", "1");
    Logger::instance().initFromEnv();
    // Off disables even Critical, and calling log directly rather than through the macro writes
    // nothing either.
    QVERIFY(!Logger::instance().isEnabled(Level::Critical));
    Logger::instance().log(Level::Critical, __FILE__, __LINE__, "silenced");
    QVERIFY(logLines(dir.path()).isEmpty());
    setEnv("VELKOR_LOG_FILE_ENABLED", "0");
    // Resets the level to info for later slots.
    setEnv("VELKOR_LOG_LEVEL", "info");
    Logger::instance().initFromEnv();
}

void LoggerTest::dailyRollOver()
{
    QTemporaryDir dir;
    Logger::instance().setLogDirectory(dir.path().toStdString());
    setEnv("VELKOR_LOG_FILE_ENABLED", "1");
    Logger::instance().initFromEnv();
    // Switching the file sink on opens today's file; the two days rolled over to are
    // taken from today so the test means the same on any day it runs.
    const QDate today = QDate::fromString(QString::fromStdString(Velkor::todayDateStr()), "yyyyMMdd");
    QVERIFY(today.isValid());
    const QString first = today.addDays(1).toString("yyyyMMdd");
    const QString second = today.addDays(2).toString("yyyyMMdd");
    // Each call with a new day string opens a file for that day: first one day ahead, then two.
    QVERIFY(Logger::instance().ensureFileOpenLocked(first.toStdString()));
    QVERIFY(Logger::instance().ensureFileOpenLocked(second.toStdString()));
    QStringList files = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    // Opening the sink just before midnight leaves a file of the day before "today".
    files.removeIf([&](const QString &name) {
        return name == today.toString("yyyyMMdd") + "-Velkor.log" ||
               name == today.addDays(-1).toString("yyyyMMdd") + "-Velkor.log";
    });
    QCOMPARE(files, (QStringList{first + "-Velkor.log", second + "-Velkor.log"}));
    setEnv("VELKOR_LOG_FILE_ENABLED", "0");
    Logger::instance().initFromEnv();
}

void LoggerTest::uncreatableDirectoryDisablesFileLogging()
{
    QTemporaryDir dir;
    // A plain file where a directory is needed makes the log folder impossible to create.
    QFile blocker(dir.path() + "/not-a-directory");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Logger::instance().setLogDirectory((dir.path() + "/not-a-directory/core").toStdString());
    setEnv("VELKOR_LOG_FILE_ENABLED", "1");
    Logger::instance().initFromEnv(); // must not throw
    // The day file cannot open, yet the record below must still be logged without error.
    QVERIFY(!Logger::instance().ensureFileOpenLocked(Velkor::todayDateStr()));
    VELKOR_LOG(Level::Error, "console only");
    setEnv("VELKOR_LOG_FILE_ENABLED", "0");
    Logger::instance().initFromEnv();
}

// Past its cap a day's file keeps the warnings and errors, and says once that the rest is left out.
void LoggerTest::fullDayFileTakesWarningsOnly()
{
    QTemporaryDir dir;
    Logger::instance().setLogDirectory(dir.path().toStdString());
    const QString path = dayFile(dir.path(), today());
    // The file starts 150 bytes short of kDayFileCapBytes. The short "fits" record goes in. The
    // padded Info and Debug records, each over 200 bytes, would cross the cap and are dropped. The
    // logger then writes its one-time notice, and the later warning and error are still written.
    const qint64 start = Logger::kDayFileCapBytes - 150;
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(start)); // sparse: no disk is used
    }
    setEnv("VELKOR_LOG_LEVEL", "debug");
    setEnv("VELKOR_LOG_FILE_ENABLED", "1");
    Logger::instance().initFromEnv();
    const std::string padding(200, '.');
    VELKOR_LOG(Level::Info, "fits");
    VELKOR_LOG(Level::Info, "left out, one" + padding);
    VELKOR_LOG(Level::Debug, "left out, two" + padding);
    VELKOR_LOG(Level::Warn, "kept warning");
    VELKOR_LOG(Level::Error, "kept error");
    setEnv("VELKOR_LOG_FILE_ENABLED", "0");
    setEnv("VELKOR_LOG_LEVEL", "info");
    Logger::instance().initFromEnv();

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.seek(start));
    const QString tail = QString::fromUtf8(file.readAll());
    QVERIFY2(tail.contains("): fits\n"), qPrintable(tail));
    QVERIFY(!tail.contains("left out"));
    // Exactly one notice from Logger.cpp, however many records were left out.
    QCOMPARE(tail.count("[WARN][VELKOR] - (Logger.cpp:"), 1);
    QCOMPARE(tail.count("): This log file reached 32 MiB; only warnings and errors are written to it for the "
                        "rest of the day\n"),
             1);
    QVERIFY(tail.contains("): kept warning\n"));
    QVERIFY(tail.contains("): kept error\n"));
}

// A radio failing in a loop writes warnings only; past the second cap even those stop, after one line.
void LoggerTest::warningsStopAtTheSecondCap()
{
    QTemporaryDir dir;
    Logger::instance().setLogDirectory(dir.path().toStdString());
    const QString path = dayFile(dir.path(), today());
    // The file starts 250 bytes below the second cap. "kept warning" fits, but the first padded
    // warning would cross the cap. One notice is written, and every later warning and the error
    // are dropped.
    const qint64 start = Logger::kDayFileWarningCapBytes - 250;
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(start));
    }
    setEnv("VELKOR_LOG_FILE_ENABLED", "1");
    Logger::instance().initFromEnv();
    const std::string padding(200, '.');
    VELKOR_LOG(Level::Warn, "kept warning");
    for (int i = 0; i < 50; ++i)
        VELKOR_LOG(Level::Warn, "left out warning" + padding);
    VELKOR_LOG(Level::Error, "left out error" + padding);
    setEnv("VELKOR_LOG_FILE_ENABLED", "0");
    Logger::instance().initFromEnv();

    // The one kept line plus the notice leave the file less than 300 bytes past the cap.
    QVERIFY(QFileInfo(path).size() < Logger::kDayFileWarningCapBytes + 300);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.seek(start));
    const QString tail = QString::fromUtf8(file.readAll());
    QVERIFY2(tail.contains("): kept warning\n"), qPrintable(tail));
    QVERIFY(!tail.contains("left out"));
    QCOMPARE(tail.count("): This log file reached 96 MiB; nothing more is written to it for the rest of the day\n"), 1);
}

void LoggerTest::openingPrunesOldFiles_data()
{
    QTest::addColumn<QList<int>>("mebibytes");
    QTest::addColumn<int>("remaining");
    // Every file in these rows is empty. Of 20 old files plus today's, 15 remain; 3 old files plus
    // today's give 4.
    QTest::newRow("20 small files") << QList<int>(20, 0) << 15;
    QTest::newRow("3 small files") << QList<int>(3, 0) << 4;
    // 128 MiB in all, today's file included: the oldest go first.
    QTest::newRow("over the total") << QList<int>(6, 40) << 4;
    // The older file alone is 300 MiB and is removed; the 1 MiB file and today's file remain.
    QTest::newRow("one file over the total") << QList<int>{300, 1} << 2;
}

// Opening a day's file (at the first message, and at each day change) bounds the folder.
void LoggerTest::openingPrunesOldFiles()
{
    QFETCH(QList<int>, mebibytes);
    QFETCH(int, remaining);
    QTemporaryDir dir;
    const int existing = int(mebibytes.size());
    for (int i = 0; i < existing; ++i) {
        // Dates run from today − existing − 1 up to today − 2, oldest first, and yesterday gets no
        // file. With 3 files: today − 4, − 3 and − 2.
        QFile file(dayFile(dir.path(), today().addDays(i - existing - 1)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(qint64(mebibytes[i]) * 1024 * 1024));
    }
    QFile other(dir.path() + "/notes.txt");
    QVERIFY(other.open(QIODevice::WriteOnly));
    // A 200 MiB file without the day-file suffix must neither count toward the total nor be
    // deleted.
    QVERIFY(other.resize(200 * 1024 * 1024));

    Logger::instance().setLogDirectory(dir.path().toStdString());
    setEnv("VELKOR_LOG_FILE_ENABLED", "1");
    // Turning the sink on opens today's file, which prunes the folder; the sink is turned off
    // again at once.
    Logger::instance().initFromEnv();
    setEnv("VELKOR_LOG_FILE_ENABLED", "0");
    Logger::instance().initFromEnv();

    const QStringList left = QDir(dir.path()).entryList({"*-Velkor.log"}, QDir::Files, QDir::Name);
    QCOMPARE(left.size(), remaining);
    // Names sort by date, so the last is today's file and the one before it is the newest
    // survivor, at today − 2.
    QCOMPARE(dir.path() + "/" + left.last(), dayFile(dir.path(), today()));
    if (remaining > 1)
        QCOMPARE(dir.path() + "/" + left[left.size() - 2], dayFile(dir.path(), today().addDays(-2)));
    QVERIFY(QFile::exists(dir.path() + "/notes.txt"));
}

// A link in place of the day's file must not send the log elsewhere.
void LoggerTest::plantedLinkIsNotFollowed()
{
    QTemporaryDir dir;
    const QString victim = dir.path() + "/victim";
    {
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("untouched\n");
    }
    QVERIFY(QDir().mkpath(dir.path() + "/logs"));
    // Today's file name is a symbolic link to the victim. After an Error is logged, the victim
    // must still hold only its own text.
    QVERIFY(QFile::link(victim, dayFile(dir.path() + "/logs", today())));
    Logger::instance().setLogDirectory((dir.path() + "/logs").toStdString());
    setEnv("VELKOR_LOG_FILE_ENABLED", "1");
    Logger::instance().initFromEnv();
    VELKOR_LOG(Level::Error, "must not land in the victim");
    setEnv("VELKOR_LOG_FILE_ENABLED", "0");
    Logger::instance().initFromEnv();
    QFile file(victim);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("untouched\n"));
}

QTEST_GUILESS_MAIN(LoggerTest)
#include "tst_logger.moc"
