/*
 * Converts settings snapshots to and from JSON objects, and compares a snapshot's MCS, power and
 * frequency with current values for display. Writing starts from the members kept in `unknown` and
 * lays the known members over them. Reading rejects a snapshot without a host or a parseable time,
 * or with a malformed setting entry, and keeps every unrecognised member in `unknown` so the next
 * write puts it back. Each read setting is stored as an object holding its read time and either a
 * value or the reason it is absent.
 */
#include "SettingsSnapshot.h"

#include <QJsonArray>
#include <QTimeZone>

namespace VelkorGUI {

namespace {

// Used both for writing and for parsing, so a stored time reads back to the same millisecond.
const QString kTimeFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ");

// Members this version writes; everything else in an object is kept in `unknown`.
const QStringList kKnownMembers{
    QStringLiteral("host"),     QStringLiteral("takenAt"),   QStringLiteral("cause"),    QStringLiteral("causeText"),
    QStringLiteral("mcs"),      QStringLiteral("power"),     QStringLiteral("frequency"), QStringLiteral("distance"),
    QStringLiteral("transport"), QStringLiteral("model"),    QStringLiteral("supported"), QStringLiteral("name"),
    QStringLiteral("icon"),     QStringLiteral("state"),     QStringLiteral("base")};

// Texts from outside are stored capped, so a damaged file or radio cannot blow up a row.
constexpr qsizetype kTextCap = 256;

// Keeps at most the first kTextCap characters; shorter texts pass unchanged.
QString capped(const QString &text)
{
    return text.left(kTextCap);
}

// An invalid time is written as an empty string rather than a formatted text.
QString timeText(const QDateTime &at)
{
    return at.isValid() ? at.toUTC().toString(kTimeFormat) : QString();
}

// The parsed text is taken as UTC, matching timeText; an empty or unparsable text yields an
// invalid time, which snapshotFromJson rejects for takenAt.
QDateTime timeFrom(const QJsonValue &value)
{
    QDateTime at = QDateTime::fromString(value.toString(), kTimeFormat);
    at.setTimeSpec(Qt::UTC);
    return at;
}

// These names are what snapshotFromJson matches; anything other than "job" or "import" reads back
// as ByHand.
QString causeName(SnapshotCause cause)
{
    switch (cause) {
    case SnapshotCause::ByHand:
        return QStringLiteral("hand");
    case SnapshotCause::BeforeJob:
        return QStringLiteral("job");
    case SnapshotCause::Imported:
        return QStringLiteral("import");
    }
    return {};
}

QJsonObject frequencyJson(const Velkor::Frequency &f)
{
    return {{QStringLiteral("band"), QString::fromStdString(f.band)},
            {QStringLiteral("channel"), f.channel},
            {QStringLiteral("mhz"), f.frequency},
            {QStringLiteral("bandwidth"), f.bandwidth}};
}

// Requires a string band and numeric channel and bandwidth; "mhz" is not kind-checked, so an
// absent one reads as 0 through toInt.
std::optional<Velkor::Frequency> frequencyFrom(const QJsonValue &value)
{
    const QJsonObject o = value.toObject();
    if (!o.value(QStringLiteral("band")).isString() || !o.value(QStringLiteral("channel")).isDouble() ||
        !o.value(QStringLiteral("bandwidth")).isDouble())
        return std::nullopt;
    return Velkor::Frequency{capped(o.value(QStringLiteral("band")).toString()).toStdString(),
                             o.value(QStringLiteral("channel")).toInt(), o.value(QStringLiteral("mhz")).toInt(),
                             o.value(QStringLiteral("bandwidth")).toInt()};
}

// Writes {"at", "value"} when the setting was read, otherwise {"at", "unreadable"} with the
// reason, so a reader can tell the two cases apart by which member exists.
template <typename T, typename ToJson> QJsonObject readJson(const ReadValue<T> &v, ToJson toJson)
{
    QJsonObject o{{QStringLiteral("at"), timeText(v.readAt)}};
    if (v.value)
        o.insert(QStringLiteral("value"), toJson(*v.value));
    else
        o.insert(QStringLiteral("unreadable"), v.unreadable);
    return o;
}

// An absent member is not an error: it becomes a missing value with an invalid time. A member that
// is not an object, or whose "value" fails fromJson, fails the whole snapshot; an entry without
// "value" takes its reason from "unreadable", defaulting to "not read".
template <typename T, typename FromJson>
std::expected<ReadValue<T>, QString> readFrom(const QJsonObject &parent, const QString &member, FromJson fromJson)
{
    const QJsonValue entry = parent.value(member);
    if (entry.isUndefined())
        return ReadValue<T>::missing(QStringLiteral("not in the snapshot"), {});
    if (!entry.isObject())
        return std::unexpected(QStringLiteral("\"%1\" is not an object").arg(member));
    const QJsonObject o = entry.toObject();
    ReadValue<T> v;
    v.readAt = timeFrom(o.value(QStringLiteral("at")));
    if (o.contains(QStringLiteral("value"))) {
        std::optional<T> value = fromJson(o.value(QStringLiteral("value")));
        if (!value)
            return std::unexpected(QStringLiteral("\"%1\" holds a value of the wrong kind").arg(member));
        v.value = std::move(value);
    } else {
        v.unreadable = capped(o.value(QStringLiteral("unreadable")).toString(QStringLiteral("not read")));
    }
    return v;
}

// Only JSON numbers count; a string such as "7" is rejected rather than converted.
std::optional<int> intFrom(const QJsonValue &value)
{
    return value.isDouble() ? std::optional<int>(value.toInt()) : std::nullopt;
}

std::optional<QString> textFrom(const QJsonValue &value)
{
    return value.isString() ? std::optional<QString>(capped(value.toString())) : std::nullopt;
}

// Each channel is written as a two-element array in the order freq, ch, which supportedFrom reads
// back by position.
QJsonArray supportedJson(const SupportedFrequenciesVec &list)
{
    QJsonArray out;
    for (const Velkor::SupportedFrequencies &band : list) {
        QJsonArray channels;
        for (const Velkor::Channel &c : band.channels)
            channels.append(QJsonArray{c.freq, c.ch});
        QJsonArray widths;
        for (int w : band.bandwidths)
            widths.append(w);
        out.append(QJsonObject{{QStringLiteral("model"), QString::fromStdString(band.model)},
                               {QStringLiteral("channels"), channels},
                               {QStringLiteral("bandwidths"), widths}});
    }
    return out;
}

// Unlike the read settings, a malformed list never fails the snapshot: a non-array gives an empty
// list, bad entries give zeros or empty texts, and counts are capped at 16 bands and 256 channels
// or bandwidths per band.
SupportedFrequenciesVec supportedFrom(const QJsonValue &value)
{
    constexpr int kBandsCap = 16, kChannelsCap = 256;
    SupportedFrequenciesVec out;
    for (const QJsonValue &entry : value.toArray()) {
        if (out.size() >= kBandsCap)
            break;
        const QJsonObject o = entry.toObject();
        Velkor::SupportedFrequencies band;
        band.model = capped(o.value(QStringLiteral("model")).toString()).toStdString();
        for (const QJsonValue &c : o.value(QStringLiteral("channels")).toArray())
            if (band.channels.size() < kChannelsCap)
                band.channels.push_back({c.toArray().at(0).toInt(), c.toArray().at(1).toInt()});
        for (const QJsonValue &w : o.value(QStringLiteral("bandwidths")).toArray())
            if (band.bandwidths.size() < kChannelsCap)
                band.bandwidths.push_back(w.toInt());
        out.push_back(std::move(band));
    }
    return out;
}

// Takes the second dash-separated part, else the whole text, cut to four characters: "QM-2450-2K"
// gives "2450", "ABCDEF" gives "ABCD".
QString shortBandText(const std::string &band)
{
    const QStringList parts = QString::fromStdString(band).split(QLatin1Char('-'));
    return escapedText((parts.size() >= 2 ? parts.at(1) : parts.at(0)).left(4));
}

// The MHz figure is not compared, so two readings differing only in it count as the same setting.
bool sameSetting(const Velkor::Frequency &a, const Velkor::Frequency &b)
{
    return a.band == b.band && a.channel == b.channel && a.bandwidth == b.bandwidth;
}

} // namespace

QString causeTextByHand()
{
    return QStringLiteral("taken by hand");
}

// The time is shown in local time as hours and minutes, e.g. a job at 11:15 titled "MCS → 7" gives
// "before job 11:15 MCS → 7".
QString causeTextBeforeJob(const QDateTime &at, const QString &jobTitle)
{
    return QStringLiteral("before job %1 %2").arg(at.toLocalTime().toString(QStringLiteral("HH:mm")), jobTitle);
}

// Starting from `unknown` lets members from a newer writer survive a round trip; `id` is not
// written, since it belongs to the store. Any state other than ACTIVE is written as "PASSIVE".
QJsonObject snapshotToJson(const SettingsSnapshot &s)
{
    QJsonObject o = s.unknown;
    o.insert(QStringLiteral("host"), s.host);
    o.insert(QStringLiteral("takenAt"), timeText(s.takenAt));
    o.insert(QStringLiteral("cause"), causeName(s.cause));
    o.insert(QStringLiteral("causeText"), s.causeText);
    const auto number = [](int v) { return QJsonValue(v); };
    o.insert(QStringLiteral("mcs"), readJson(s.mcs, number));
    o.insert(QStringLiteral("power"), readJson(s.power, number));
    o.insert(QStringLiteral("frequency"), readJson(s.frequency, frequencyJson));
    o.insert(QStringLiteral("distance"), readJson(s.distance, number));
    o.insert(QStringLiteral("transport"), readJson(s.transport, [](const QString &t) { return QJsonValue(t); }));
    o.insert(QStringLiteral("model"), s.model);
    o.insert(QStringLiteral("supported"), supportedJson(s.supported));
    o.insert(QStringLiteral("name"), s.name);
    o.insert(QStringLiteral("icon"), s.iconPath);
    o.insert(QStringLiteral("state"), s.state == DeviceState::ACTIVE ? QStringLiteral("ACTIVE") : QStringLiteral("PASSIVE"));
    o.insert(QStringLiteral("base"), s.isBase);
    return o;
}

// Checks run in order: host, then takenAt, then the five read settings; the first failure is
// returned and nothing partial escapes.
std::expected<SettingsSnapshot, QString> snapshotFromJson(const QJsonObject &o)
{
    SettingsSnapshot s;
    if (!o.value(QStringLiteral("host")).isString() || o.value(QStringLiteral("host")).toString().isEmpty())
        return std::unexpected(QStringLiteral("a snapshot without a host"));
    s.host = capped(o.value(QStringLiteral("host")).toString());
    s.takenAt = timeFrom(o.value(QStringLiteral("takenAt")));
    if (!s.takenAt.isValid())
        return std::unexpected(QStringLiteral("the snapshot of %1 has no valid time").arg(escapedText(s.host)));
    const QString cause = o.value(QStringLiteral("cause")).toString();
    s.cause = cause == QStringLiteral("job")      ? SnapshotCause::BeforeJob
              : cause == QStringLiteral("import") ? SnapshotCause::Imported
                                                  : SnapshotCause::ByHand;
    s.causeText = capped(o.value(QStringLiteral("causeText")).toString());
    auto mcs = readFrom<int>(o, QStringLiteral("mcs"), intFrom);
    auto power = readFrom<int>(o, QStringLiteral("power"), intFrom);
    auto frequency = readFrom<Velkor::Frequency>(o, QStringLiteral("frequency"), frequencyFrom);
    auto distance = readFrom<int>(o, QStringLiteral("distance"), intFrom);
    auto transport = readFrom<QString>(o, QStringLiteral("transport"), textFrom);
    // Each failed read yields a pointer to its error and each success a null, so the errors are
    // checked in the order mcs, power, frequency, distance, transport, and only the first is
    // reported.
    for (const auto *error : {mcs ? nullptr : &mcs.error(), power ? nullptr : &power.error(),
                              frequency ? nullptr : &frequency.error(), distance ? nullptr : &distance.error(),
                              transport ? nullptr : &transport.error()})
        if (error)
            return std::unexpected(QStringLiteral("the snapshot of %1: %2").arg(escapedText(s.host), *error));
    s.mcs = *mcs;
    s.power = *power;
    s.frequency = *frequency;
    s.distance = *distance;
    s.transport = *transport;
    s.model = capped(o.value(QStringLiteral("model")).toString());
    s.supported = supportedFrom(o.value(QStringLiteral("supported")));
    s.name = capped(o.value(QStringLiteral("name")).toString());
    s.iconPath = capped(o.value(QStringLiteral("icon")).toString());
    s.state = o.value(QStringLiteral("state")).toString() == QStringLiteral("PASSIVE") ? DeviceState::PASSIVE
                                                                                      : DeviceState::ACTIVE;
    s.isBase = o.value(QStringLiteral("base")).toBool();
    // Only members outside kKnownMembers are kept, so snapshotToJson never has a kept member
    // collide with one it writes.
    for (auto it = o.begin(); it != o.end(); ++it)
        if (!kKnownMembers.contains(it.key()))
            s.unknown.insert(it.key(), it.value());
    return s;
}

QString fieldName(SettingField field)
{
    switch (field) {
    case SettingField::Mcs:
        return QStringLiteral("MCS");
    case SettingField::Power:
        return QStringLiteral("Power");
    case SettingField::Frequency:
        return QStringLiteral("Frequency");
    }
    return {};
}

// Unread settings show as "not read"; power 20 shows "20 dBm", and band "QM-2450-2K" on channel 6
// at 20 MHz width shows "2450 ch 6 / 20 MHz".
QString settingText(SettingField field, const SettingsSnapshot &s)
{
    switch (field) {
    case SettingField::Mcs:
        return s.mcs.value ? QString::number(*s.mcs.value) : QStringLiteral("not read");
    case SettingField::Power:
        return s.power.value ? QStringLiteral("%1 dBm").arg(*s.power.value) : QStringLiteral("not read");
    case SettingField::Frequency:
        if (!s.frequency.value)
            return QStringLiteral("not read");
        return QStringLiteral("%1 ch %2 / %3 MHz")
            .arg(shortBandText(s.frequency.value->band))
            .arg(s.frequency.value->channel)
            .arg(s.frequency.value->bandwidth);
    }
    return {};
}

// Always returns three entries in the order MCS, power, frequency, each with both sides' display
// texts, whether or not anything differs.
std::vector<SettingDiff> compareSettings(const SettingsSnapshot &now, const SettingsSnapshot &snapshot)
{
    std::vector<SettingDiff> out;
    for (SettingField field : {SettingField::Mcs, SettingField::Power, SettingField::Frequency}) {
        SettingDiff d;
        d.field = field;
        d.now = settingText(field, now);
        d.snapshot = settingText(field, snapshot);
        switch (field) {
        case SettingField::Mcs:
            d.applicable = snapshot.mcs.known();
            // Comparing the optionals means an unread current value against a read snapshot value
            // counts as changed.
            d.changed = d.applicable && now.mcs.value != snapshot.mcs.value;
            break;
        case SettingField::Power:
            d.applicable = snapshot.power.known();
            d.changed = d.applicable && now.power.value != snapshot.power.value;
            break;
        case SettingField::Frequency:
            d.applicable = snapshot.frequency.known();
            // A current frequency that was not read counts as changed whenever the snapshot holds
            // one.
            d.changed = d.applicable &&
                        (!now.frequency.value || !sameSetting(*now.frequency.value, *snapshot.frequency.value));
            break;
        }
        out.push_back(d);
    }
    return out;
}

} // namespace VelkorGUI
