// Random and mutated device answers must never throw out of the public
// decoding operations, nor crash them.
#include <Velkor/Helpers.h>
#include <Velkor/Velkor.h>

#include <QtTest>

#include <random>

using namespace Velkor;

namespace {

const char *const kSeeds[] = {
    R"({"kernel":"5.15","hostname":"h","release":{"version":"3.4","target":"t"},"sub_model":"2450"})",
    R"({"results":[{"mac":"m","signal":-60,"signal_ant":[-61,-63],"rx":{"mcs":7,"40mhz":true},"tx":{"mcs":5},"mesh llid":3}]})",
    R"({"models":[{"model":"2450","channels":[{"freq":1,"ch":2412}],"bandwidth":[{"bw":20},{"bw":40}]}]})",
    R"({"up":true,"ipv4-address":[{"address":"192.0.2.1","mask":24}],"route":["a"],"inactive":{"route":[]}})",
    R"({"sysinfo":{"cpu_load":[1,2]},"oper_chan":6,"sta_stats":[{"mac":"m","rssi_ant":[1]}]})",
    R"({"jsonrpc":"2.0","id":1,"result":[0,{"code":0,"stdout":"x"}]})",
    R"({"error":{"code":-32002,"message":"Access denied"},"result":[0]})",
};

json randomValue(std::mt19937 &rng, int depth = 0)
{
    switch (std::uniform_int_distribution<int>(0, depth > 2 ? 5 : 7)(rng)) {
    case 0:
        return nullptr;
    case 1:
        return std::uniform_int_distribution<int>(0, 1)(rng) == 1;
    case 2:
        return std::uniform_int_distribution<long long>(-5'000'000'000LL, 5'000'000'000LL)(rng);
    case 3:
        return std::uniform_real_distribution<double>(-1e12, 1e12)(rng);
    case 4:
        return std::string(std::uniform_int_distribution<int>(0, 6)(rng), 'x');
    case 5:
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

template <typename T> void decodeEverything(const json &doc)
{
    (void)getCustom<T>(doc);
    (void)getCustom<std::vector<T>>(doc);
}

} // namespace

class FuzzDecodersTest : public QObject {
    Q_OBJECT

private slots:
    void mutatedDocumentsNeverThrow();
    void randomTextNeverThrows();
};

void FuzzDecodersTest::mutatedDocumentsNeverThrow()
{
    std::mt19937 rng(20261213);
    Velkor::Velkor client("127.0.0.9", true);
    int decoded = 0;
    for (int round = 0; round < 4000; ++round) {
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
            if (doc.is_object() && doc.contains("results"))
                (void)getCustom<std::vector<Association>>(doc["results"]);
            ++decoded;
        } catch (const std::exception &e) {
            QFAIL(
                qPrintable(QString("exception escaped for %1: %2").arg(QString::fromStdString(doc.dump()), e.what())));
        }
    }
    QCOMPARE(decoded, 4000);
}

void FuzzDecodersTest::randomTextNeverThrows()
{
    std::mt19937 rng(7);
    const std::string alphabet = "\t\n \\{}[]\":,0123456789.-abcdefhilmnoprstwxyzMHz(),:";
    const std::string report = "\tifindex 9\n\tchannel 36 (5180 MHz), width: 80 MHz\n\ttxpower 23.00 dBm\n"
                               "\tmulticast TXQ:\n\t\th\n\t\t1\t2\t3\t4\t5\t6\t7\t8\t\t10\n";
    for (int round = 0; round < 3000; ++round) {
        std::string text = round % 2 == 0 ? report : std::string();
        for (int n = std::uniform_int_distribution<int>(1, 40)(rng); n > 0; --n) {
            const auto pos = std::uniform_int_distribution<std::size_t>(0, text.size())(rng);
            if (!text.empty() && std::uniform_int_distribution<int>(0, 2)(rng) == 0)
                text.erase(std::min(pos, text.size() - 1), 1);
            else
                text.insert(pos, 1, alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)]);
        }
        try {
            (void)parseWirelessInfo(text);
            (void)parseJson(text);
            (void)Velkor::toInt(text);
            (void)Velkor::toDouble(text);
            std::string copy = text;
            (void)Velkor::split(copy, "\t");
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
    }
}

QTEST_GUILESS_MAIN(FuzzDecodersTest)
#include "tst_fuzz_decoders.moc"
