#pragma once

#include <Velkor/Refresh.h>

#include <QMetaType>

namespace VelkorGUI {

// What a worker reports of one refresh: what was asked and what each part returned.
// A plain value; it crosses from the radio's thread to the GUI thread.
struct RefreshOutcome {
    Velkor::RefreshPlan plan;
    Velkor::RefreshResults results;
};

} // namespace VelkorGUI

Q_DECLARE_METATYPE(VelkorGUI::RefreshOutcome)
