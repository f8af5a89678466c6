#pragma once

#include <UpdatePayload.h>

#include <QList>

#include <vector>

// An association read whose stations have these SNRs (noise -95 dBm).
inline VelkorGUI::QVariantResult stationsWithSnr(const QList<int> &snrs)
{
    std::vector<Velkor::Association> list;
    for (int snr : snrs) {
        Velkor::Association station;
        station.noise = -95;
        station.signal = -95 + snr;
        list.push_back(station);
    }
    return VelkorGUI::makeUpdatePayload<VelkorGUI::RequestType::ASSOCIATION_GET>(std::move(list));
}
