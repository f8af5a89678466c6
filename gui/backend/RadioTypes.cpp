/*
 * Gives request types a printable name, says whether a request type is tracked, and registers the
 * backend's value types with Qt's meta-type system. The tracked answer comes from a table built at
 * compile time from each UpdatePayload specialisation's tracked flag. The table is indexed by the
 * enum's numeric value, so the enum's numbering and the table's size must stay in step.
 */
#include "RadioTypes.h"

#include "UpdatePayload.h"
#include "UserData.h"

#include <array>
#include <mutex>
#include <utility>

namespace VelkorGUI {

// Maps each enumerator to its own spelling. A value outside the sixteen enumerators, such as
// static_cast<RequestType>(99), falls through the switch and yields a null QString.
QString requestTypeToString(RequestType type)
{
    switch (type) {
    case RequestType::ESTABLISH_CONNECTION:
        return QStringLiteral("ESTABLISH_CONNECTION");
    case RequestType::CONNECTION:
        return QStringLiteral("CONNECTION");
    case RequestType::NAME_SET:
        return QStringLiteral("NAME_SET");
    case RequestType::STATE_SET:
        return QStringLiteral("STATE_SET");
    case RequestType::MCS_GET:
        return QStringLiteral("MCS_GET");
    case RequestType::MCS_SET:
        return QStringLiteral("MCS_SET");
    case RequestType::POWER_GET:
        return QStringLiteral("POWER_GET");
    case RequestType::POWER_SET:
        return QStringLiteral("POWER_SET");
    case RequestType::FREQUENCY_GET:
        return QStringLiteral("FREQUENCY_GET");
    case RequestType::FREQUENCY_SET:
        return QStringLiteral("FREQUENCY_SET");
    case RequestType::FIRMWARE_GET:
        return QStringLiteral("FIRMWARE_GET");
    case RequestType::WIRELESS_SETTINGS_GET:
        return QStringLiteral("WIRELESS_SETTINGS_GET");
    case RequestType::ANNOUNCE:
        return QStringLiteral("ANNOUNCE");
    case RequestType::SUPPORTED_FREQUENCIES_GET:
        return QStringLiteral("SUPPORTED_FREQUENCIES_GET");
    case RequestType::ASSOCIATION_GET:
        return QStringLiteral("ASSOCIATION_GET");
    case RequestType::BASE_DEVICE_SET:
        return QStringLiteral("BASE_DEVICE_SET");
    }
    return QString();
}

namespace {

template <std::size_t... I> constexpr std::array<bool, sizeof...(I)> trackedTable(std::index_sequence<I...>)
{
    return {UpdatePayload<static_cast<RequestType>(I)>::tracked...};
}

// Covers indices 0 to 15, the numbers of ESTABLISH_CONNECTION through BASE_DEVICE_SET. A request
// type added to the enum needs a larger count here and an UpdatePayload of its own.
constexpr auto kTracked = trackedTable(std::make_index_sequence<16>{});

} // namespace

bool isTrackedRequest(RequestType type)
{
    const auto index = static_cast<std::size_t>(type);
    // The bound check keeps a cast value such as 16, or -1 (which wraps to a huge size_t), from
    // reading past the table. Any such value counts as untracked.
    return index < kTracked.size() && kTracked[index];
}

void registerMetaTypes()
{
    // std::call_once runs the registrations once per process, even when several threads call at
    // the same time; later calls return at once.
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<RadioInfo>();
        qRegisterMetaType<RadioInfo *>();
        qRegisterMetaType<RequestType>();
        qRegisterMetaType<RequestData>();
        qRegisterMetaType<Status>();
        qRegisterMetaType<DeviceState>();
        qRegisterMetaType<TimestampedValue<int>>();
        qRegisterMetaType<TimestampedValue<Velkor::Frequency>>();
        qRegisterMetaType<Velkor::Error>();
        qRegisterMetaType<Velkor::Frequency>();
        qRegisterMetaType<Velkor::Firmware>();
        qRegisterMetaType<Velkor::WirelessInfo>();
        qRegisterMetaType<Velkor::SupportedFrequencies>();
        qRegisterMetaType<Velkor::Channel>();
        qRegisterMetaType<SupportedFrequenciesVec>();
        qRegisterMetaType<std::vector<Velkor::Association>>();
        qRegisterMetaType<QVariantResult>();
        qRegisterMetaType<RadioInfoResult>();
        qRegisterMetaType<VoidResult>();
        qRegisterMetaType<IntResult>();
        qRegisterMetaType<FrequencyResult>();
        qRegisterMetaType<FirmwareResult>();
        qRegisterMetaType<WirelessInfoResult>();
        qRegisterMetaType<SupportedFrequenciesVecResult>();
        qRegisterMetaType<AssociationsVecResult>();
        qRegisterMetaType<UserData>();
    });
}

} // namespace VelkorGUI
