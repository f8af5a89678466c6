/*
 * Writes a finished job to the jobs logging category. logFinishedJob emits one info line with the
 * job's id, escaped title, radio count and summary, then one warning line for each row whose
 * outcome is Refused, Unreachable, Unconfirmed or NotSent. lcJobs returns a function-local static
 * built on first use, so every caller shares the one "velkor.gui.jobs" category.
 */
#include "JobLog.h"

#include "BulkJob.h"

namespace VelkorGUI {

const QLoggingCategory &lcJobs()
{
    static const QLoggingCategory category("velkor.gui.jobs");
    return category;
}

void logFinishedJob(const BulkJob &job)
{
    // Names and error texts come from the radios: escaped, so each stays on its line.
    qCInfo(lcJobs).noquote() << QStringLiteral("Job %1 %2 on %3 radios: %4")
                                    .arg(job.id())
                                    .arg(escapedText(job.title()))
                                    .arg(job.rows().size())
                                    .arg(job.summary());
    // Rows with any other outcome, such as Applied, Skipped or Pending, get no line.
    for (const JobRow &row : job.rows()) {
        if (row.outcome != JobOutcome::Refused && row.outcome != JobOutcome::Unreachable &&
            row.outcome != JobOutcome::Unconfirmed && row.outcome != JobOutcome::NotSent)
            continue;
        // A named radio reads as "name (host)"; an unnamed one reads as its host alone.
        const QString radio =
            row.name.isEmpty() ? row.host : QStringLiteral("%1 (%2)").arg(escapedText(row.name), row.host);
        qCWarning(lcJobs).noquote() << QStringLiteral("Job %1 %2: %3 - %4")
                                           .arg(job.id())
                                           .arg(radio, outcomeText(row.outcome), escapedText(row.detail));
    }
}

} // namespace VelkorGUI
