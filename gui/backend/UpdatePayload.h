/*
 * A compile-time table maps each RequestType to the type of its success payload and to a `tracked`
 * flag. makeUpdatePayload refuses to compile unless the producer passes exactly that type, and
 * updatePayload reads a value back only if it was stored as that exact type. Because both sides
 * use the same table, a payload type can only change in one place.
 */
#pragma once

// What `radioInfoUpdated(host, type, update)` carries on success, per request
// type. Producers and every widget decode through these traits only.

#include "RadioTypes.h"

#include <type_traits>

namespace VelkorGUI {

// NoPayload travels as an empty QVariant, and NeverSucceeds marks a type with no success result;
// updatePayload rejects both at compile time.
struct NoPayload {}; // a null QVariant
struct NeverSucceeds {};

// Only declared, so naming a request type that has no specialization below fails to compile
// instead of falling back to some default.
template <RequestType T> struct UpdatePayload;
template <> struct UpdatePayload<RequestType::ESTABLISH_CONNECTION> {
    using type = NoPayload;
    static constexpr bool tracked = true;
};
template <> struct UpdatePayload<RequestType::CONNECTION> {
    using type = Status;
    static constexpr bool tracked = true;
};
template <> struct UpdatePayload<RequestType::NAME_SET> {
    using type = QString;
    static constexpr bool tracked = false;
};
template <> struct UpdatePayload<RequestType::STATE_SET> {
    using type = DeviceState;
    static constexpr bool tracked = false;
};
template <> struct UpdatePayload<RequestType::MCS_GET> {
    using type = int;
    static constexpr bool tracked = true;
};
template <> struct UpdatePayload<RequestType::MCS_SET> {
    using type = NoPayload;
    static constexpr bool tracked = true;
};
template <> struct UpdatePayload<RequestType::POWER_GET> {
    using type = int;
    static constexpr bool tracked = true;
};
template <> struct UpdatePayload<RequestType::POWER_SET> {
    using type = NoPayload;
    static constexpr bool tracked = true;
};
template <> struct UpdatePayload<RequestType::FREQUENCY_GET> {
    using type = Velkor::Frequency;
    static constexpr bool tracked = true;
};
template <> struct UpdatePayload<RequestType::FREQUENCY_SET> {
    using type = NoPayload;
    static constexpr bool tracked = true;
};
template <> struct UpdatePayload<RequestType::FIRMWARE_GET> {
    using type = Velkor::Firmware;
    static constexpr bool tracked = true;
};
template <> struct UpdatePayload<RequestType::WIRELESS_SETTINGS_GET> {
    using type = Velkor::WirelessInfo;
    static constexpr bool tracked = true;
};
template <> struct UpdatePayload<RequestType::ANNOUNCE> {
    using type = NeverSucceeds;
    static constexpr bool tracked = false;
};
template <> struct UpdatePayload<RequestType::SUPPORTED_FREQUENCIES_GET> {
    using type = SupportedFrequenciesVec;
    static constexpr bool tracked = true;
};
template <> struct UpdatePayload<RequestType::ASSOCIATION_GET> {
    using type = std::vector<Velkor::Association>;
    static constexpr bool tracked = true;
};
template <> struct UpdatePayload<RequestType::BASE_DEVICE_SET> {
    using type = bool;
    static constexpr bool tracked = false;
};

template <RequestType T> using UpdatePayloadType = typename UpdatePayload<T>::type;

// Builds the success payload of request type T; the value's type must match the table.
template <RequestType T, typename V> QVariant makeUpdatePayload(V &&value)
{
    // decay_t lets lvalues and const references through but no conversions: passing a long for
    // MCS_GET, whose type is int, is a compile error.
    static_assert(std::is_same_v<std::decay_t<V>, UpdatePayloadType<T>>, "payload type does not match the table");
    return QVariant::fromValue(std::forward<V>(value));
}

template <RequestType T> QVariant makeUpdatePayload()
{
    static_assert(std::is_same_v<UpdatePayloadType<T>, NoPayload>, "this request type carries a value");
    return QVariant();
}

// Reads the success payload of request type T; nothing when the variant holds another type.
template <RequestType T> std::optional<UpdatePayloadType<T>> updatePayload(const QVariant &payload)
{
    using V = UpdatePayloadType<T>;
    // These two types hold nothing to read, so reading them is a compile error.
    static_assert(!std::is_same_v<V, NoPayload> && !std::is_same_v<V, NeverSucceeds>);
    // canConvert alone would also accept a QVariant holding a QString "7" for POWER_GET, because
    // it converts to int; the metaType check demands the stored type itself, so only an int 7
    // yields 7 and the string yields nothing.
    if (!payload.canConvert<V>() || payload.metaType() != QMetaType::fromType<V>())
        return std::nullopt;
    return payload.value<V>();
}

// Whether a request type has requestStarted and an in-progress record.
bool isTrackedRequest(RequestType type);

} // namespace VelkorGUI
