#pragma once

#include <RadioTypes.h>

#include <QDateTime>
#include <QJsonObject>
#include <QMetaType>
#include <QString>

#include <expected>
#include <optional>
#include <vector>

namespace VelkorGUI {

// One setting as the radio reported it, with when; or why it could not be read. Never a guess.
template <typename T> struct ReadValue {
    std::optional<T> value;
    QDateTime readAt;   // when it was read, or when the read failed
    QString unreadable; // why there is no value; empty when there is one

    bool known() const { return value.has_value(); }
    static ReadValue read(T v, QDateTime at) { return {std::move(v), std::move(at), {}}; }
    static ReadValue missing(QString why, QDateTime at) { return {std::nullopt, std::move(at), std::move(why)}; }
    friend bool operator==(const ReadValue &, const ReadValue &) = default;
};

enum class SnapshotCause { ByHand, BeforeJob, Imported };

// What Quillmast can read and set on one radio at one moment, and the library's own values for it.
struct SettingsSnapshot {
    qint64 id = 0; // the store's number; 0 until stored
    QString host;
    QDateTime takenAt;
    SnapshotCause cause = SnapshotCause::ByHand;
    QString causeText; // "before job 11:15 MCS → 7", "taken by hand"

    ReadValue<int> mcs;
    ReadValue<int> power; // dBm
    ReadValue<Velkor::Frequency> frequency;
    ReadValue<int> distance; // metres
    ReadValue<QString> transport;

    // The model text the radio names its band with ("QM-2450-2K"); the family settings are copied within.
    QString model;
    SupportedFrequenciesVec supported;

    QString name;
    QString iconPath;
    DeviceState state = DeviceState::ACTIVE;
    bool isBase = false;

    // Members a newer version wrote, kept as they came.
    QJsonObject unknown;
};

QString causeTextByHand();
// "before job 11:15 MCS → 7"
QString causeTextBeforeJob(const QDateTime &at, const QString &jobTitle);

QJsonObject snapshotToJson(const SettingsSnapshot &snapshot);
// A snapshot from stored or imported JSON; the error names what is wrong.
std::expected<SettingsSnapshot, QString> snapshotFromJson(const QJsonObject &object);

// The settings a restore or an undo can put back, in the order they are shown.
enum class SettingField { Mcs, Power, Frequency };
QString fieldName(SettingField field);

// One line of a comparison: the value now against the one in the snapshot.
struct SettingDiff {
    SettingField field = SettingField::Mcs;
    QString now;      // as shown; "not read" when unknown
    QString snapshot; // as shown; "not read" when unknown
    bool changed = false;    // both known and different
    bool applicable = false; // the snapshot holds a value that can be sent
};

std::vector<SettingDiff> compareSettings(const SettingsSnapshot &now, const SettingsSnapshot &snapshot);
QString settingText(SettingField field, const SettingsSnapshot &snapshot);

} // namespace VelkorGUI

Q_DECLARE_METATYPE(VelkorGUI::SettingsSnapshot)
Q_DECLARE_METATYPE(std::vector<VelkorGUI::SettingsSnapshot>)
