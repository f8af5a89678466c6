/*
 * Formats an alert change as a link-history event. The text is the rule name followed by ":
 * value", or by "(reason)" when there is no value. Problem changes become Problem events, and both
 * Recovery and Closed become Recovery. The time is stored in whole seconds, and AlertLedger's
 * textOf parses this text back.
 */
#include "AlertHistory.h"

namespace VelkorGUI {

HistoryEvent alertHistoryEvent(const AlertChange &change)
{
    const bool problem = change.kind == AlertChangeKind::Problem;
    QString text = alertRuleName(change.rule);
    if (!change.value.isEmpty())
        text += QStringLiteral(": ") + change.value;
    else if (!change.reason.isEmpty())
        text += QStringLiteral(" (%1)").arg(change.reason);
    return HistoryEvent{change.host, change.at.toSecsSinceEpoch(),
                        problem ? HistoryEventKind::Problem : HistoryEventKind::Recovery, text,
                        alertRuleName(change.rule)};
}

} // namespace VelkorGUI
