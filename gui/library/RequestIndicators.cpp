/*
 * Shows the progress of a radio's requests in one of two ways: as a small icon beside one setting
 * (RequestDisplay) or as a turning spinner on a library row (RequestSpinner). Both keep a map from
 * request type to its data. requestStarted adds an entry and shows the running state.
 * requestResolved stamps the entry's outcome and time and restarts a single-shot outcome timer.
 * outcomeTimeout then drops every resolved entry, and tryHide hides the widget once the map is
 * empty. Every change rebuilds the tooltip and raises an accessibility event from the same map.
 */
#include "RequestIndicators.h"

#include "Accessibility.h"
#include "ImageCache.h"

#include <LogCategories.h>

#include <QAccessible>
#include <QDateTime>
#include <QPainter>
#include <QSvgWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace VelkorGUI {

namespace {

// The display keeps an outcome on screen for five seconds after the latest resolve, the spinner
// for two; each resolve restarts the timer, so the time counts from the last one.
constexpr int displayOutcomeMs = 5000;
constexpr int spinnerOutcomeMs = 2000;
// At 10 degrees a tick the spinner makes a full turn every 36 ticks, 2160 ms.
constexpr int spinnerTickMs = 60;
constexpr int spinnerSize = 36;
// An outcome older than this is overdue for removal; the indicator waits another outcome time for it.
constexpr qint64 staleOutcomeSeconds = 5;

// One line per request, status name then type, in the map's key order, each line ending in a
// newline including the last.
QString toolTipFor(const QMap<RequestType, RequestData> &requests)
{
    QString text;
    for (auto it = requests.cbegin(); it != requests.cend(); ++it)
        text += statusToString(it->status) + QStringLiteral(": ") + requestTypeToString(it.key()) + QLatin1Char('\n');
    return text;
}

// Read out instead of the icon: a tick and a cross differ in colour and shape, words in neither.
QString spokenStatus(const QMap<RequestType, RequestData> &requests)
{
    QStringList parts;
    for (auto it = requests.cbegin(); it != requests.cend(); ++it) {
        // Any status that is neither running nor a success is read as failed.
        const QString outcome = it->status == Status::IN_PROGRESS ? QObject::tr("running")
                                : it->status == Status::SUCCESS   ? QObject::tr("succeeded")
                                                                  : QObject::tr("failed");
        parts << requestTypeToString(it.key()) + QLatin1Char(' ') + outcome;
    }
    return parts.isEmpty() ? QObject::tr("idle") : parts.join(QStringLiteral(", "));
}

void announce(QWidget *indicator)
{
    // Tells assistive technology that the description changed, so the new status can be read out.
    QAccessibleEvent event(indicator, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
}

bool hasStaleOutcome(const QMap<RequestType, RequestData> &requests)
{
    const QDateTime now = QDateTime::currentDateTime();
    // Only entries with a valid resolve time count, and only when it lies more than five whole
    // seconds back: resolved 6 s ago counts, 5 s ago does not.
    for (const RequestData &data : requests)
        if (data.resolvedAt.isValid() && data.resolvedAt.secsTo(now) > staleOutcomeSeconds)
            return true;
    return false;
}

void dropResolved(QMap<RequestType, RequestData> &requests)
{
    // Keeps only running entries; until this runs, a resolved entry stays in the map and still
    // blocks a new start of the same type.
    requests.removeIf([](const auto &entry) { return entry.value().status != Status::IN_PROGRESS; });
}

} // namespace

QString statusToString(Status status)
{
    switch (status) {
    case Status::IN_PROGRESS:
        return QStringLiteral("IN_PROGRESS");
    case Status::SUCCESS:
        return QStringLiteral("SUCCESS");
    case Status::FAILURE:
        return QStringLiteral("FAILURE");
    }
    // Reached only for a value outside the three enumerators, which is reported as a failure.
    return QStringLiteral("FAILURE");
}

QString iconPathByStatus(Status status)
{
    switch (status) {
    case Status::IN_PROGRESS:
        return QStringLiteral(":/resources/icons/Loading_WT.svg");
    case Status::SUCCESS:
        return QStringLiteral(":/resources/icons/GreenTick.svg");
    case Status::FAILURE:
        // Falls through to the red cross below, which any value outside the enumerators gets too.
        break;
    }
    return QStringLiteral(":/resources/icons/RedX.svg");
}

QIcon getIconByStatus(Status status)
{
    return QIcon(iconPathByStatus(status));
}

// ---- RequestDisplay ----

RequestDisplay::RequestDisplay(QWidget *parent)
    : QWidget(parent), statusIcon(new QSvgWidget(this)), outcomeTimer(new QTimer(this))
{
    qCDebug(lcUiTrc) << "Constructor";
    installAccessibleInterfaces();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    statusIcon->setFixedSize(20, 20);
    layout->addWidget(statusIcon);

    outcomeTimer->setSingleShot(true);
    outcomeTimer->setInterval(displayOutcomeMs);
    connect(outcomeTimer, &QTimer::timeout, this, &RequestDisplay::outcomeTimeout);

    // The loading icon is loaded now and hidden, so a later switch to running only shows it
    // without loading it again.
    showIcon(iconPathByStatus(Status::IN_PROGRESS));
    statusIcon->hide();
}

bool RequestDisplay::isIconShown() const
{
    return !statusIcon->isHidden();
}

void RequestDisplay::showIcon(const QString &path)
{
    // The SVG is loaded only when the path changes; repeated switches to the same status just show
    // it.
    if (path != iconPath) {
        statusIcon->load(path);
        iconPath = path;
    }
    statusIcon->show();
}

void RequestDisplay::switchToInProgress()
{
    showIcon(iconPathByStatus(Status::IN_PROGRESS));
}

void RequestDisplay::switchToSuccess()
{
    showIcon(iconPathByStatus(Status::SUCCESS));
}

void RequestDisplay::switchToFailed()
{
    showIcon(iconPathByStatus(Status::FAILURE));
}

void RequestDisplay::updateToolTip()
{
    setToolTip(QString());
    setToolTip(toolTipFor(requestMap));
    announce(this);
}

QString RequestDisplay::statusText() const
{
    return spokenStatus(requestMap);
}

void RequestDisplay::startOutcomeTimer()
{
    outcomeTimer->start(displayOutcomeMs);
}

void RequestDisplay::requestStarted(RequestType type, const RequestData &data)
{
    qCDebug(lcUiTrc) << "Type: " << requestTypeToString(type);
    // A type already in the map is refused, whether it is running or resolved but not yet dropped,
    // so two starts of one type before a timeout leave one entry.
    if (requestMap.contains(type)) {
        qCWarning(lcUi) << "Already has an active request of type: " << requestTypeToString(type);
        return;
    }
    requestMap.insert(type, data);
    switchToInProgress();
    updateToolTip();
}

void RequestDisplay::requestResolved(RequestType type, Status status)
{
    qCDebug(lcUiTrc) << "Type: " << requestTypeToString(type) << " - Status: " << statusToString(status);
    const auto found = requestMap.find(type);
    if (found == requestMap.end()) {
        // A resolve for a type that was never started or is already dropped changes no entry; it
        // can only hide an idle widget.
        tryHide();
        return;
    }
    found->status = status;
    found->resolvedAt = QDateTime::currentDateTime();
    // A resolve with IN_PROGRESS leaves the icon as it is. Otherwise the icon shows the latest
    // outcome: a failure followed by a success of another type shows the tick, while the tooltip
    // still lists both.
    if (status == Status::FAILURE)
        switchToFailed();
    else if (status == Status::SUCCESS)
        switchToSuccess();
    updateToolTip();
    startOutcomeTimer();
}

void RequestDisplay::outcomeTimeout()
{
    dropResolved(requestMap);
    // Back to the loading icon for the entries still running; tryHide hides it when none are left.
    switchToInProgress();
    updateToolTip();
    tryHide();
}

void RequestDisplay::tryHide()
{
    // An outcome older than five seconds that is still in the map delays hiding: the timer runs
    // once more, and its timeout drops that outcome.
    if (hasStaleOutcome(requestMap)) {
        startOutcomeTimer();
        return;
    }
    if (requestMap.isEmpty()) {
        // Reset to the loading icon before hiding, so the next start shows it without reloading.
        showIcon(iconPathByStatus(Status::IN_PROGRESS));
        statusIcon->hide();
    }
}

// ---- RequestSpinner ----

RequestSpinner::RequestSpinner(QWidget *parent)
    : QWidget(parent), rotationTimer(new QTimer(this)), outcomeTimer(new QTimer(this))
{
    qCDebug(lcUiTrc) << "Constructor";
    installAccessibleInterfaces();
    setFixedSize(spinnerSize, spinnerSize);
    rotationTimer->setInterval(spinnerTickMs);
    connect(rotationTimer, &QTimer::timeout, this, [this] {
        angle = (angle + 10) % 360;
        update();
    });
    outcomeTimer->setSingleShot(true);
    outcomeTimer->setInterval(spinnerOutcomeMs);
    connect(outcomeTimer, &QTimer::timeout, this, &RequestSpinner::outcomeTimeout);
    // Hidden until its first request.
    hide();
}

bool RequestSpinner::isTurning() const
{
    return rotationTimer->isActive();
}

void RequestSpinner::switchToInProgress()
{
    status = Status::IN_PROGRESS;
    // Starting an active timer would restart its interval; the check keeps ticks steady while more
    // requests start.
    if (!rotationTimer->isActive())
        rotationTimer->start();
    show();
    update();
}

void RequestSpinner::showOutcome(Status outcome)
{
    status = outcome;
    rotationTimer->stop();
    // An outcome is painted upright: the angle goes back to 0 and the ticks stop.
    angle = 0;
    show();
    update();
}

void RequestSpinner::switchToSuccess()
{
    showOutcome(Status::SUCCESS);
}

void RequestSpinner::switchToFailed()
{
    showOutcome(Status::FAILURE);
}

void RequestSpinner::updateToolTip()
{
    setToolTip(QString());
    setToolTip(toolTipFor(requestMap));
    announce(this);
}

QString RequestSpinner::statusText() const
{
    return spokenStatus(requestMap);
}

void RequestSpinner::startOutcomeTimer()
{
    outcomeTimer->start(spinnerOutcomeMs);
}

void RequestSpinner::requestStarted(RequestType type, const RequestData &data)
{
    qCDebug(lcUiTrc) << "Type: " << requestTypeToString(type);
    // Unlike the display, a repeated type is ignored without a warning.
    if (requestMap.contains(type))
        return;
    requestMap.insert(type, data);
    switchToInProgress();
    updateToolTip();
}

void RequestSpinner::requestResolved(RequestType type, Status outcome)
{
    qCDebug(lcUiTrc) << "Type: " << requestTypeToString(type) << " - Status: " << statusToString(outcome);
    const auto found = requestMap.find(type);
    if (found == requestMap.end()) {
        tryHide();
        return;
    }
    found->status = outcome;
    found->resolvedAt = QDateTime::currentDateTime();

    // Resolved entries not yet dropped still count, so the summary covers every request since the
    // last timeout. For example, a failed read and a running set keep the spinner turning; when
    // the set succeeds, the earlier failure turns it into a red cross.
    bool running = false;
    bool failed = false;
    for (const RequestData &data : std::as_const(requestMap)) {
        running = running || data.status == Status::IN_PROGRESS;
        failed = failed || data.status == Status::FAILURE;
    }
    // While anything still runs the spinner keeps turning, and the outcome waits for the last
    // request.
    if (!running) {
        if (failed)
            switchToFailed();
        else
            switchToSuccess();
    }
    updateToolTip();
    startOutcomeTimer();
}

void RequestSpinner::outcomeTimeout()
{
    dropResolved(requestMap);
    // Turns again for any entries still running; tryHide stops the ticks and hides the spinner
    // when none are left.
    switchToInProgress();
    updateToolTip();
    tryHide();
}

void RequestSpinner::tryHide()
{
    if (hasStaleOutcome(requestMap)) {
        startOutcomeTimer();
        return;
    }
    if (requestMap.isEmpty()) {
        // A hidden spinner must not keep its 60 ms timer: with hundreds of rows the idle
        // ticks alone would keep the GUI thread busy.
        status = Status::IN_PROGRESS;
        rotationTimer->stop();
        angle = 0;
        hide();
    }
}

void RequestSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage image = cachedImage(iconPathByStatus(status), QSize(spinnerSize, spinnerSize), devicePixelRatioF());
    // Without an image for the status, nothing is drawn.
    if (image.isNull())
        return;
    // Moving the origin to the centre before rotating turns the image about its middle, not its
    // top-left corner.
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(angle);
    painter.drawImage(QRectF(-spinnerSize / 2.0, -spinnerSize / 2.0, spinnerSize, spinnerSize), image);
}

} // namespace VelkorGUI
