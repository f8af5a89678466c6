#pragma once

#include <QLoggingCategory>

namespace VelkorGUI {

class BulkJob;

// Every finished change of several radios: one summary line, one line per radio that failed.
const QLoggingCategory &lcJobs();

void logFinishedJob(const BulkJob &job);

} // namespace VelkorGUI
