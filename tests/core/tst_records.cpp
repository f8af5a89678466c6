#include <Velkor/ControlEscape.h>
#include <Velkor/Helpers.h>
#include <Velkor/Velkor.h>

#include <QtTest>

using namespace Velkor;

namespace {

// Parses before getCustom runs, so every row's input must be valid JSON and each expected error
// comes from decoding, not from parsing.
template <typename T> std::expected<T, Error> decode(const QString &text)
{
    return getCustom<T>(json::parse(text.toStdString()));
}

// For failing rows: the error must be a Parse error, code -1, naming the library's text.
void checkError(const Error &error, const QString &fragment)
{
    QCOMPARE(error.kind, ErrorKind::Parse);
    QCOMPARE(error.code, -1);
    // Matching a fragment lets rows name only the library's text. On failure QVERIFY2 prints the
    // whole message.
    QVERIFY2(QString::fromStdString(error.message).contains(fragment), error.message.c_str());
}

} // namespace

class RecordsTest : public QObject {
    Q_OBJECT

private slots:
    void firmware_data();
    void firmware();
    void associations_data();
    void associations();
    void supportedFrequencies_data();
    void supportedFrequencies();
    void ipLists_data();
    void ipLists();
    void ipAndLinkState();
    void toInt_data();
    void toInt();
    void toDouble();
    void split_data();
    void split();
    void parseJsonIsStrict();
    void escapeControlCharacters_data();
    void escapeControlCharacters();
};

void RecordsTest::firmware_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("error"); // empty: decoding succeeds
    QTest::addColumn<QString>("hostname");
    QTest::addColumn<QString>("releaseVersion");
    QTest::addColumn<QString>("subModel");

    // Missing top-level text fields become "N/A", but a missing release object leaves release's
    // fields empty. An empty release object fills them with "N/A", as the next row shows.
    QTest::newRow("empty object: defaults, release all empty") << "{}"
                                                               << ""
                                                               << "N/A"
                                                               << ""
                                                               << "N/A";
    QTest::newRow("empty release object: N/A") << R"({"release":{}})"
                                               << ""
                                               << "N/A"
                                               << "N/A"
                                               << "N/A";
    QTest::newRow("full") << R"({"hostname":"h","sub_model":"2450","release":{"version":"3.4"},"extra":1})"
                          << ""
                          << "h"
                          << "3.4"
                          << "2450";
    // A null counts as present, so it is a type error rather than a default.
    QTest::newRow("null is present and wrong") << R"({"hostname":null})"
                                               << "type must be string, but is null"
                                               << ""
                                               << ""
                                               << "";
    QTest::newRow("number for text") << R"({"model":5})"
                                     << "type must be string, but is number"
                                     << ""
                                     << ""
                                     << "";
    // A top level that is not an object fails in value(), with the JSON library's own wording.
    QTest::newRow("not an object") << "[1]"
                                   << "cannot use value() with array"
                                   << ""
                                   << ""
                                   << "";
}

void RecordsTest::firmware()
{
    QFETCH(QString, input);
    QFETCH(QString, error);
    const auto result = decode<Firmware>(input);
    if (!error.isEmpty()) {
        QVERIFY(!result);
        checkError(result.error(), error);
        return;
    }
    QVERIFY(result.has_value());
    QFETCH(QString, hostname);
    QFETCH(QString, releaseVersion);
    QFETCH(QString, subModel);
    QCOMPARE(QString::fromStdString(result->hostname), hostname);
    QCOMPARE(QString::fromStdString(result->release.version), releaseVersion);
    // distribution follows version's default. It is "N/A" in the full row, where only version is
    // given, and otherwise it has the same empty or "N/A" value as version.
    QCOMPARE(result->release.distribution, result->release.version == "3.4" ? "N/A" : result->release.version);
    QCOMPARE(QString::fromStdString(result->sub_model), subModel);
    // No row sends kernel, so it holds the top-level default in every successful row.
    QCOMPARE(result->kernel, std::string("N/A"));
}

void RecordsTest::associations_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("signal");
    QTest::addColumn<qint64>("rxPackets");
    QTest::addColumn<int>("txMcs");

    // signal is -1 when missing from a present element. The rx and tx counters are 0 when their
    // object is absent and -1 when the object is present but empty.
    QTest::newRow("no rx/tx: zeros") << R"([{"mac":"m"}])"
                                     << "" << -1 << 0LL << 0;
    QTest::newRow("empty rx/tx: -1") << R"([{"rx":{},"tx":{}}])"
                                     << "" << -1 << -1LL << -1;
    // Floats truncate toward zero: -61.7 gives -61 and 7.9 gives 7.
    QTest::newRow("float truncates") << R"([{"signal":-61.7,"tx":{"mcs":7.9}}])"
                                     << "" << -61 << 0LL << 7;
    // Conversion works one way only: true reads as 1 into an int field, while 1 is refused for a
    // boolean.
    QTest::newRow("boolean into int") << R"([{"signal":true}])"
                                      << "" << 1 << 0LL << 0;
    QTest::newRow("number is not a boolean") << R"([{"authorized":1}])"
                                             << "type must be boolean, but is number" << 0 << 0LL << 0;
    QTest::newRow("list not an array") << R"({"mac":"m"})"
                                       << "type must be array, but is object" << 0 << 0LL << 0;
    QTest::newRow("signal_ant not an array") << R"([{"signal_ant":3}])"
                                             << "type must be array, but is number" << 0 << 0LL << 0;
    QTest::newRow("element not an object") << "[3]"
                                           << "cannot use value() with number" << 0 << 0LL << 0;
    // Outside the field's range a number has no defined value: a decoding failure.
    QTest::newRow("signal 2^32") << R"([{"signal":4294967296}])"
                                 << "number out of range for \"signal\"" << 0 << 0LL << 0;
    // 1e300 and -9999999999 are out of int range as well, so the range check covers float values
    // and array elements alike.
    QTest::newRow("mcs float beyond int") << R"([{"tx":{"mcs":1e300}}])"
                                          << "number out of range for \"mcs\"" << 0 << 0LL << 0;
    QTest::newRow("antenna signal beyond int") << R"([{"signal_ant":[-60,-9999999999]}])"
                                               << "number out of range for \"signal_ant\"" << 0 << 0LL << 0;
    // Both int limits, 2147483647 and -2147483648, are accepted, so the range check is inclusive.
    QTest::newRow("largest int") << R"([{"signal":2147483647,"rx":{"packets":-2147483648}}])"
                                 << "" << 2147483647 << -2147483648LL << 0;
    // Byte and packet counters are 64-bit.
    QTest::newRow("packets beyond 32 bits") << R"([{"rx":{"packets":5000000000}}])"
                                            << "" << -1 << 5000000000LL << 0;
    // 4294967296.5 truncates to 4294967296. 9223372036854775807 is the largest accepted count; one
    // more, or 1e19 given as a float, is out of range.
    QTest::newRow("packets as a float beyond 32 bits") << R"([{"rx":{"packets":4294967296.5}}])"
                                                       << "" << -1 << 4294967296LL << 0;
    QTest::newRow("largest 64-bit count") << R"([{"rx":{"packets":9223372036854775807}}])"
                                          << "" << -1 << 9223372036854775807LL << 0;
    QTest::newRow("packets beyond 64 bits") << R"([{"rx":{"packets":9223372036854775808}}])"
                                            << "number out of range for \"packets\"" << 0 << 0LL << 0;
    QTest::newRow("bytes as a float beyond 64 bits") << R"([{"tx":{"bytes":1e19}}])"
                                                     << "number out of range for \"bytes\"" << 0 << 0LL << 0;
}

void RecordsTest::associations()
{
    QFETCH(QString, input);
    QFETCH(QString, error);
    const auto result = decode<std::vector<Association>>(input);
    if (!error.isEmpty()) {
        QVERIFY(!result);
        checkError(result.error(), error);
        return;
    }
    QVERIFY(result.has_value());
    // Every accepted row holds exactly one association.
    QCOMPARE(result->size(), 1u);
    QFETCH(int, signal);
    QFETCH(qint64, rxPackets);
    QFETCH(int, txMcs);
    QCOMPARE(result->front().signal, signal);
    QCOMPARE(result->front().rx.packets, rxPackets);
    QCOMPARE(result->front().tx.mcs, txMcs);
}

void RecordsTest::supportedFrequencies_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QList<int>>("bandwidths");
    QTest::addColumn<QList<int>>("channels"); // freq, ch pairs

    // The bandwidth list is read up to the first entry that is not an object with an integer bw,
    // and it is cut there without error. For example, 20, 40, "x", 80 gives 20, 40, and a leading
    // entry without bw gives nothing. A bandwidth that is not an array is ignored.
    QTest::newRow("bandwidth stops at a string")
        << R"([{"model":"5800","bandwidth":[{"bw":20},{"bw":40},"x",{"bw":80}]}])"
        << ""
        << "5800" << QList<int>{20, 40} << QList<int>{};
    QTest::newRow("bandwidth stops at a float") << R"([{"bandwidth":[{"bw":20},{"bw":40.0}]}])"
                                                << ""
                                                << "" << QList<int>{20} << QList<int>{};
    QTest::newRow("bandwidth stops at a missing bw") << R"([{"bandwidth":[{"x":1},{"bw":40}]}])"
                                                     << ""
                                                     << "" << QList<int>{} << QList<int>{};
    QTest::newRow("bandwidth object ignored") << R"([{"bandwidth":{"bw":20}}])"
                                              << ""
                                              << "" << QList<int>{} << QList<int>{};
    // A channel without freq gets -1. A channels value that is not an array is ignored, yet a
    // non-object element inside the array fails the whole decode.
    QTest::newRow("channel with ch only") << R"([{"channels":[{"ch":36}]}])"
                                          << ""
                                          << "" << QList<int>{} << QList<int>{-1, 36};
    QTest::newRow("channels not an array ignored") << R"([{"channels":5}])"
                                                   << ""
                                                   << "" << QList<int>{} << QList<int>{};
    QTest::newRow("channel element not an object") << R"([{"channels":[5]}])"
                                                   << "cannot use value() with number"
                                                   << "" << QList<int>{} << QList<int>{};
    QTest::newRow("model wrong type") << R"([{"model":1}])"
                                      << "type must be string, but is number"
                                      << "" << QList<int>{} << QList<int>{};
}

void RecordsTest::supportedFrequencies()
{
    QFETCH(QString, input);
    QFETCH(QString, error);
    const auto result = decode<std::vector<SupportedFrequencies>>(input);
    if (!error.isEmpty()) {
        QVERIFY(!result);
        checkError(result.error(), error);
        return;
    }
    QVERIFY(result.has_value());
    QFETCH(QString, model);
    QFETCH(QList<int>, bandwidths);
    QFETCH(QList<int>, channels);
    QCOMPARE(QString::fromStdString(result->front().model), model);
    QCOMPARE(QList<int>(result->front().bandwidths.begin(), result->front().bandwidths.end()), bandwidths);
    QList<int> pairs;
    // Flattened into freq, ch pairs so one list column can hold every channel: {"ch":36} becomes
    // -1, 36.
    for (const auto &c : result->front().channels)
        pairs << c.freq << c.ch;
    QCOMPARE(pairs, channels);
}

void RecordsTest::ipLists_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("route");  // target/mask via nexthop of the first route
    QTest::addColumn<QString>("prefix"); // address/mask of the first prefix and the first assignment

    // Ip lists accept the objects radios send or "address/mask" texts. A text route has no
    // nexthop, so its nexthop reads "N/A".
    QTest::newRow("objects, as radios send them")
        << R"({"route":[{"target":"0.0.0.0","mask":0,"nexthop":"192.0.2.254","source":"0.0.0.0/0","table":254}],)"
           R"("ipv6-prefix":[{"address":"fd51::","mask":48,"class":"wan2","assigned":{"lan":{"address":"fd51:0:0:1::","mask":64}}}],)"
           R"("ipv6-prefix-assignment":[{"address":"fd51:0:0:1::","mask":64,"local-address":{"address":"fd51:0:0:1::1","mask":64}}],)"
           R"("inactive":{"route":[{"target":"10.0.0.0","mask":8}]}})"
        << "" << "0.0.0.0/0 via 192.0.2.254" << "fd51::/48 fd51:0:0:1::/64";
    QTest::newRow("texts") << R"({"route":["0.0.0.0/0"],"ipv6-prefix":["fd51::/48"],)"
                              R"("ipv6-prefix-assignment":["fd51:0:0:1::/64"],"inactive":{"route":["10.0.0.0/8"]}})"
                           << "" << "0.0.0.0/0 via N/A" << "fd51::/48 fd51:0:0:1::/64";
    // A text without a usable mask keeps the whole text as the address, with mask -1. So "default"
    // gives default/-1 and "fd51::/x" gives fd51::/x/-1.
    QTest::newRow("text without a mask") << R"({"route":["default"],"ipv6-prefix":["fd51::/x"]})"
                                         << "" << "default/-1 via N/A" << "fd51::/x/-1";
    QTest::newRow("none") << "{}"
                          << "" << "" << "";
    QTest::newRow("route a number") << R"({"route":[5]})"
                                    << "cannot use value() with number" << "" << "";
    QTest::newRow("route not a list") << R"({"route":{"target":"0.0.0.0"}})"
                                      << "type must be array, but is object" << "" << "";
    QTest::newRow("prefix mask a text") << R"({"ipv6-prefix":[{"address":"fd51::","mask":"48"}]})"
                                        << "type must be number, but is string" << "" << "";
}

void RecordsTest::ipLists()
{
    QFETCH(QString, input);
    QFETCH(QString, error);
    const auto ip = decode<Ip>(input);
    if (!error.isEmpty()) {
        QVERIFY(!ip);
        checkError(ip.error(), error);
        return;
    }
    QVERIFY2(ip.has_value(), ip ? "" : ip.error().message.c_str());
    QFETCH(QString, route);
    QFETCH(QString, prefix);
    const auto text = [](const std::string &address, int mask) {
        return QString::fromStdString(address) + "/" + QString::number(mask);
    };
    // An empty route column marks the "none" row, where every list must be empty.
    if (route.isEmpty()) {
        QVERIFY(ip->route.empty() && ip->ipv6_prefix.empty() && ip->inactive.route.empty());
        return;
    }
    QCOMPARE(ip->route.size(), 1u);
    QCOMPARE(text(ip->route.front().target, ip->route.front().mask) + " via " +
                 QString::fromStdString(ip->route.front().nexthop),
             route);
    QString prefixes = text(ip->ipv6_prefix.front().address, ip->ipv6_prefix.front().mask);
    // The assignment is appended only when one was decoded, so rows without it compare just the
    // prefix.
    if (!ip->ipv6_prefix_assignment.empty())
        prefixes += " " + text(ip->ipv6_prefix_assignment.front().address, ip->ipv6_prefix_assignment.front().mask);
    QCOMPARE(prefixes, prefix);
    if (input.contains("inactive"))
        QCOMPARE(text(ip->inactive.route.front().target, ip->inactive.route.front().mask), QString("10.0.0.0/8"));
}

// up is read as a boolean, a missing uptime is -1 and a missing l3_device is "N/A".
void RecordsTest::ipAndLinkState()
{
    const auto ip = decode<Ip>(R"({"up":true,"ipv4-address":[{"address":"192.0.2.1","mask":24}],"updated":["a"]})");
    QVERIFY(ip.has_value());
    QVERIFY(ip->up);
    QCOMPARE(ip->uptime, -1);
    QCOMPARE(ip->ipv4_address.front().mask, 24);
    QCOMPARE(ip->l3_device, std::string("N/A"));

    // Without a sysinfo object its numbers are 0. With an empty one, freemem is -1, the same
    // absent-versus-empty split as for rx and tx.
    const auto noSysinfo = getCustom<LinkState>(json::object());
    QVERIFY(noSysinfo.has_value());
    QCOMPARE(noSysinfo->sysinfo.freemem, 0);
    QCOMPARE(noSysinfo->sysinfo.localtime, 0);
    // tx_bytes above 32 bits and tx_failed given as the float 3e9 both land in 64-bit fields, and
    // the missing mcs is -1.
    const auto emptySysinfo =
        decode<LinkState>(R"({"sysinfo":{},"sta_stats":[{"rssi":-70,"tx_bytes":5000000000,"tx_failed":3e9}]})");
    QVERIFY(emptySysinfo.has_value());
    QCOMPARE(emptySysinfo->sysinfo.freemem, -1);
    QCOMPARE(emptySysinfo->sta_stats.front().rssi, -70);
    QCOMPARE(emptySysinfo->sta_stats.front().mcs, -1);
    QCOMPARE(emptySysinfo->sta_stats.front().tx_bytes, 5000000000LL);
    QCOMPARE(emptySysinfo->sta_stats.front().tx_failed, 3000000000LL);
}

// toInt reads a leading integer after whitespace and ignores what follows: " 42abc" gives 42 and
// "23.00 dBm" gives 23. Eleven digits exceed int and fail just as text with no digits does.
void RecordsTest::toInt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    QTest::newRow("digits then letters") << " 42abc" << true << 42;
    QTest::newRow("power text") << "23.00 dBm" << true << 23;
    QTest::newRow("negative") << "-7" << true << -7;
    QTest::newRow("trailing line feed") << "1000\n" << true << 1000;
    QTest::newRow("letters") << "abc" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("eleven digits") << "12345678901" << false << 0;
}

void RecordsTest::toInt()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, value);
    const auto result = Velkor::toInt(text.toStdString());
    // Every failing row expects the same Error (Invalid, -1, "stoi"), whether the text has no
    // digits or too many.
    QCOMPARE(result.has_value(), ok);
    if (ok)
        QCOMPARE(*result, value);
    else
        QCOMPARE(result.error(), (Error{ErrorKind::Invalid, -1, "stoi"}));
}

void RecordsTest::toDouble()
{
    QCOMPARE(*Velkor::toDouble("47.5\n"), 47.5);
    QCOMPARE(Velkor::toDouble("north").error(), (Error{ErrorKind::Invalid, -1, "stod"}));
}

void RecordsTest::split_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<QStringList>("pieces");
    // Empty pieces are kept, both between adjacent delimiters and after a trailing one. Empty text
    // gives one empty piece, and an empty delimiter leaves the text whole.
    QTest::newRow("adjacent tabs") << "a\t\tb"
                                   << "\t" << QStringList{"a", "", "b"};
    QTest::newRow("empty text") << ""
                                << "\t" << QStringList{""};
    QTest::newRow("trailing delimiter") << "a,"
                                        << "," << QStringList{"a", ""};
    QTest::newRow("long delimiter") << "a::b::c"
                                    << "::" << QStringList{"a", "b", "c"};
    QTest::newRow("empty delimiter") << "abc"
                                     << "" << QStringList{"abc"};
}

void RecordsTest::split()
{
    QFETCH(QString, text);
    QFETCH(QString, delimiter);
    QFETCH(QStringList, pieces);
    std::string value = text.toStdString();
    QStringList out;
    for (const auto &piece : Velkor::split(value, delimiter.toStdString()))
        out << QString::fromStdString(piece);
    QCOMPARE(out, pieces);
    // split also changes its argument: afterwards value holds the last piece, for example "c" for
    // "a::b::c".
    QCOMPARE(QString::fromStdString(value), pieces.last());
}

void RecordsTest::parseJsonIsStrict()
{
    QVERIFY(parseJson(R"({"a":1})").has_value());
    // parseJson accepts standard JSON only, so a comment inside an object is refused rather than
    // skipped.
    const auto comment = parseJson("{/* no */}");
    QVERIFY(!comment);
    QCOMPARE(comment.error().kind, ErrorKind::Parse);
    QVERIFY(comment.error().message.find("parse error") != std::string::npos);
}

void RecordsTest::escapeControlCharacters_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("escaped");
    // Valid multibyte text and a literal backslash-n pass through untouched. Only control
    // characters and bytes that are not valid UTF-8 change.
    QTest::newRow("plain text and non-ASCII letters")
        << QByteArray("Z\xC3\xBCrich \xE2\x80\x93 \xE6\xB8\xA9 \\n stays")
        << QByteArray("Z\xC3\xBCrich \xE2\x80\x93 \xE6\xB8\xA9 \\n stays");
    QTest::newRow("forged log line") << QByteArray("denied\n23:59:59.000 - [INFO]\r\n")
                                     << QByteArray("denied\\n23:59:59.000 - [INFO]\\r\\n");
    // The explicit length 11 keeps the embedded NUL in the array. Control bytes without a short
    // escape become \xNN in uppercase hex, as for NUL, ESC and DEL.
    QTest::newRow("tab, NUL, escape, DEL")
        << QByteArray("a\tb\0c\x1b[2Jd\x7f", 11) << QByteArray("a\\tb\\x00c\\x1B[2Jd\\x7F");
    QTest::newRow("C1 next line") << QByteArray("a\xC2\x85z") << QByteArray("a\\u0085z");
    QTest::newRow("line and paragraph separators")
        << QByteArray("a\xE2\x80\xA8z\xE2\x80\xA9") << QByteArray("a\\u2028z\\u2029");
    QTest::newRow("invalid UTF-8") << QByteArray("a\xFF\xC3(\xE2\x80") << QByteArray("a\\xFF\\xC3(\\xE2\\x80");
    QTest::newRow("overlong line feed") << QByteArray("\xC0\x8A") << QByteArray("\\xC0\\x8A");
}

void RecordsTest::escapeControlCharacters()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, escaped);
    const std::string once = Velkor::escapeControlCharacters(text.toStdString());
    QCOMPARE(QByteArray::fromStdString(once), escaped);
    // The output holds no control characters and backslashes are never escaped, so a second pass
    // finds nothing to change.
    QCOMPARE(Velkor::escapeControlCharacters(once), once); // escaping twice adds nothing
}

QTEST_GUILESS_MAIN(RecordsTest)
#include "tst_records.moc"
