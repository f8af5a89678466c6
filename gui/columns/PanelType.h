#pragma once

#include <QString>

namespace VelkorGUI {

// SINGLE panels belong to one radio and run request indicators; MULTI panels send to
// several radios at once and show no indicator.
enum class PanelType : int {
    SINGLE = 0,
    MULTI = 1,
};

inline QString panelTypeToString(PanelType type)
{
    return type == PanelType::MULTI ? QStringLiteral("MULTI") : QStringLiteral("SINGLE");
}

} // namespace VelkorGUI
