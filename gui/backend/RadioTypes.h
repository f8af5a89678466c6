#pragma once

#include <Velkor/ControlEscape.h>
#include <Velkor/Error.h>
#include <Velkor/Records.h>

#include <QDateTime>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <expected>
#include <optional>
#include <vector>

namespace VelkorGUI {

enum class DeviceState : qint32 {
    ACTIVE = 0,
    PASSIVE = 1,
};

enum class Status : qint32 {
    IN_PROGRESS = 0,
    SUCCESS = 1,
    FAILURE = 2,
};

// The numbering is also the sort order where request types are map keys.
enum class RequestType : qint32 {
    ESTABLISH_CONNECTION = 0,
    CONNECTION = 1,
    NAME_SET = 2,
    STATE_SET = 3,
    MCS_GET = 4,
    MCS_SET = 5,
    POWER_GET = 6,
    POWER_SET = 7,
    FREQUENCY_GET = 8,
    FREQUENCY_SET = 9,
    FIRMWARE_GET = 10,
    WIRELESS_SETTINGS_GET = 11,
    ANNOUNCE = 12,
    SUPPORTED_FREQUENCIES_GET = 13,
    ASSOCIATION_GET = 14,
    BASE_DEVICE_SET = 15,
};

QString requestTypeToString(RequestType type);

// How a frequency change is sent. Queued: the change is handed to the radio without waiting,
// and the set succeeds once it is on its way (the radio's link may move before it could
// answer). Answered: the set waits for the radio's answer, so a job can tell that the radio
// took the change before it moves the radios the others reach it through.
enum class FrequencyDelivery { Queued, Answered };

template <typename T> struct TimestampedValue {
    T value{};
    QDateTime receivedAt;

    friend bool operator==(const TimestampedValue &, const TimestampedValue &) = default;
};

struct RequestData {
    QDateTime startedAt;
    Status status = Status::IN_PROGRESS;
    QDateTime resolvedAt;

    friend bool operator==(const RequestData &, const RequestData &) = default;
};

using SupportedFrequenciesVec = std::vector<Velkor::SupportedFrequencies>;

struct RadioInfo {
    std::optional<QString> name;
    std::optional<QString> iconPath;
    QString host;
    QString username;
    QString password;
    DeviceState state = DeviceState::PASSIVE;
    bool loadedFromSettings = false;
    bool isBase = false;
    SupportedFrequenciesVec supportedFrequencies;
    Status connectionStatus = Status::IN_PROGRESS;
    std::optional<TimestampedValue<int>> mcs;
    std::optional<TimestampedValue<int>> power;
    std::optional<TimestampedValue<Velkor::Frequency>> frequency;
    std::optional<Velkor::Firmware> firmware;
    std::optional<Velkor::WirelessInfo> wirelessInfo;
    std::optional<TimestampedValue<std::vector<Velkor::Association>>> associations;
    QMap<RequestType, RequestData> requestsInProgress;
    bool fullRefreshPending = false;
    // The radio's public key as pinned ("sha256//BASE64"), trusted at the first contact; empty until then.
    QString pinnedKey;
    // A key the radio presented that is not trusted (changed, or new while asking first); empty when none.
    QString offeredKey;
    // The stored form of a password this program could not open (no keyring key, sealed
    // under another key, damaged): kept as stored, never overwritten by a guess; the radio
    // does not log in until the user enters its password. Empty when `password` holds it.
    QString sealedPassword;
    // Why the sealed password could not be opened, in plain words.
    QString passwordProblem;
    // A password the user entered for a sealed one: stored once a log-in has proved it.
    bool passwordToStore = false;

    bool passwordLocked() const { return !sealedPassword.isEmpty(); }

    // A radio is its host.
    bool operator==(const RadioInfo &other) const { return host == other.host; }
};

using QVariantResult = std::expected<QVariant, Velkor::Error>;
using RadioInfoResult = std::expected<RadioInfo *, Velkor::Error>;
using VoidResult = std::expected<void, Velkor::Error>;
using IntResult = std::expected<int, Velkor::Error>;
using FrequencyResult = std::expected<Velkor::Frequency, Velkor::Error>;
using FirmwareResult = std::expected<Velkor::Firmware, Velkor::Error>;
using WirelessInfoResult = std::expected<Velkor::WirelessInfo, Velkor::Error>;
using SupportedFrequenciesVecResult = std::expected<SupportedFrequenciesVec, Velkor::Error>;
using AssociationsVecResult = std::expected<std::vector<Velkor::Association>, Velkor::Error>;

inline std::unexpected<Velkor::Error> backendError(Velkor::ErrorKind kind, const QString &message)
{
    return std::unexpected(Velkor::Error{kind, -1, message.toStdString()});
}

// Text from outside (a radio, the account service) for a log line or a toast: control
// characters shown as escapes, so it stays on its line.
inline QString escapedText(const QString &text)
{
    return QString::fromStdString(Velkor::escapeControlCharacters(text.toStdString()));
}

// For log lines.
inline QString errorMessage(const Velkor::Error &error)
{
    return QString::fromStdString(Velkor::escapeControlCharacters(error.message));
}

inline const char *successText(bool success)
{
    return success ? "true" : "false";
}

// Registers every type that crosses threads in queued signals. Safe to call often.
void registerMetaTypes();

} // namespace VelkorGUI

Q_DECLARE_METATYPE(VelkorGUI::RadioInfo)
Q_DECLARE_METATYPE(VelkorGUI::RadioInfo *)
Q_DECLARE_METATYPE(VelkorGUI::RequestType)
Q_DECLARE_METATYPE(VelkorGUI::RequestData)
Q_DECLARE_METATYPE(VelkorGUI::Status)
Q_DECLARE_METATYPE(VelkorGUI::DeviceState)
Q_DECLARE_METATYPE(VelkorGUI::TimestampedValue<int>)
Q_DECLARE_METATYPE(VelkorGUI::TimestampedValue<Velkor::Frequency>)
Q_DECLARE_METATYPE(Velkor::Error)
Q_DECLARE_METATYPE(Velkor::Frequency)
Q_DECLARE_METATYPE(Velkor::Firmware)
Q_DECLARE_METATYPE(Velkor::WirelessInfo)
Q_DECLARE_METATYPE(Velkor::SupportedFrequencies)
Q_DECLARE_METATYPE(Velkor::Channel)
Q_DECLARE_METATYPE(VelkorGUI::SupportedFrequenciesVec)
Q_DECLARE_METATYPE(std::vector<Velkor::Association>)
Q_DECLARE_METATYPE(VelkorGUI::QVariantResult)
Q_DECLARE_METATYPE(VelkorGUI::RadioInfoResult)
Q_DECLARE_METATYPE(VelkorGUI::VoidResult)
Q_DECLARE_METATYPE(VelkorGUI::IntResult)
Q_DECLARE_METATYPE(VelkorGUI::FrequencyResult)
Q_DECLARE_METATYPE(VelkorGUI::FirmwareResult)
Q_DECLARE_METATYPE(VelkorGUI::WirelessInfoResult)
Q_DECLARE_METATYPE(VelkorGUI::SupportedFrequenciesVecResult)
Q_DECLARE_METATYPE(VelkorGUI::AssociationsVecResult)
