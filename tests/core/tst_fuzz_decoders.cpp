// Random and mutated device answers must never throw out of the public
// decoding operations, nor crash them.
#include <Velkor/Helpers.h>
#include <Velkor/Velkor.h>

#include <QtTest>

#include <functional>
#include <memory>
#include <random>
// GCC 12 with sanitizers reports a false maybe-uninitialized inside libstdc++'s regex compiler.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop

using namespace Velkor;

namespace {

// Seed documents, one per answer shape the decoders read: firmware, associations, frequencies,
// interfaces, link state, and JSON-RPC results and errors. Four rounds in five start from one of
// them.
const char *const kSeeds[] = {
    R"({"kernel":"5.15","hostname":"h","release":{"version":"3.4","target":"t"},"sub_model":"2450"})",
    R"({"results":[{"mac":"m","signal":-60,"signal_ant":[-61,-63],"rx":{"mcs":7,"40mhz":true},"tx":{"mcs":5},"mesh llid":3}]})",
    R"({"models":[{"model":"2450","channels":[{"freq":1,"ch":2412}],"bandwidth":[{"bw":20},{"bw":40}]}]})",
    R"({"up":true,"ipv4-address":[{"address":"192.0.2.1","mask":24}],"route":["a"],"inactive":{"route":[]}})",
    R"({"sysinfo":{"cpu_load":[1,2]},"oper_chan":6,"sta_stats":[{"mac":"m","rssi_ant":[1]}]})",
    R"({"jsonrpc":"2.0","id":1,"result":[0,{"code":0,"stdout":"x"}]})",
    R"({"error":{"code":-32002,"message":"Access denied"},"result":[0]})",
};

// Builds a random JSON value. Past depth 2 only the scalar cases 0–5 are drawn, so nesting stops
// after a few levels. Object keys come from names the decoders look up, so random objects still
// reach the decoding paths.
json randomValue(std::mt19937 &rng, int depth = 0)
{
    switch (std::uniform_int_distribution<int>(0, depth > 2 ? 5 : 7)(rng)) {
    case 0:
        return nullptr;
    case 1:
        return std::uniform_int_distribution<int>(0, 1)(rng) == 1;
    case 2:
        // The range goes beyond 32 bits, pushing integer fields past int.
        return std::uniform_int_distribution<long long>(-5'000'000'000LL, 5'000'000'000LL)(rng);
    case 3:
        return std::uniform_real_distribution<double>(-1e12, 1e12)(rng);
    case 4:
        return std::string(std::uniform_int_distribution<int>(0, 6)(rng), 'x');
    case 5:
        // Gives the decoders an unsigned JSON number alongside the signed ones.
        return std::uniform_int_distribution<unsigned>(0, 20)(rng);
    case 6: {
        json array = json::array();
        for (int i = std::uniform_int_distribution<int>(0, 3)(rng); i > 0; --i)
            array.push_back(randomValue(rng, depth + 1));
        return array;
    }
    default: {
        static const char *keys[] = {"results", "models",  "channels",  "bandwidth", "bw",     "freq", "rx",    "tx",
                                     "release", "sysinfo", "sta_stats", "error",     "result", "code", "stdout"};
        json object = json::object();
        for (int i = std::uniform_int_distribution<int>(0, 3)(rng); i > 0; --i)
            object[keys[std::uniform_int_distribution<int>(0, 14)(rng)]] = randomValue(rng, depth + 1);
        return object;
    }
    }
}

// Changes one spot in the value. In a non-empty object, a random member is erased one time in
// four; otherwise it is descended into or replaced, half the time each. In a non-empty array, one
// element is mutated. Anything else, including an empty container, is replaced whole.
void mutate(json &value, std::mt19937 &rng)
{
    if (value.is_object() && !value.empty()) {
        auto it = value.begin();
        std::advance(it, std::uniform_int_distribution<std::size_t>(0, value.size() - 1)(rng));
        if (std::uniform_int_distribution<int>(0, 3)(rng) == 0)
            value.erase(it);
        else if (std::uniform_int_distribution<int>(0, 1)(rng) == 0)
            mutate(*it, rng);
        else
            *it = randomValue(rng);
    } else if (value.is_array() && !value.empty()) {
        mutate(value[std::uniform_int_distribution<std::size_t>(0, value.size() - 1)(rng)], rng);
    } else {
        value = randomValue(rng);
    }
}

// Decodes the document as a T and as a list of T and drops both results; only an escaping
// exception counts as a failure.
template <typename T> void decodeEverything(const json &doc)
{
    (void)getCustom<T>(doc);
    (void)getCustom<std::vector<T>>(doc);
}

} // namespace

// Each check returns the first failure as text (empty when all went well), so it can
// also run on a thread of its own where test macros must not be used.
QString mutatedDocuments()
{
    // A fixed seed, so a failing round repeats on every run.
    std::mt19937 rng(20261213);
    Velkor::Velkor client("127.0.0.9", true);
    for (int round = 0; round < 4000; ++round) {
        // Every fifth round starts from a purely random document; the others cycle through the
        // seeds. Each document then takes one to four mutations.
        json doc = round % 5 == 0 ? randomValue(rng) : json::parse(kSeeds[round % std::size(kSeeds)]);
        for (int m = std::uniform_int_distribution<int>(1, 4)(rng); m > 0; --m)
            mutate(doc, rng);
        try {
            decodeEverything<Firmware>(doc);
            decodeEverything<Association>(doc);
            decodeEverything<SupportedFrequencies>(doc);
            decodeEverything<Ip>(doc);
            decodeEverything<LinkState>(doc);
            (void)client.parseResponse(doc, RpcResFormatFlags::None);
            (void)client.parseResponse(doc, RpcResFormatFlags::Stdout);
            // Association lists sit under "results" in a seed, so that member is also decoded on
            // its own.
            if (doc.is_object() && doc.contains("results"))
                (void)getCustom<std::vector<Association>>(doc["results"]);
        } catch (const std::exception &e) {
            // The dumped document lets the failing input be replayed.
            return QString("exception escaped for %1: %2").arg(QString::fromStdString(doc.dump()), e.what());
        }
    }
    return {};
}

QString randomText()
{
    std::mt19937 rng(7);
    const std::string alphabet = "\t\n \\{}[]\":,0123456789.-abcdefhilmnoprstwxyzMHz(),:";
    const std::string report = "\tifindex 9\n\tchannel 36 (5180 MHz), width: 80 MHz\n\ttxpower 23.00 dBm\n"
                               "\tmulticast TXQ:\n\t\th\n\t\t1\t2\t3\t4\t5\t6\t7\t8\t\t10\n";
    for (int round = 0; round < 3000; ++round) {
        // Even rounds edit a copy of a wireless report; odd rounds build text up from nothing.
        std::string text = round % 2 == 0 ? report : std::string();
        for (int n = std::uniform_int_distribution<int>(1, 40)(rng); n > 0; --n) {
            // The position may equal the size, which suits an insert at the end; an erase clamps
            // it to the last character.
            const auto pos = std::uniform_int_distribution<std::size_t>(0, text.size())(rng);
            // Deletes one time in three, and only when the text is not empty, so erase always has
            // a character to remove.
            if (!text.empty() && std::uniform_int_distribution<int>(0, 2)(rng) == 0)
                text.erase(std::min(pos, text.size() - 1), 1);
            else
                text.insert(pos, 1, alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)]);
        }
        // The same text goes to the report parser, the JSON parser, both number readers and the
        // tab split.
        try {
            (void)parseWirelessInfo(text);
            (void)parseJson(text);
            (void)Velkor::toInt(text);
            (void)Velkor::toDouble(text);
            std::string copy = text;
            (void)Velkor::split(copy, "\t");
        } catch (const std::exception &e) {
            return e.what();
        }
    }
    return {};
}

// What a radio can send within the body cap: long lines, long values, deep nesting.
QString hugeInputs()
{
    try {
        const std::string longValue(100'000, 'x');
        // Width and type values of 100000 characters, plus a line of 100000 tabs after the TXQ
        // header. The width must come back whole.
        const std::string report = "\tifindex 9\n\tchannel 6 (2437 MHz), width: " + longValue + "\n\ttype " +
                                   longValue + "\n\tmulticast TXQ:\n\t\th\n\t\t" + std::string(100'000, '\t') + "\n";
        if (parseWirelessInfo(report).width != longValue)
            return "long width not read";

        // 100000 levels of arrays must be refused with a Parse error rather than recursed through.
        const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
        const auto refused = parseJson(deep);
        if (refused || refused.error().kind != ErrorKind::Parse)
            return "deep nesting not refused";
        const std::string deepObjects = std::string(50'000, '{') + "\"a\":" + std::string(50'000, '}');
        if (parseJson(deepObjects))
            return "deep objects not refused";
        // Nesting exactly kMaxJsonDepth deep must still be accepted, so the limit is inclusive.
        const std::string limit = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
        if (!parseJson(limit))
            return "nesting at the limit refused";
        // Brackets inside a string are text, so they must not count as nesting.
        const std::string bracketsInText = "[\"" + std::string(100'000, '[') + "\"]";
        if (!parseJson(bracketsInText))
            return "brackets inside a string counted as nesting";

        const auto board = parseJson(R"({"kernel":")" + longValue + R"(","release":{"version":")" + longValue + "\"}}");
        if (!board || getCustom<Firmware>(*board)->kernel != longValue)
            return "long firmware text not decoded";
        std::string tabs(100'000, '\t');
        // n separators give n + 1 fields: 100000 tabs split into 100001 empty pieces.
        if (split(tabs, "\t").size() != 100'001)
            return "split of a long line";
        // A number of 100000 digits cannot fit an int, so toInt must report failure.
        if (toInt(std::string(100'000, '9')))
            return "100 000 digits read as an int";
    } catch (const std::exception &e) {
        return e.what();
    }
    return {};
}

// Runs `check` on a thread with a 1 MB stack, a common size for secondary threads.
QString onSmallStack(const std::function<QString()> &check)
{
    QString failure;
    // The thread writes `failure` by reference, and wait() holds the return until the thread ends,
    // so the reference stays valid.
    std::unique_ptr<QThread> thread(QThread::create([&] { failure = check(); }));
    // Must be set before start() to apply. On a 1 MiB stack, recursion deep enough to fit a larger
    // stack shows up as a crash.
    thread->setStackSize(1024 * 1024);
    thread->start();
    thread->wait();
    return failure;
}

class FuzzDecodersTest : public QObject {
    Q_OBJECT

private slots:
    // Each slot passes when its check returns empty failure text.
    void mutatedDocumentsNeverThrow() { QCOMPARE(mutatedDocuments(), QString()); }
    void randomTextNeverThrows() { QCOMPARE(randomText(), QString()); }
    void hugeInputsAreParsedOrRefused() { QCOMPARE(hugeInputs(), QString()); }
    void everythingOnAOneMegabyteStack();
    void scannersMatchTheReportPatterns();
};

void FuzzDecodersTest::everythingOnAOneMegabyteStack()
{
    // The same three checks run again on a 1 MiB stack.
    QCOMPARE(onSmallStack(mutatedDocuments), QString());
    QCOMPARE(onSmallStack(randomText), QString());
    QCOMPARE(onSmallStack(hugeInputs), QString());
}

// The channel and width scanners must find exactly what these patterns find in
// short random text (short, because the regex engine recurses per character).
void FuzzDecodersTest::scannersMatchTheReportPatterns()
{
    // The \b rejects "channel" glued to a preceding letter or underscore. The width capture stops
    // only at a comma, \n or \r, so a "\v" piece stays inside the capture and the scanner must
    // keep it too.
    const std::regex channelPattern(R"(\bchannel\s+([0-9]+)\s*\(\s*([0-9]+)\s*MHz\))", std::regex::ECMAScript);
    const std::regex widthPattern(R"(width:\s*([^,\n\r]+))", std::regex::ECMAScript);
    // Bare parts are mixed with one complete channel phrase, so matches occur often enough to
    // compare.
    const std::vector<std::string> pieces = {"channel", "width:", " ", "\t", "\n",   "\r",
                                             "\v",      ",",      "(", ")",  "MHz",  "36",
                                             "5180",    "x",      "_", "a",  "MHz)", "channel 6 (2437 MHz)"};
    std::mt19937 rng(99);
    int channelHits = 0;
    int widthHits = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        // Each text is one to twelve pieces long.
        for (int n = std::uniform_int_distribution<int>(1, 12)(rng); n > 0; --n)
            text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(rng)];

        std::smatch match;
        const auto channel = matchChannel(text);
        const bool channelFound = std::regex_search(text, match, channelPattern);
        // On a mismatch the failing text is printed.
        QVERIFY2(channel.has_value() == channelFound, text.c_str());
        if (channelFound) {
            ++channelHits;
            QCOMPARE(channel->channel, match[1].str());
            QCOMPARE(channel->frequency, match[2].str());
        }
        const auto width = matchWidth(text);
        const bool widthFound = std::regex_search(text, match, widthPattern);
        QVERIFY2(width.has_value() == widthFound, text.c_str());
        if (widthFound) {
            ++widthHits;
            QCOMPARE(*width, match[1].str());
        }
    }
    // The table must have exercised both sides.
    QVERIFY(channelHits > 100);
    QVERIFY(widthHits > 100);
}

QTEST_GUILESS_MAIN(FuzzDecodersTest)
#include "tst_fuzz_decoders.moc"
