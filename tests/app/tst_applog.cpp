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

Q_DECLARE_METATYPE(QtMsgType)

namespace {

QString readAll(const QString &path)
{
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
    QTest::newRow("empty message") << QtInfoMsg << "c"
                                   << ""
                                   << ""
                                   << ""
                                   << "14:03:22.123 - [INFO][c]\n";
    QTest::newRow("no category") << QtWarningMsg << ""
                                 << ""
                                 << ""
                                 << "bare text"
                                 << "bare text";
    QTest::newRow("default category") << QtDebugMsg << "default"
                                      << ""
                                      << ""
                                      << "bare"
                                      << "bare";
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

    const QByteArray fileBytes = file.toUtf8();
    const QByteArray functionBytes = function.toUtf8();
    const QByteArray categoryBytes = category.toUtf8();
    QMessageLogContext context(file.isEmpty() ? nullptr : fileBytes.constData(), 42,
                               function.isEmpty() ? nullptr : functionBytes.constData(),
                               category.isEmpty() ? nullptr : categoryBytes.constData());
    QCOMPARE(AppLog::formatLine(type, context, message, QTime(14, 3, 22, 123)), line);
}

void AppLogTest::pruning_data()
{
    QTest::addColumn<int>("existing");
    QTest::addColumn<int>("remaining");
    QTest::newRow("20 files") << 20 << 15;
    QTest::newRow("15 files") << 15 << 15;
    QTest::newRow("3 files") << 3 << 3;
}

void AppLogTest::pruning()
{
    QFETCH(int, existing);
    QFETCH(int, remaining);
    QTemporaryDir dir;
    const QDate first(2026, 1, 1);
    for (int i = 0; i < existing; ++i) {
        QFile file(dir.path() + "/Quilm_" + first.addDays(i).toString("yyyy-MM-dd") + ".txt");
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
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
    AppLog::openDailyLog();
    AppLog::install();
    const QString path = AppLog::currentLogFilePath();
    QCOMPARE(QFileInfo(path).fileName(), "Quilm_" + QDate::currentDate().toString("yyyy-MM-dd") + ".txt");
    QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(AppLog::logDirectory()).absoluteFilePath());

    qCDebug(lcUiTrc) << "trace is off";
    qCDebug(lcUi) << "visible debug";
    qCWarning(lcMgr) << "visible warning";
    qInstallMessageHandler(nullptr);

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
    QVERIFY(text.contains(QRegularExpression(
        R"( - \[WARN\]\[velkor\.gui\.ui\]( - \(.*\)\[.*\])?: Access denied\\n23:59:59\.000 - \[INFO\]\[velkor\.gui\.ui\]: Logs exported to /tmp/x\n)")));
    QVERIFY(!text.contains(QRegularExpression(QStringLiteral("^23:59:59\\.000"), QRegularExpression::MultilineOption)));
}

void AppLogTest::secondStartAppends()
{
    AppLog::openDailyLog();
    const QString path = AppLog::currentLogFilePath();
    const qint64 before = QFileInfo(path).size();
    QVERIFY(before > 0);
    AppLog::openDailyLog();
    AppLog::install();
    qInstallMessageHandler(nullptr);
    QVERIFY(QFileInfo(path).size() > before);
}

void AppLogTest::windowStartsAndCloses()
{
    auto window = std::make_unique<Application>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QVERIFY(window->close());
}

int main(int argc, char **argv)
{
    // Keep the test away from the real profile.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quillmast");
    AppLogTest test;
    const int rc = QTest::qExec(&test, argc, argv);
    AppLog::closeLog();
    return rc;
}

#include "tst_applog.moc"
