#pragma once

#include <QMetaType>

namespace VelkorGUI {

// The section a single-device column shows; the main window remembers the last one.
enum class StackState : int {
    SETTINGS = 0,
    INFORMATION = 1,
    ASSOCIATIONS = 2,
    COLLAPSED = 3,
    HISTORY = 4,
};

} // namespace VelkorGUI

Q_DECLARE_METATYPE(VelkorGUI::StackState)
