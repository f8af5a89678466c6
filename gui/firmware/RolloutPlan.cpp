/*
 * Builds and keeps the state of a firmware rollout without running anything itself. The
 * constructor sorts the radios into waves (a canary at wave 0, then percentage-sized waves of
 * stations, then every base device in one last wave) and orders the rows that way. The driver
 * calls startable to learn what to launch, reports back through progress and finish, and steers
 * with continueRollout and pauseByUser; after each outcome advanceWave decides whether the next
 * wave opens and whether to pause. Beside planRows sit the running and changedMark vectors,
 * indexed by row position, and toJson/fromJson carry everything but the timing fields across runs.
 */
#include "RolloutPlan.h"

#include <QJsonArray>

#include <algorithm>
#include <climits>
#include <cmath>

namespace VelkorGUI {

namespace {

// Rows in these stages take one of the parallel upload slots in startable, and fromJson sends them
// back to Pending.
bool usesBandwidth(RadioStage stage)
{
    return stage == RadioStage::Uploading || stage == RadioStage::Checking;
}

// The radio is flashing or has just come back. Such a row is awaited, never restarted: startable
// hands it out as AwaitReturn, and an Interrupted result leaves its stage alone.
bool inUpgrade(RadioStage stage)
{
    return stage == RadioStage::Upgrading || stage == RadioStage::Back;
}

// Relies on Skipped being the last enumerator. It sizes the counts array in summary and bounds the
// stage read by fromJson.
constexpr int kLastStage = static_cast<int>(RadioStage::Skipped);

} // namespace

QString stageText(RadioStage stage)
{
    switch (stage) {
    case RadioStage::Pending:
        return QStringLiteral("pending");
    case RadioStage::Uploading:
        return QStringLiteral("uploading");
    case RadioStage::Checking:
        return QStringLiteral("checking upload");
    case RadioStage::Testing:
        return QStringLiteral("testing image");
    case RadioStage::Upgrading:
        return QStringLiteral("upgrading");
    case RadioStage::Back:
        return QStringLiteral("back");
    case RadioStage::Applied:
        return QStringLiteral("applied");
    case RadioStage::Refused:
        return QStringLiteral("refused");
    case RadioStage::Unreachable:
        return QStringLiteral("unreachable");
    case RadioStage::NotConfirmed:
        return QStringLiteral("not confirmed");
    case RadioStage::Skipped:
        return QStringLiteral("skipped");
    }
    return {};
}

// Relies on the enum order: Applied and every stage declared after it is an end state.
bool isFinal(RadioStage stage)
{
    return stage >= RadioStage::Applied;
}

// Skipped is final but is no failure, so it never counts toward the failure pause.
bool isFailure(RadioStage stage)
{
    return stage == RadioStage::Refused || stage == RadioStage::Unreachable || stage == RadioStage::NotConfirmed;
}

RolloutRadio RolloutRadio::from(const RadioInfo &info, bool connected)
{
    RolloutRadio radio;
    radio.host = info.host;
    radio.name = info.name.value_or(QString());
    radio.state = info.state;
    radio.connected = connected;
    radio.isBase = info.isBase;
    // A reported "N/A" is treated as unknown and leaves the version empty.
    if (info.firmware && info.firmware->release.version != "N/A")
        radio.version = QString::fromStdString(info.firmware->release.version);
    return radio;
}

RolloutPlan::RolloutPlan(QString imageName, QString imageMd5, qint64 imageBytes, QString expectedVersion,
                         const std::vector<RolloutRadio> &radios, RolloutOptions options)
    : image(std::move(imageName)), md5(std::move(imageMd5)), bytes(imageBytes), expected(std::move(expectedVersion)),
      opts(std::move(options))
{
    // Clamps the options to usable ranges, e.g. a wavePercent of 0 becomes 1 and 250 becomes 100.
    opts.wavePercent = std::clamp(opts.wavePercent, 1, 100);
    opts.parallelUploads = std::max(1, opts.parallelUploads);
    opts.failuresAllowed = std::max(0, opts.failuresAllowed);
    opts.attempts = std::max(1, opts.attempts);

    // Every radio gets a row, skipped ones included. The eligible pointers point into `radios`, so
    // they are used only inside this constructor.
    std::vector<RolloutRow> rows;
    std::vector<const RolloutRadio *> eligible;
    for (const RolloutRadio &radio : radios) {
        RolloutRow &row = rows.emplace_back();
        row.host = radio.host;
        row.name = radio.name;
        row.isBase = radio.isBase;
        row.versionBefore = radio.version;
        // With an empty expected version, no radio is skipped for its version.
        if (radio.state == DeviceState::PASSIVE) {
            row.stage = RadioStage::Skipped;
            row.detail = QStringLiteral("PASSIVE");
        } else if (!expected.isEmpty() && radio.version == expected) {
            row.stage = RadioStage::Skipped;
            row.detail = QStringLiteral("already runs %1").arg(escapedText(expected));
        } else {
            // A disconnected radio stays eligible; only its detail notes it.
            if (!radio.connected)
                row.detail = QStringLiteral("not connected now; tried in its turn");
            eligible.push_back(&radio);
        }
    }

    // The canary is a station: a base device taken first would cut its stations off
    // before anything is known about the image.
    const RolloutRadio *canary = nullptr;
    // The requested canary is kept only if it is eligible and not a base device.
    for (const RolloutRadio *radio : eligible)
        if (radio->host == opts.canary && !radio->isBase)
            canary = radio;
    // The first pass looks for a connected station and the second for any station. Either pass
    // keeps a canary once one is found.
    for (const bool needConnected : {true, false})
        for (const RolloutRadio *radio : eligible)
            if (!canary && !radio->isBase && (radio->connected || !needConnected))
                canary = radio;
    // When only base devices are eligible, the first of them becomes the canary.
    if (!canary && !eligible.empty())
        canary = eligible.front();
    // Writes back the host actually chosen, or empty when nothing is eligible. So wave 0 holds a
    // canary whenever any radio takes part.
    opts.canary = canary ? canary->host : QString();

    // Dereferences without a check: every host passed in here comes from an eligible radio, and
    // each of those has a row.
    const auto rowFor = [&rows](const QString &host) -> RolloutRow & {
        return *std::find_if(rows.begin(), rows.end(), [&](const RolloutRow &row) { return row.host == host; });
    };
    if (canary)
        rowFor(canary->host).wave = 0;
    std::vector<const RolloutRadio *> stations;
    std::vector<const RolloutRadio *> bases;
    for (const RolloutRadio *radio : eligible)
        if (radio != canary)
            (radio->isBase ? bases : stations).push_back(radio);
    // E.g. 25 stations at 10% gives ceil(2.5) = 3 per wave, so station i goes to wave 1 + i/3,
    // which covers waves 1 to 9.
    const int perWave = std::max(
        1, static_cast<int>(std::ceil(static_cast<double>(stations.size()) * opts.wavePercent / 100.0)));
    for (std::size_t i = 0; i < stations.size(); ++i)
        rowFor(stations[i]->host).wave = 1 + static_cast<int>(i) / perWave;
    // Continuing the example, waves = 1 + ceil(25/3) = 10. The bases then take wave 10 and waves
    // becomes 11.
    waves = canary ? 1 : 0;
    if (!stations.empty())
        waves = 1 + static_cast<int>((stations.size() + perWave - 1) / perWave);
    for (const RolloutRadio *base : bases)
        rowFor(base->host).wave = waves;
    if (!bases.empty())
        ++waves;

    // Listed in the order they go; the radios that take no part last.
    std::stable_sort(rows.begin(), rows.end(), [](const RolloutRow &a, const RolloutRow &b) {
        // Rows with wave -1 sort as INT_MAX, so they come last. Being a stable sort, rows keep the
        // order they were given in within each wave.
        const int wa = a.wave < 0 ? INT_MAX : a.wave;
        const int wb = b.wave < 0 ? INT_MAX : b.wave;
        return wa < wb;
    });
    planRows = std::move(rows);
    // running and changedMark run parallel to planRows and must always have its size.
    running.assign(planRows.size(), 0);
    changedMark.assign(planRows.size(), 0);
    advanceWave();
}

// Linear search; the first row with that host wins.
std::optional<int> RolloutPlan::rowOf(const QString &host) const
{
    for (std::size_t i = 0; i < planRows.size(); ++i)
        if (planRows[i].host == host)
            return static_cast<int>(i);
    return std::nullopt;
}

QString RolloutPlan::pauseText() const
{
    switch (paused) {
    case Pause::None:
        return {};
    case Pause::AfterCanary:
        return QStringLiteral("Paused after the canary: check it, then continue.");
    case Pause::Failures:
        return failures() == 1 ? QStringLiteral("Paused after a failure: 1 radio failed.")
                               : QStringLiteral("Paused after a failure: %1 radios failed.").arg(failures());
    case Pause::NotBack:
        return QStringLiteral("Paused: a radio did not come back after its upgrade.");
    case Pause::ByUser:
        return QStringLiteral("Paused: nothing new is started until you continue.");
    }
    return {};
}

// Also true for a plan with no rows.
bool RolloutPlan::finished() const
{
    return std::all_of(planRows.begin(), planRows.end(), [](const RolloutRow &row) { return isFinal(row.stage); });
}

// Also true for a row in its upgrade that has not been handed out yet, as after loading from disk.
bool RolloutPlan::busy(const QString &host) const
{
    const auto row = rowOf(host);
    return row && (running[*row] != 0 || inUpgrade(planRows[*row].stage));
}

QString RolloutPlan::summary() const
{
    // Indexed by the stage's enum value.
    int counts[kLastStage + 1] = {};
    for (const RolloutRow &row : planRows)
        ++counts[static_cast<int>(row.stage)];
    const int total = static_cast<int>(planRows.size());
    QStringList parts{QStringLiteral("%1 of %2 applied").arg(counts[static_cast<int>(RadioStage::Applied)]).arg(total)};
    for (const RadioStage stage : {RadioStage::Refused, RadioStage::Unreachable, RadioStage::NotConfirmed,
                                   RadioStage::Skipped})
        if (const int n = counts[static_cast<int>(stage)])
            parts << QStringLiteral("%1 %2").arg(n).arg(stageText(stage));
    int inProgress = 0;
    // Sums Uploading through Back, which relies on those stages being declared consecutively.
    for (int s = static_cast<int>(RadioStage::Uploading); s <= static_cast<int>(RadioStage::Back); ++s)
        inProgress += counts[s];
    if (inProgress)
        parts << QStringLiteral("%1 in progress").arg(inProgress);
    if (const int pending = counts[static_cast<int>(RadioStage::Pending)])
        parts << QStringLiteral("%1 pending").arg(pending);
    return parts.join(QStringLiteral(", "));
}

// Each returned row is marked running. finish or a reload of the plan must clear it before that
// row can start again.
std::vector<RadioStart> RolloutPlan::startable(qint64 nowMs)
{
    std::vector<RadioStart> starts;
    // A radio caught in its upgrade when the program closed is awaited whatever else holds.
    for (std::size_t i = 0; i < planRows.size(); ++i)
        if (!running[i] && inUpgrade(planRows[i].stage)) {
            // Awaiting a return takes no upload slot, since Upgrading and Back do not use
            // bandwidth.
            running[i] = 1;
            starts.push_back({planRows[i].host, RadioStart::Kind::AwaitReturn});
        }
    if (paused != Pause::None)
        return starts;
    // E.g. with 3 parallel uploads and two running rows in Uploading or Checking, one slot is
    // left. A row in Testing holds no slot.
    int freeSlots = opts.parallelUploads;
    for (std::size_t i = 0; i < planRows.size(); ++i)
        if (running[i] && usesBandwidth(planRows[i].stage))
            --freeSlots;
    for (std::size_t i = 0; i < planRows.size() && freeSlots > 0; ++i) {
        RolloutRow &row = planRows[i];
        // Rows of earlier waves that are still Pending (retries) may start too. A fresh row has
        // retryAtMs 0 and is always due, and so is any row loaded from disk, since retryAtMs is
        // not saved.
        if (running[i] || row.stage != RadioStage::Pending || row.wave < 0 || row.wave > wave ||
            row.retryAtMs > nowMs)
            continue;
        running[i] = 1;
        row.stage = RadioStage::Uploading;
        row.bytesSent = 0;
        row.detail.clear();
        changed(static_cast<int>(i));
        starts.push_back({row.host, RadioStart::Kind::Upgrade});
        --freeSlots;
    }
    return starts;
}

// Only rows that already failed a try (attempts > 0) and whose wave is open count. value_or makes
// the first such row's own time the starting minimum.
std::optional<qint64> RolloutPlan::nextRetryAt() const
{
    std::optional<qint64> next;
    for (std::size_t i = 0; i < planRows.size(); ++i) {
        const RolloutRow &row = planRows[i];
        if (!running[i] && row.stage == RadioStage::Pending && row.attempts > 0 && row.wave <= wave)
            next = std::min(next.value_or(row.retryAtMs), row.retryAtMs);
    }
    return next;
}

// Unknown hosts, rows not running, and final stages are ignored. Only finish can give a row its
// outcome.
void RolloutPlan::progress(const QString &host, RadioStage stage, qint64 bytesSent)
{
    const auto row = rowOf(host);
    if (!row || !running[*row] || isFinal(stage))
        return;
    RolloutRow &r = planRows[*row];
    r.stage = stage;
    r.bytesSent = bytesSent;
    changed(*row);
}

// A result for a row that is not running (stale or duplicate) is dropped.
void RolloutPlan::finish(const QString &host, const RadioResult &result, qint64 nowMs)
{
    const auto found = rowOf(host);
    if (!found || !running[*found])
        return;
    const int i = *found;
    running[i] = 0;
    RolloutRow &row = planRows[i];
    switch (result.kind) {
    case RadioResult::Kind::Upgraded:
        row.versionAfter = result.version;
        // A missing version means the upgrade could not be confirmed, and the driver's detail is
        // kept.
        if (result.version.isEmpty()) {
            row.stage = RadioStage::NotConfirmed;
            row.detail = result.detail;
        } else if (result.version == expected) {
            row.stage = RadioStage::Applied;
            row.detail = QStringLiteral("runs %1").arg(escapedText(result.version));
        } else {
            row.stage = RadioStage::NotConfirmed;
            row.detail = QStringLiteral("reports %1, not %2").arg(escapedText(result.version), escapedText(expected));
        }
        break;
    case RadioResult::Kind::Refused:
        row.stage = RadioStage::Refused;
        row.detail = result.detail;
        break;
    case RadioResult::Kind::Unreachable:
        // With retryFirstMs 30000, tries 1 to 5 wait 30, 60, 120, 240 and 480 s. With the default
        // 6 attempts, the sixth unreachable result is final. Capping the shift at 20 keeps it from
        // overflowing, and retryMaxMs bounds the wait.
        ++row.attempts;
        if (row.attempts < opts.attempts) {
            const qint64 wait =
                std::min<qint64>(opts.retryMaxMs, static_cast<qint64>(opts.retryFirstMs) << std::min(row.attempts - 1, 20));
            row.stage = RadioStage::Pending;
            row.retryAtMs = nowMs + wait;
            // Seconds are rounded up, e.g. "try 2 of 6 in 30 s".
            row.detail = QStringLiteral("unreachable (%1); try %2 of %3 in %4 s")
                             .arg(result.detail)
                             .arg(row.attempts + 1)
                             .arg(opts.attempts)
                             .arg((wait + 999) / 1000);
        } else {
            row.stage = RadioStage::Unreachable;
            row.detail = QStringLiteral("unreachable after %1 tries: %2").arg(row.attempts).arg(result.detail);
        }
        break;
    // The rollout pauses whatever failuresAllowed says: a radio lost mid-upgrade always stops new
    // starts.
    case RadioResult::Kind::NotBack:
        row.stage = RadioStage::Unreachable;
        row.detail = result.detail;
        paused = Pause::NotBack;
        break;
    // Neither an attempt is counted nor retryAtMs changed, so the row can start again at once.
    case RadioResult::Kind::NotStarted:
        row.stage = RadioStage::Pending;
        row.detail = result.detail;
        break;
    case RadioResult::Kind::Interrupted:
        // A row in its upgrade keeps its stage, so the next startable awaits it again.
        if (!inUpgrade(row.stage)) {
            row.stage = RadioStage::Pending;
            row.detail = QStringLiteral("interrupted; starts again");
        }
        break;
    }
    changed(i);
    // Only a failure from this result can pause, counting failures beyond those the user already
    // continued past. E.g. with failuresAllowed 0 and a baseline of 0, the first failure gives 1 >
    // 0 and pauses. An existing pause reason is kept.
    if (isFailure(row.stage) && paused == Pause::None && failures() - failuresBaseline > opts.failuresAllowed)
        paused = Pause::Failures;
    advanceWave();
}

void RolloutPlan::continueRollout()
{
    if (paused == Pause::None)
        return;
    // Resetting the baseline keeps failures already seen from pausing again right away.
    paused = Pause::None;
    failuresBaseline = failures();
    advanceWave();
}

void RolloutPlan::pauseByUser()
{
    // Does not overwrite a pause that already has another reason.
    if (paused == Pause::None)
        paused = Pause::ByUser;
}

// A row is settled once final, or once it waits for a retry after at least one unreachable try.
bool RolloutPlan::settled(int row) const
{
    const RolloutRow &r = planRows[row];
    if (isFinal(r.stage))
        return true;
    // Unreachable for now: tried again while the next waves go on.
    return !running[row] && r.stage == RadioStage::Pending && r.attempts > 0;
}

void RolloutPlan::advanceWave()
{
    // Wave 0 needs the canary's final outcome, while later waves move on once settled. A wave with
    // no rows passes at once. The loop stops at wave == waves, and from there startable admits
    // every taking-part row.
    while (wave < waves) {
        bool done = true;
        for (std::size_t i = 0; i < planRows.size(); ++i) {
            if (planRows[i].wave != wave)
                continue;
            // The canary's outcome is known before anything else starts.
            const bool waitForFinal = wave == 0;
            if (waitForFinal ? !isFinal(planRows[i].stage) : !settled(static_cast<int>(i)))
                done = false;
        }
        if (!done)
            return;
        // Every station has its outcome before the base device they hang on starts.
        const int next = wave + 1;
        const bool nextHasBase = std::any_of(planRows.begin(), planRows.end(),
                                             [next](const RolloutRow &row) { return row.wave == next && row.isBase; });
        // While any row of an earlier wave is not final (even one waiting for a retry), the base
        // device wave stays shut.
        if (nextHasBase && std::any_of(planRows.begin(), planRows.end(), [next](const RolloutRow &row) {
                return row.wave >= 0 && row.wave < next && !isFinal(row.stage);
            }))
            return;
        // Passing the canary pauses only when more waves follow and nothing else paused first. The
        // wave still advances, so continuing starts wave 1.
        if (wave == 0 && paused == Pause::None && waves > 1)
            paused = Pause::AfterCanary;
        ++wave;
    }
}

int RolloutPlan::failures() const
{
    return static_cast<int>(
        std::count_if(planRows.begin(), planRows.end(), [](const RolloutRow &row) { return isFailure(row.stage); }));
}

// changedMark keeps each row listed once until takeChangedRows.
void RolloutPlan::changed(int row)
{
    if (!changedMark[row]) {
        changedMark[row] = 1;
        changedRows.push_back(row);
    }
}

// Clears the marks and returns the rows in the order they first changed.
std::vector<int> RolloutPlan::takeChangedRows()
{
    for (const int row : changedRows)
        changedMark[row] = 0;
    return std::exchange(changedRows, {});
}

// Stages and the pause are stored as enum integers, so reordering either enum changes how saved
// files read. bytesSent and retryAtMs are not stored.
QJsonObject RolloutPlan::toJson() const
{
    QJsonArray rows;
    for (const RolloutRow &row : planRows)
        rows.append(QJsonObject{{QStringLiteral("host"), row.host},
                                {QStringLiteral("name"), row.name},
                                {QStringLiteral("base"), row.isBase},
                                {QStringLiteral("wave"), row.wave},
                                {QStringLiteral("stage"), static_cast<int>(row.stage)},
                                {QStringLiteral("detail"), row.detail},
                                {QStringLiteral("versionBefore"), row.versionBefore},
                                {QStringLiteral("versionAfter"), row.versionAfter},
                                {QStringLiteral("attempts"), row.attempts}});
    const QJsonObject options{{QStringLiteral("canary"), opts.canary},
                              {QStringLiteral("wavePercent"), opts.wavePercent},
                              {QStringLiteral("failuresAllowed"), opts.failuresAllowed},
                              {QStringLiteral("parallelUploads"), opts.parallelUploads},
                              {QStringLiteral("retryFirstMs"), opts.retryFirstMs},
                              {QStringLiteral("retryMaxMs"), opts.retryMaxMs},
                              {QStringLiteral("attempts"), opts.attempts}};
    // The format number is what fromJson checks first.
    return QJsonObject{{QStringLiteral("format"), 1},
                       {QStringLiteral("image"), image},
                       {QStringLiteral("md5"), md5},
                       {QStringLiteral("bytes"), bytes},
                       {QStringLiteral("expectedVersion"), expected},
                       {QStringLiteral("options"), options},
                       {QStringLiteral("waves"), waves},
                       {QStringLiteral("wave"), wave},
                       {QStringLiteral("pause"), static_cast<int>(paused)},
                       {QStringLiteral("failuresBaseline"), failuresBaseline},
                       {QStringLiteral("rows"), rows}};
}

std::optional<RolloutPlan> RolloutPlan::fromJson(const QJsonObject &object)
{
    // A wrong format or a missing rows array rejects the whole file, and so does any row with an
    // empty host or an out-of-range stage. Other bad fields fall back to defaults or are clamped.
    if (object.value(QStringLiteral("format")).toInt() != 1 || !object.value(QStringLiteral("rows")).isArray())
        return std::nullopt;
    RolloutPlan plan;
    plan.image = object.value(QStringLiteral("image")).toString();
    plan.md5 = object.value(QStringLiteral("md5")).toString();
    plan.bytes = object.value(QStringLiteral("bytes")).toInteger();
    plan.expected = object.value(QStringLiteral("expectedVersion")).toString();
    const QJsonObject options = object.value(QStringLiteral("options")).toObject();
    const RolloutOptions defaults;
    plan.opts.canary = options.value(QStringLiteral("canary")).toString();
    // toInt with a default is used when the key is missing or not a number.
    plan.opts.wavePercent = std::clamp(options.value(QStringLiteral("wavePercent")).toInt(defaults.wavePercent), 1, 100);
    plan.opts.failuresAllowed = std::max(0, options.value(QStringLiteral("failuresAllowed")).toInt());
    plan.opts.parallelUploads =
        std::max(1, options.value(QStringLiteral("parallelUploads")).toInt(defaults.parallelUploads));
    plan.opts.retryFirstMs = std::max(0, options.value(QStringLiteral("retryFirstMs")).toInt(defaults.retryFirstMs));
    plan.opts.retryMaxMs = std::max(0, options.value(QStringLiteral("retryMaxMs")).toInt(defaults.retryMaxMs));
    plan.opts.attempts = std::max(1, options.value(QStringLiteral("attempts")).toInt(defaults.attempts));
    plan.waves = std::max(0, object.value(QStringLiteral("waves")).toInt());
    plan.wave = std::clamp(object.value(QStringLiteral("wave")).toInt(), 0, plan.waves);
    const int pause = object.value(QStringLiteral("pause")).toInt();
    // An unknown pause value loads as ByUser, so the rollout waits for the user to continue.
    plan.paused = pause >= 0 && pause <= static_cast<int>(Pause::ByUser) ? static_cast<Pause>(pause) : Pause::ByUser;
    plan.failuresBaseline = std::max(0, object.value(QStringLiteral("failuresBaseline")).toInt());
    for (const QJsonValue &value : object.value(QStringLiteral("rows")).toArray()) {
        const QJsonObject r = value.toObject();
        RolloutRow row;
        row.host = r.value(QStringLiteral("host")).toString();
        const int stage = r.value(QStringLiteral("stage")).toInt(-1);
        if (row.host.isEmpty() || stage < 0 || stage > kLastStage)
            return std::nullopt;
        row.name = r.value(QStringLiteral("name")).toString();
        row.isBase = r.value(QStringLiteral("base")).toBool();
        // A wave outside -1 to waves is clamped into that range.
        row.wave = std::clamp(r.value(QStringLiteral("wave")).toInt(-1), -1, plan.waves);
        row.stage = static_cast<RadioStage>(stage);
        row.detail = r.value(QStringLiteral("detail")).toString();
        row.versionBefore = r.value(QStringLiteral("versionBefore")).toString();
        row.versionAfter = r.value(QStringLiteral("versionAfter")).toString();
        row.attempts = std::max(0, r.value(QStringLiteral("attempts")).toInt());
        // Testing is reset as well: the image is uploaded again from the start.
        if (usesBandwidth(row.stage) || row.stage == RadioStage::Testing) {
            // Cut off mid-upload: the image left on the radio is written over from the start.
            row.stage = RadioStage::Pending;
            row.detail = QStringLiteral("interrupted; starts again");
        }
        plan.planRows.push_back(std::move(row));
    }
    // With every row not running, the first startable hands out each row caught in its upgrade as
    // AwaitReturn.
    plan.running.assign(plan.planRows.size(), 0);
    plan.changedMark.assign(plan.planRows.size(), 0);
    // Recomputes the wave, since resetting rows to Pending may leave it unable to move on until
    // they finish.
    plan.advanceWave();
    return plan;
}

} // namespace VelkorGUI
