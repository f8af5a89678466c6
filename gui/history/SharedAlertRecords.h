#pragma once

#include "HistoryTypes.h"

#include <QString>

#include <optional>
#include <vector>

namespace VelkorGUI {

// An alert's opening or closing as the shared store keeps it, with who recorded it.
struct StoredAlertEvent {
    QString host;
    HistoryTime at = 0;
    HistoryEventKind kind = HistoryEventKind::Problem; // Problem or Recovery
    QString rule;                                      // the rule's name ("unreachable")
    QString text;                                      // as recorded: "unreachable: no answer"
    QString recorder;                                  // the collector's (or desktop's) name
    bool byCollector = true;
};

// An operator's word that someone is on an alert. The alert is its radio, rule and the
// time it opened; the first acknowledgement of an alert stands.
struct AlertAcknowledgement {
    QString host;
    QString rule;
    HistoryTime opened = 0;
    QString by;
    HistoryTime at = 0; // the database server's clock
    QString note;
};

// What one read of the shared alerts found: everything since the window's start on the
// first read, only what was written since the previous read after that.
struct AlertActivity {
    std::vector<StoredAlertEvent> events;
    std::vector<AlertAcknowledgement> acknowledgements;
    // Hand it to the next read. Taken from the read's own snapshot, so a batch that was
    // still being written during this read comes with the next one.
    qint64 cursor = 0;
};

// Notes are one line typed by an operator; the store keeps this much of one.
inline constexpr int kMaxAcknowledgementNoteChars = 500;

} // namespace VelkorGUI
