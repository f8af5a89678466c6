// The job's bookkeeping without a service: outcomes from answers and read-backs, the
// base device last, the summary, and what a retry goes to.
#include <BulkJob.h>
#include <UpdatePayload.h>

#include <QtTest>

using namespace VelkorGUI;

namespace {

const Velkor::Frequency kWanted{"5800", 157, 0, 40};

// Builds the bands a test radio offers: always the 2450 band with channels 1 and 6 at 20 MHz, and
// the 5800 band with channels 149 and 157 at 20 or 40 MHz only when asked. Leaving the 5800 band
// out is how a radio that cannot take kWanted is made, and the job is expected to skip it.
SupportedFrequenciesVec bands(bool with5800)
{
    SupportedFrequenciesVec out{{"QM-2450-2K", {{1, 2412}, {6, 2437}}, {20}}};
    if (with5800)
        out.push_back({"QM-5800-2K", {{149, 5745}, {157, 5785}}, {20, 40}});
    return out;
}

// "host" or "host:FLAGS": P PASSIVE, X not connected, B base device, N without the 5800 band.
std::vector<JobRadio> radios(const QStringList &entries)
{
    // Every radio starts on MCS 3, power 20 and 2450 channel 6 at 20 MHz. These are the "from"
    // values the rows show, such as "3" and "2450 ch 6 / 20 MHz", and the old readings the
    // read-back scripts replay.
    std::vector<JobRadio> out;
    for (const QString &entry : entries) {
        // section(':', 1) is empty for a bare "host", so an entry without flags gives an ACTIVE,
        // connected, non-base radio with both bands.
        const QString flags = entry.section(':', 1);
        JobRadio radio;
        radio.host = entry.section(':', 0, 0);
        radio.state = flags.contains('P') ? DeviceState::PASSIVE : DeviceState::ACTIVE;
        radio.connected = !flags.contains('X');
        radio.isBase = flags.contains('B');
        radio.supported = bands(!flags.contains('N'));
        radio.mcs = 3;
        radio.power = 20;
        radio.frequency = Velkor::Frequency{"QM-2450-2K", 6, 2437, 20};
        out.push_back(radio);
    }
    return out;
}

// Turns a short kind into a failed result: "net" becomes Network, "timeout" becomes Timeout, and
// anything else becomes Ubus. Only Ubus carries status 6; the others carry -1. The data rows
// expect Ubus to read as refused and Network or Timeout as unreachable.
QVariantResult failure(const QString &kind)
{
    const Velkor::ErrorKind k = kind == "net"       ? Velkor::ErrorKind::Network
                                : kind == "timeout" ? Velkor::ErrorKind::Timeout
                                                    : Velkor::ErrorKind::Ubus;
    // The message holds an ESC control character so that outcomes() can check that no row detail
    // ever shows it raw.
    return std::unexpected(Velkor::Error{k, kind == "ubus" ? 6 : -1, (kind + " failure\x1b[2J").toStdString()});
}

// Makes a successful read-back in the shape the job expects for its kind. For a frequency job the
// text is "band/channel/bandwidth", for example "QM-5800-2K/157/40", and the third Frequency field
// is left 0. For MCS and power jobs the text is a plain integer.
QVariantResult reading(JobKind kind, const QString &text)
{
    if (kind == JobKind::Frequency) {
        const QStringList p = text.split('/');
        return makeUpdatePayload<RequestType::FREQUENCY_GET>(
            Velkor::Frequency{p.at(0).toStdString(), p.at(1).toInt(), 0, p.at(2).toInt()});
    }
    return kind == JobKind::Mcs ? makeUpdatePayload<RequestType::MCS_GET>(text.toInt())
                                : makeUpdatePayload<RequestType::POWER_GET>(text.toInt());
}

// Plays the runner: sends what the job asks for and keeps the tokens of its timers.
struct Driver {
    explicit Driver(BulkJob &job) : job(job) {}

    BulkJob &job;
    QStringList sent;
    QStringList asked; // the base devices the operator was asked about
    QHash<QString, quint64> readBackToken;
    QHash<QString, quint64> deadlineToken;

    // Stands in for the runner. A Set is recorded as sent and then acknowledged at once through
    // setSent, and whatever that returns is run recursively. A Get only stores its token, because
    // the readings come later through event(). An AskBase records the question. Every other action
    // is treated as a timer, and its token is kept for a later "deadline" event.
    void run(const std::vector<JobCommand> &commands)
    {
        for (const JobCommand &c : commands) {
            if (c.action == JobCommand::Action::Set) {
                sent << c.host;
                // Recursing lets the commands that follow a send, such as the deadline for its
                // answer, be handled before the next command in the list.
                run(job.setSent(c.host));
            } else if (c.action == JobCommand::Action::Get) {
                readBackToken[c.host] = c.token;
            } else if (c.action == JobCommand::Action::AskBase) {
                asked << c.host;
            } else {
                deadlineToken[c.host] = c.token;
            }
        }
    }

    // Takes one scripted line "host what [arg]". For "set", "ok" gives an empty success and any
    // other argument gives failure(arg). For "get", "net" or "ubus" gives a failure and any other
    // text is parsed by reading(). "deadline" fires the timer last stored for that host.
    // "nothing-to-read" reports that no read-back is possible. "switch yes/no" answers the base
    // question.
    void event(const QString &line)
    {
        const QStringList w = line.split(' ');
        const QString &host = w.at(0);
        const QString &what = w.at(1);
        const QString arg = w.value(2);
        if (what == "set")
            run(job.update(host, job.setType(), arg == "ok" ? QVariantResult(QVariant()) : failure(arg)));
        else if (what == "get")
            run(job.update(host, job.getType(),
                           arg == "net" || arg == "ubus" ? failure(arg) : reading(job.target().kind, arg)));
        else if (what == "deadline")
            run(job.deadline(host, deadlineToken.value(host)));
        else if (what == "nothing-to-read")
            run(job.readBackUnavailable(host));
        else if (what == "switch")
            run(job.decideBase(arg == "yes"));
        else
            QFAIL(qPrintable("unknown event " + line));
    }
};

// Lists each row as "host=outcome" in the job's row order. This is the order the expected columns
// are written in, base device first.
QStringList outcomes(const BulkJob &job)
{
    QStringList out;
    for (const JobRow &row : job.rows())
        out << row.host + "=" + outcomeText(row.outcome);
    return out;
}

} // namespace

class BulkJobTest : public QObject {
    Q_OBJECT

private slots:
    void outcomes_data();
    void outcomes();
    void baseDeviceWaitsForTheOthers();
    void baseGoesOnlyWhenTheOthersTookIt_data();
    void baseGoesOnlyWhenTheOthersTookIt();
    void staleTimersAndForeignUpdatesChangeNothing();
    void fromToAndChangedRows();
};

// Each row runs one job from start through a script of events. It then checks the outcome of every
// row, the summary text, whether the job has finished and succeeded, and which hosts a retry would
// take.
void BulkJobTest::outcomes_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("radios");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QStringList>("retry");

    const int mcs = int(JobKind::Mcs), power = int(JobKind::Power), freq = int(JobKind::Frequency);
    // Six radios: a is applied after one matching read; b's Ubus refusal and c's network error are
    // final; d's deadline counts as unreachable. e is PASSIVE and f is not connected, so both are
    // skipped without being contacted. The retry list holds only b, c and d, so skipped radios are
    // not retried.
    QTest::newRow("mcs: applied, refused, unreachable, timed out, skipped")
        << mcs << "7" << QStringList{"a", "b", "c", "d", "e:P", "f:X"}
        << QStringList{"a set ok", "a get 7", "b set ubus", "c set net", "d deadline"}
        << QStringList{"a=applied", "b=refused", "c=unreachable", "d=unreachable", "e=skipped", "f=skipped"}
        << "1 of 6 applied, 2 unreachable, 1 refused, 2 skipped" << QStringList{"b", "c", "d"};
    // For MCS two readings are the limit. After two readings of the old value 3 the row is
    // finished as not confirmed, even though the set was accepted.
    QTest::newRow("mcs: still the old value after the second read")
        << mcs << "7" << QStringList{"a"} << QStringList{"a set ok", "a get 3", "a get 3"}
        << QStringList{"a=set but not confirmed"} << "0 of 1 applied, 1 not confirmed" << QStringList{"a"};
    QTest::newRow("mcs: the second read shows it")
        << mcs << "7" << QStringList{"a"} << QStringList{"a set ok", "a get 3", "a get 7"} << QStringList{"a=applied"}
        << "1 of 1 applied" << QStringList{};
    QTest::newRow("mcs: accepted, no station to read from")
        << mcs << "7" << QStringList{"a"} << QStringList{"a set ok", "a nothing-to-read"}
        << QStringList{"a=set but not confirmed"} << "0 of 1 applied, 1 not confirmed" << QStringList{"a"};
    QTest::newRow("mcs: accepted, read-back fails twice")
        << mcs << "7" << QStringList{"a"} << QStringList{"a set ok", "a get net", "a get net"}
        << QStringList{"a=set but not confirmed"} << "0 of 1 applied, 1 not confirmed" << QStringList{"a"};
    QTest::newRow("mcs: a timeout error is unreachable")
        << mcs << "7" << QStringList{"a"} << QStringList{"a set timeout"} << QStringList{"a=unreachable"}
        << "0 of 1 applied, 1 unreachable" << QStringList{"a"};
    // An empty value is the auto setting. Any reading, here 11, counts as confirmation.
    QTest::newRow("mcs auto: any reading confirms")
        << mcs << "" << QStringList{"a"} << QStringList{"a set ok", "a get 11"} << QStringList{"a=applied"}
        << "1 of 1 applied" << QStringList{};
    // Nothing is scripted for b, so it stays pending. The job is not finished and the retry list
    // is empty, because only finished failures are retried.
    QTest::newRow("mcs: still running") << mcs << "7" << QStringList{"a", "b"} << QStringList{"a set ok", "a get 7"}
                                        << QStringList{"a=applied", "b=pending"} << "1 of 2 applied, 1 pending"
                                        << QStringList{};
    QTest::newRow("power: applied and refused")
        << power << "12" << QStringList{"a", "b"} << QStringList{"a set ok", "a get 12", "b set ubus"}
        << QStringList{"a=applied", "b=refused"} << "1 of 2 applied, 1 refused" << QStringList{"b"};
    // A failed reading between two others does not end the read-back. The third event shows
    // channel 157 at 40 MHz and the row is applied, although the reading's third field is 0 where
    // kWanted also has 0.
    QTest::newRow("frequency: switches on the third read")
        << freq << "" << QStringList{"a"}
        << QStringList{"a set ok", "a get QM-2450-2K/6/20", "a get net", "a get QM-5800-2K/157/40"}
        << QStringList{"a=applied"} << "1 of 1 applied" << QStringList{};
    // With timing.frequency set to {1000, 5} below, five readings of the old channel end the row
    // as not confirmed.
    QTest::newRow("frequency: never switches")
        << freq << "" << QStringList{"a"}
        << QStringList{"a set ok",
                       "a get QM-2450-2K/6/20",
                       "a get QM-2450-2K/6/20",
                       "a get QM-2450-2K/6/20",
                       "a get QM-2450-2K/6/20",
                       "a get QM-2450-2K/6/20"}
        << QStringList{"a=set but not confirmed"} << "0 of 1 applied, 1 not confirmed" << QStringList{"a"};
    // Five failed readings after an accepted set end as unreachable, not as not confirmed: the
    // radio was never heard from again.
    QTest::newRow("frequency: never read back: unreachable")
        << freq << "" << QStringList{"a"}
        << QStringList{"a set ok", "a get net", "a get net", "a get net", "a get net", "a get net"}
        << QStringList{"a=unreachable"} << "0 of 1 applied, 1 unreachable" << QStringList{"a"};
    // a lacks the 5800 band (flag N) and b is PASSIVE, so both rows are skipped and nothing is
    // sent. With nothing applied, succeeded() must be false.
    QTest::newRow("frequency: band not offered, PASSIVE")
        << freq << "" << QStringList{"a:N", "b:P"} << QStringList{} << QStringList{"a=skipped", "b=skipped"}
        << "0 of 2 applied, 2 skipped" << QStringList{};
}

void BulkJobTest::outcomes()
{
    QFETCH(int, kind);
    QFETCH(QString, value);
    QFETCH(QStringList, radios);
    QFETCH(QStringList, events);
    QFETCH(QStringList, expected);
    QFETCH(QString, summary);
    QFETCH(QStringList, retry);

    // Only the frequency read-back timing is changed. Its second field matches the five-read
    // scripts in the data rows.
    JobTiming timing;
    timing.frequency = {1000, 5};
    BulkJob job(1, JobTarget{JobKind(kind), value, kWanted}, ::radios(radios), timing);
    Driver driver{job};
    // start() returns the first commands; the Driver plays them, including every Set and the
    // follow-ups that setSent returns.
    driver.run(job.start());
    for (const QString &event : events)
        driver.event(event);
    QCOMPARE(::outcomes(job), expected);
    QCOMPARE(job.summary(), summary);
    // A job counts as finished exactly when no row is pending. The summary's "pending" part is the
    // check for that.
    QCOMPARE(job.finished(), !summary.contains("pending"));
    // Shown as a success only when something was applied and nothing failed: a job that
    // applied nothing (every radio skipped) is a warning.
    static const QRegularExpression failed("unreachable|refused|not confirmed|not sent|pending");
    QCOMPARE(job.succeeded(), !summary.startsWith("0 of") && !summary.contains(failed));
    // failedHosts keeps the order of the rows, so the expected retry lists are written in that
    // order.
    QCOMPARE(job.failedHosts(), retry);
    for (const JobRow &row : job.rows())
        QVERIFY2(!row.detail.contains(QChar(0x1b)), qPrintable(row.detail)); // radio texts arrive escaped
}

void BulkJobTest::baseDeviceWaitsForTheOthers()
{
    // The default timing is used here, and no read-back is scripted, since only the order of
    // sending matters.
    BulkJob job(1, JobTarget{JobKind::Frequency, {}, kWanted}, radios({"a", "base:B", "c", "p:P"}));
    Driver driver{job};
    driver.run(job.start());
    // The base device and PASSIVE p are held back; only a and c are sent at start.
    QCOMPARE(driver.sent, QStringList({"a", "c"}));
    // Listed first, where its wait shows.
    QCOMPARE(job.rows()[0].host, QStringLiteral("base"));
    QVERIFY(job.rows()[0].waiting);
    QCOMPARE(job.rows()[0].outcome, JobOutcome::Pending);

    // Only the radios the base waits for are sent their change awaiting the answer.
    QVERIFY(job.answerAwaited("a") && job.answerAwaited("c"));
    // p is PASSIVE and is never contacted. base has not been sent yet, so neither of them has an
    // answer awaited.
    QVERIFY(!job.answerAwaited("base") && !job.answerAwaited("p"));
    driver.event("a set ok");
    // One answer is not enough: the base stays unsent until every radio it waits for has answered.
    QCOMPARE(driver.sent, QStringList({"a", "c"}));
    driver.event("c set ok");
    // c's answer is the last the base waits for, so that event sends the base. Since nothing
    // failed, no question was asked.
    QCOMPARE(driver.sent, QStringList({"a", "c", "base"}));
    QVERIFY(!job.rows()[0].waiting);
    QVERIFY(driver.asked.isEmpty());

    // Without other radios the base is sent at once; in an MCS job it does not wait.
    BulkJob alone(2, JobTarget{JobKind::Frequency, {}, kWanted}, radios({"base:B", "p:P"}));
    Driver aloneDriver{alone};
    aloneDriver.run(alone.start());
    // Here the base is the only radio that is contacted, so it has nothing to wait for and goes in
    // start()'s commands.
    QCOMPARE(aloneDriver.sent, QStringList({"base"}));
    BulkJob mcs(3, JobTarget{JobKind::Mcs, "7", {}}, radios({"base:B", "a"}));
    Driver mcsDriver{mcs};
    mcsDriver.run(mcs.start());
    // An MCS job sends in the given order, with the base first and no wait.
    QCOMPARE(mcsDriver.sent, QStringList({"base", "a"}));
}

// Three radios with base first. The rows vary how a and b come to take the change, and record
// whether the base went without a question, whether the operator was asked, and the final
// outcomes.
void BulkJobTest::baseGoesOnlyWhenTheOthersTookIt_data()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("sentBeforeAsking"); // the base went without a question
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QString>("outcomes");

    // a's answer and b's answer both arrive, so the base is sent without a question. It shows
    // pending because its own answer is not scripted, and b stays pending awaiting its read-back.
    QTest::newRow("both answered") << QStringList{"a set ok", "a get QM-5800-2K/157/40", "b set ok"} << true << false
                                   << "base=pending a=applied b=pending";
    // b's set fails on the network, but a later reading of channel 157 shows b took the change.
    // That counts as the answer and releases the base.
    QTest::newRow("answer lost, read-back shows the new channel")
        << QStringList{"a set ok", "b set net", "b get QM-2450-2K/6/20", "b get QM-5800-2K/157/40"} << true << false
        << "base=pending a=pending b=applied";
    QTest::newRow("refused: held, kept") << QStringList{"a set ok", "b set ubus", "base switch no"} << false << true
                                         << "base=not sent a=pending b=refused";
    QTest::newRow("refused: held, switched anyway")
        << QStringList{"a set ok", "b set ubus", "base switch yes"} << false << true << "base=pending a=pending b=refused";
    QTest::newRow("no answer within the timeout")
        << QStringList{"a set ok", "b deadline", "base switch no"} << false << true
        << "base=not sent a=pending b=unreachable";
    // After a lost answer and a failed reading, b's deadline asks the question even though b's
    // read-back is still running, so b stays pending. Answering no keeps the base unsent.
    QTest::newRow("answer lost, nothing read back before the timeout: held while still reading")
        << QStringList{"a set ok", "b set net", "b get net", "b deadline", "base switch no"} << false << true
        << "base=not sent a=pending b=pending";
    // A timeout answer followed by five old readings ends b as not confirmed, which holds the
    // base. Answering yes sends it anyway, so the base row becomes pending.
    QTest::newRow("answer lost, old channel read to the end: held")
        << QStringList{"a set ok", "b set timeout", "b get QM-2450-2K/6/20", "b get QM-2450-2K/6/20",
                       "b get QM-2450-2K/6/20", "b get QM-2450-2K/6/20", "b get QM-2450-2K/6/20", "base switch yes"}
        << false << true << "base=pending a=pending b=set but not confirmed";
}

void BulkJobTest::baseGoesOnlyWhenTheOthersTookIt()
{
    QFETCH(QStringList, events);
    QFETCH(bool, sentBeforeAsking);
    QFETCH(bool, asked);
    QFETCH(QString, outcomes);

    // The read-back limit is set as in outcomes() so that the five-read row ends b's read-back.
    JobTiming timing;
    timing.frequency = {1000, 5};
    BulkJob job(1, JobTarget{JobKind::Frequency, {}, kWanted}, radios({"base:B", "a", "b"}), timing);
    Driver driver{job};
    driver.run(job.start());
    bool sentWithoutQuestion = false;
    for (const QString &event : events) {
        // The question exists only before its answer. This block checks that the base has not gone
        // yet and that the text names only the radios that hold it (b, never a), the consequence
        // of switching anyway, and the base's current frequency.
        if (event.startsWith("base switch")) {
            QVERIFY(!driver.sent.contains("base"));
            const auto question = job.baseQuestion();
            QVERIFY(question);
            // Names the radio that holds it and what either answer leaves behind.
            QVERIFY2(question->text.contains("\u2022 b: "), qPrintable(question->text));
            QVERIFY(!question->text.contains("\u2022 a: "));
            QVERIFY(question->text.contains("stay on their old frequency"));
            QVERIFY(question->text.contains("2450 ch 6 / 20 MHz")); // where the base stays
        }
        driver.event(event);
        // True once the base appears among the sent hosts while no question had yet been asked.
        // Once a question is asked it stays false.
        sentWithoutQuestion = sentWithoutQuestion || (driver.sent.contains("base") && driver.asked.isEmpty());
    }
    QCOMPARE(sentWithoutQuestion, sentBeforeAsking);
    QCOMPARE(!driver.asked.isEmpty(), asked);
    // The operator is asked at most once per job, however many radios fail.
    QCOMPARE(driver.asked.size() <= 1, true);
    QCOMPARE(driver.sent.contains("base"), !outcomes.contains("not sent"));
    QCOMPARE(::outcomes(job).join(' '), outcomes);
    if (outcomes.contains("base=not sent")) {
        // A base kept back shows why it was kept, and it is in the retry list so that a retry
        // sends it with the radios that failed.
        QCOMPARE(job.rows()[0].detail, QStringLiteral("kept on its frequency: 1 radio did not confirm the change"));
        QVERIFY(job.failedHosts().contains("base")); // a retry takes it along
    }
    // Every row ends with decideBase returning no commands. That covers a question already
    // answered and a job where none was asked.
    QVERIFY(job.decideBase(true).empty()); // asked once, answered once
}

void BulkJobTest::staleTimersAndForeignUpdatesChangeNothing()
{
    // A two-radio MCS job with default timing. The checks below make sure that updates and timers
    // which do not belong to the current step are ignored.
    BulkJob job(1, JobTarget{JobKind::Mcs, "7", {}}, radios({"a", "b"}));
    Driver driver{job};
    driver.run(job.start());
    // Remember the deadline token from a's set before its answer arrives and the read-back
    // replaces it.
    const quint64 firstDeadline = driver.deadlineToken.value("a");
    driver.event("a set ok");
    // The set's deadline comes after the answer; a reading of another job's type; an unknown radio.
    QVERIFY(job.deadline("a", firstDeadline).empty());
    QVERIFY(job.update("a", RequestType::POWER_GET, makeUpdatePayload<RequestType::POWER_GET>(7)).empty());
    QVERIFY(job.update("zz", RequestType::MCS_SET, QVariantResult(QVariant())).empty());
    // None of the three ignored inputs moved a out of pending, where it is waiting for its
    // read-back.
    QCOMPARE(job.rows()[0].outcome, JobOutcome::Pending);
    QVERIFY(job.wantsReadBack("a", driver.readBackToken.value("a")));
    // Only the current read-back token is accepted; a token off by one is rejected.
    QVERIFY(!job.wantsReadBack("a", driver.readBackToken.value("a") + 1));
    // After the set's answer, a awaits a reading and no longer awaits the set. b's set is still
    // outstanding.
    QVERIFY(job.awaits("a", RequestType::MCS_GET));
    QVERIFY(!job.awaits("a", RequestType::MCS_SET));
    QVERIFY(job.awaits("b", RequestType::MCS_SET));

    // A radio busy with an earlier change gets the job's own once that one has ended.
    BulkJob busy(2, JobTarget{JobKind::Mcs, "7", {}}, radios({"a"}));
    // With one radio, start() produces a single command, the Set for a.
    const auto commands = busy.start();
    QCOMPARE(commands.size(), std::size_t(1));
    busy.setBusy("a");
    // Marked busy, a's successful answer is taken as the end of the earlier change and not as the
    // job's. The job answers with a fresh Set and keeps the row pending.
    const auto resent = busy.update("a", RequestType::MCS_SET, QVariantResult(QVariant()));
    QCOMPARE(resent.size(), std::size_t(1));
    QCOMPARE(resent.front().action, JobCommand::Action::Set);
    QCOMPARE(busy.rows()[0].outcome, JobOutcome::Pending);
}

void BulkJobTest::fromToAndChangedRows()
{
    std::vector<JobRadio> fleet = radios({"a", "b", "c"});
    // Clearing c's last MCS reading shows how a row looks when the value was never read: its from
    // is empty.
    fleet[2].mcs.reset();
    BulkJob job(1, JobTarget{JobKind::Mcs, "7", {}}, fleet);
    QCOMPARE(job.rows()[0].from, QStringLiteral("3"));
    QCOMPARE(job.rows()[2].from, QString()); // never read
    QCOMPARE(job.title(), QStringLiteral("MCS \u2192 7"));
    Driver driver{job};
    driver.run(job.start());
    // Drain the marks left by start() so that the next call sees only what the refusal changed.
    job.takeChangedRows();
    driver.event("b set ubus");
    const std::vector<int> changed = job.takeChangedRows();
    // b's refusal marks only its own row, index 1. Taking the marks clears them, so the call after
    // it returns nothing.
    QCOMPARE(changed, std::vector<int>{1});
    QVERIFY(job.takeChangedRows().empty());

    BulkJob freq(2, JobTarget{JobKind::Frequency, {}, kWanted}, radios({"a"}));
    // A frequency is shown as band, channel and bandwidth. The from uses the radio's band name
    // "QM-2450-2K" and shows "2450"; the title, from kWanted's band "5800", shows "5800".
    QCOMPARE(freq.rows()[0].from, QStringLiteral("2450 ch 6 / 20 MHz"));
    QCOMPARE(freq.title(), QStringLiteral("Frequency \u2192 5800 ch 157 / 40 MHz"));
}

// No widgets are needed to test the job's bookkeeping, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(BulkJobTest)
#include "tst_bulkjob.moc"
