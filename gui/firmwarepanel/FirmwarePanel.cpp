/*
 * Builds the firmware rollout page and the table model behind it. The setup card gathers an image
 * read on a pool thread, a version, a host list and options, and showPlan turns them into a
 * RolloutPlan held in planUnderReview, which the model shows by pointer. startRollout moves that
 * plan into the RolloutDriver; from then on the model shows the driver's plan, and the driver's
 * signals drive row repaints, the summary, the pause banner and the log. A choice changed after
 * the plan is shown drops that plan, so Start needs a new Show plan. refreshState derives the
 * enabled and visible state of the controls and the summary text from the driver and the panel.
 */
#include "FirmwarePanel.h"

#include <RolloutDriver.h>

#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTime>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace VelkorGUI {

namespace {

// Foreground colour of the stage cell; any stage not listed, such as uploading, falls to the
// default blue.
QColor stageColor(RadioStage stage)
{
    switch (stage) {
    case RadioStage::Applied:
        return QColor(0x3A, 0xB5, 0x4B);
    case RadioStage::Refused:
        return QColor(0xFF, 0x5C, 0x5C);
    case RadioStage::Unreachable:
        return QColor(0xF5, 0xA6, 0x23);
    case RadioStage::NotConfirmed:
        return QColor(0xE6, 0xC8, 0x4F);
    case RadioStage::Skipped:
        return QColor(0x9A, 0x9A, 0x9A);
    case RadioStage::Pending:
        return QColor(0xC8, 0xC8, 0xC8);
    default:
        return QColor(0x8F, 0xB8, 0xF0);
    }
}

// Binary megabytes with one decimal: 1,572,864 bytes gives "1.5 MB".
QString megabytes(qint64 bytes)
{
    return QStringLiteral("%1 MB").arg(static_cast<double>(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
}

// Once the log holds this many blocks, setMaximumBlockCount drops the oldest lines from the top.
constexpr int kLogLinesKept = 500;

} // namespace

RolloutModel::RolloutModel(QObject *parent) : QAbstractTableModel(parent) {}

// Only the pointer is kept, so the plan must stay alive while it is set. A full reset is used
// because the row count can change between plans.
void RolloutModel::setPlan(const RolloutPlan *newPlan)
{
    beginResetModel();
    plan = newPlan;
    endResetModel();
}

// Repaints each reported row from the first column to the last; the numbers are indices into the
// current plan's rows().
void RolloutModel::rowsChanged(const std::vector<int> &rows)
{
    for (const int row : rows)
        emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

// A flat table: child indexes have no rows, and no plan means zero rows.
int RolloutModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !plan ? 0 : static_cast<int>(plan->rows().size());
}

int RolloutModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant RolloutModel::data(const QModelIndex &index, int role) const
{
    // Guards against an index left over from a plan that was since swapped or cleared.
    if (!plan || !index.isValid() || index.row() >= rowCount())
        return {};
    const RolloutRow &row = plan->rows()[static_cast<std::size_t>(index.row())];
    // The foreground check comes before the role filter below, which would otherwise discard
    // ForegroundRole.
    if (role == Qt::ForegroundRole && index.column() == StageColumn)
        return stageColor(row.stage);
    // Display and tooltip give the same text, so a cut-off cell can be read in full on hover.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
    case RadioColumn:
        // The name comes first and the host after a middle dot; an unnamed radio shows its host
        // alone.
        return row.name.isEmpty() ? row.host : QStringLiteral("%1 · %2").arg(escapedText(row.name), row.host);
    case WaveColumn:
        // A negative wave shows as a dash and wave 0 as the canary; the base device's wave is
        // marked as last, e.g. "3 (base, last)".
        if (row.wave < 0)
            return QStringLiteral("—");
        if (row.wave == 0)
            return QStringLiteral("canary");
        return row.isBase ? QStringLiteral("%1 (base, last)").arg(row.wave) : QString::number(row.wave);
    case StageColumn:
        // Integer percent: 3 MiB sent of 12 MiB gives 25 %. The imageBytes check keeps the
        // division away from zero.
        if (row.stage == RadioStage::Uploading && plan->imageBytes() > 0)
            return QStringLiteral("uploading %1 %").arg(row.bytesSent * 100 / plan->imageBytes());
        return stageText(row.stage);
    case DetailColumn:
        return row.detail;
    default:
        return {};
    }
}

// Only horizontal display labels are given; the panel hides the vertical header.
QVariant RolloutModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case RadioColumn:
        return tr("Radio");
    case WaveColumn:
        return tr("Wave");
    case StageColumn:
        return tr("Stage");
    case DetailColumn:
        return tr("Detail");
    default:
        return {};
    }
}

// Lays out the setup card on the left and, on the right, the summary, pause banner, run controls,
// table and log, then wires the driver's signals.
FirmwarePanel::FirmwarePanel(RolloutDriver *driver, FirmwarePanelSources sources, QWidget *parent)
    : QWidget(parent), driver(driver), sources(std::move(sources)), model(new RolloutModel(this))
{
    setObjectName(QStringLiteral("firmware-panel"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    outer->setSpacing(10);
    auto *title = new QLabel(tr("Firmware rollout"), this);
    title->setObjectName(QStringLiteral("section-label"));
    outer->addWidget(title);

    auto *body = new QHBoxLayout;
    body->setSpacing(16);
    outer->addLayout(body, 1);

    auto *setup = new QWidget(this);
    setup->setObjectName(QStringLiteral("firmware-setup"));
    setup->setFixedWidth(330);
    buildSetup(setup);
    body->addWidget(setup); // its own layout keeps the spare height at its end

    auto *right = new QVBoxLayout;
    right->setSpacing(8);
    body->addLayout(right, 1);

    summary = new QLabel(this);
    summary->setObjectName(QStringLiteral("firmware-summary"));
    // Plain text format: the summary is always shown literally, never as rich text.
    summary->setTextFormat(Qt::PlainText);
    summary->setWordWrap(true);
    right->addWidget(summary);
    pauseBanner = new QLabel(this);
    pauseBanner->setObjectName(QStringLiteral("firmware-pause"));
    pauseBanner->setTextFormat(Qt::PlainText);
    pauseBanner->setWordWrap(true);
    right->addWidget(pauseBanner);

    auto *controls = new QHBoxLayout;
    // Continue, Pause and End show only while the driver runs; refreshState toggles them.
    resume = new QPushButton(tr("Continue"), this);
    pauseButton = new QPushButton(tr("Pause"), this);
    endButton = new QPushButton(tr("End rollout"), this);
    endButton->setToolTip(tr("Stops the uploads under way and forgets the rollout (a finished one too), so that "
                             "another can be planned. Not while a radio is in its upgrade."));
    controls->addWidget(resume);
    controls->addWidget(pauseButton);
    controls->addWidget(endButton);
    controls->addStretch();
    right->addLayout(controls);

    view = new QTableView(this);
    view->setObjectName(QStringLiteral("firmware-table"));
    view->setModel(model);
    view->setAlternatingRowColors(true);
    // No selection: the table only reports progress.
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setWordWrap(false);
    view->verticalHeader()->hide();
    view->verticalHeader()->setDefaultSectionSize(26);
    // Radio and stage widths start at set values and can be dragged; the wave column sizes to its
    // content and the detail column takes the rest.
    view->horizontalHeader()->setSectionResizeMode(RolloutModel::RadioColumn, QHeaderView::Interactive);
    view->horizontalHeader()->setSectionResizeMode(RolloutModel::WaveColumn, QHeaderView::ResizeToContents);
    view->horizontalHeader()->setSectionResizeMode(RolloutModel::StageColumn, QHeaderView::Interactive);
    view->horizontalHeader()->setStretchLastSection(true);
    view->setColumnWidth(RolloutModel::RadioColumn, 220);
    view->setColumnWidth(RolloutModel::StageColumn, 130);
    // The 3 to 1 stretch gives the table three quarters of the spare height and the log one
    // quarter.
    right->addWidget(view, 3);

    logText = new QPlainTextEdit(this);
    logText->setObjectName(QStringLiteral("firmware-log"));
    logText->setReadOnly(true);
    logText->setMaximumBlockCount(kLogLinesKept);
    logText->setPlaceholderText(tr("The rollout's log lines show here."));
    right->addWidget(logText, 1);

    connect(resume, &QPushButton::clicked, driver, &RolloutDriver::continueRollout);
    connect(pauseButton, &QPushButton::clicked, driver, &RolloutDriver::pause);
    // A false end() means a radio is in its upgrade. Only the message is shown here; the table
    // clears when rolloutEnded arrives.
    connect(endButton, &QPushButton::clicked, this, [this] {
        if (!this->driver->end())
            setProblem(tr("A radio is in its upgrade: the rollout ends once it is back."));
    });
    // The reviewed plan was already moved into the driver, so it is dropped and the model switches
    // to the driver's own plan.
    connect(driver, &RolloutDriver::rolloutStarted, this, [this] {
        planUnderReview.reset();
        model->setPlan(this->driver->plan());
        refreshState();
    });
    // Row updates go straight to the model without passing through the panel.
    connect(driver, &RolloutDriver::rowsChanged, model, &RolloutModel::rowsChanged);
    connect(driver, &RolloutDriver::stateChanged, this, &FirmwarePanel::refreshState);
    connect(driver, &RolloutDriver::rolloutFinished, this, &FirmwarePanel::refreshState);
    connect(driver, &RolloutDriver::rolloutEnded, this, [this] {
        model->setPlan(nullptr);
        refreshState();
    });
    connect(driver, &RolloutDriver::logLine, this, &FirmwarePanel::appendLog);
    // Picks up a rollout that is already under way when the panel is built.
    if (driver->plan())
        model->setPlan(driver->plan());
    refreshState();
}

FirmwarePanel::~FirmwarePanel() = default;

// Fills the fixed-width setup card, wires its inputs and lists the ones that refreshState disables
// while an image loads or a rollout runs.
void FirmwarePanel::buildSetup(QWidget *card)
{
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto *imageRow = new QHBoxLayout;
    chooseImage = new QPushButton(tr("Choose image…"), card);
    imageRow->addWidget(chooseImage);
    imageRow->addStretch();
    layout->addLayout(imageRow);
    imageLabel = new QLabel(tr("No image chosen."), card);
    imageLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(imageLabel);

    auto *form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignLeft);
    versionEdit = new QLineEdit(card);
    versionEdit->setObjectName(QStringLiteral("firmware-version"));
    versionEdit->setPlaceholderText(tr("as the radios will report it"));
    versionEdit->setToolTip(tr("A radio counts as upgraded only when it reports this version afterwards."));
    form->addRow(tr("Version"), versionEdit);
    layout->addLayout(form);

    auto *pick = new QHBoxLayout;
    auto *fromFleet = new QPushButton(tr("Fleet selection"), card);
    auto *fromLibrary = new QPushButton(tr("Library selection"), card);
    fromFleet->setToolTip(tr("The radios selected on the fleet page"));
    fromLibrary->setToolTip(tr("The radios selected in the library on the radios page"));
    pick->addWidget(fromFleet);
    pick->addWidget(fromLibrary);
    layout->addLayout(pick);
    radiosLabel = new QLabel(tr("No radios chosen."), card);
    radiosLabel->setTextFormat(Qt::PlainText);
    radiosLabel->setWordWrap(true);
    layout->addWidget(radiosLabel);

    auto *options = new QFormLayout;
    canaryChoice = new QComboBox(card);
    canaryChoice->setObjectName(QStringLiteral("firmware-canary"));
    canaryChoice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    canaryChoice->setMinimumContentsLength(12);
    options->addRow(tr("Canary"), canaryChoice);
    wavePercent = new QSpinBox(card);
    wavePercent->setRange(1, 100);
    // The spin boxes start at the RolloutOptions defaults, so the form matches a default-built
    // plan.
    wavePercent->setValue(RolloutOptions{}.wavePercent);
    wavePercent->setSuffix(tr(" % per wave"));
    options->addRow(tr("Waves"), wavePercent);
    parallelUploads = new QSpinBox(card);
    parallelUploads->setRange(1, 32);
    parallelUploads->setValue(RolloutOptions{}.parallelUploads);
    parallelUploads->setToolTip(tr("Bandwidth to remote sites is the limit"));
    options->addRow(tr("Uploads at once"), parallelUploads);
    failuresAllowed = new QSpinBox(card);
    failuresAllowed->setRange(0, 1000);
    // At 0 the special text replaces the prefix and reads "the first failure"; at 2 it reads "more
    // than 2".
    failuresAllowed->setSpecialValueText(tr("the first failure"));
    failuresAllowed->setPrefix(tr("more than "));
    failuresAllowed->setToolTip(tr("The rollout pauses when more radios than this have failed"));
    options->addRow(tr("Pause after"), failuresAllowed);
    layout->addLayout(options);

    problem = new QLabel(card);
    problem->setObjectName(QStringLiteral("firmware-problem"));
    problem->setTextFormat(Qt::PlainText);
    problem->setWordWrap(true);
    problem->hide();
    layout->addWidget(problem);

    auto *actions = new QHBoxLayout;
    planButton = new QPushButton(tr("Show plan"), card);
    start = new QPushButton(tr("Start rollout"), card);
    start->setObjectName(QStringLiteral("firmware-start"));
    actions->addWidget(planButton);
    actions->addWidget(start);
    layout->addLayout(actions);
    auto *note = new QLabel(tr("Nothing is sent to a radio before Start. The rollout pauses after the canary and "
                               "after failures; the base device goes after its stations."),
                            card);
    note->setWordWrap(true);
    note->setObjectName(QStringLiteral("firmware-note"));
    layout->addWidget(note);
    // The trailing stretch keeps the spare height at the card's end.
    layout->addStretch(1);

    // Start and the run buttons are not in this list because refreshState applies other rules to
    // them.
    setupInputs = {chooseImage, versionEdit, fromFleet, fromLibrary, canaryChoice, wavePercent, parallelUploads,
                   failuresAllowed, planButton};

    connect(chooseImage, &QPushButton::clicked, this, [this] {
        // With no file-dialog source, or an empty path from a cancelled dialog, the current image
        // is left as it is.
        if (!sources.chooseImageFile)
            return;
        if (const QString path = sources.chooseImageFile(); !path.isEmpty())
            loadImage(path);
    });
    connect(fromFleet, &QPushButton::clicked, this, [this] {
        // A missing source counts as an empty selection, which chooseRadios reports as no radios
        // chosen.
        chooseRadios(sources.fleetSelection ? sources.fleetSelection() : QStringList());
    });
    connect(fromLibrary, &QPushButton::clicked, this, [this] {
        chooseRadios(sources.librarySelection ? sources.librarySelection() : QStringList());
    });
    connect(planButton, &QPushButton::clicked, this, &FirmwarePanel::showPlan);
    connect(start, &QPushButton::clicked, this, &FirmwarePanel::startRollout);
    // A choice changed after the plan was shown needs the plan shown again.
    const auto stale = [this] {
        // Acts only while a plan is under review; the model falls back to the driver's plan, which
        // is null when nothing runs.
        if (planUnderReview) {
            planUnderReview.reset();
            model->setPlan(driver->plan());
            refreshState();
        }
    };
    // textEdited fires only on user edits, so setText from an image header does not trigger this;
    // loadImage drops the plan itself.
    connect(versionEdit, &QLineEdit::textEdited, this, stale);
    connect(canaryChoice, &QComboBox::activated, this, stale);
    connect(wavePercent, &QSpinBox::valueChanged, this, stale);
    connect(failuresAllowed, &QSpinBox::valueChanged, this, stale);
    connect(parallelUploads, &QSpinBox::valueChanged, this, stale);
}

void FirmwarePanel::loadImage(const QString &path)
{
    // The flag is set and the image cleared before reading, so refreshState disables the inputs
    // and startRollout has no image to use.
    loading = true;
    image.reset();
    imageLabel->setText(tr("Reading %1…").arg(QFileInfo(path).fileName()));
    refreshState();
    // The image is read and summed on a pool thread; the watcher reports on the GUI thread.
    auto *watcher = new QFutureWatcher<std::expected<FirmwareImage, QString>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        // deleteLater rather than delete, because the watcher is still emitting finished.
        watcher->deleteLater();
        loading = false;
        auto loaded = watcher->result();
        // A failed read leaves no image; the reason goes to the problem line and to imageFailed.
        if (!loaded) {
            imageLabel->setText(tr("No image chosen."));
            setProblem(loaded.error());
            refreshState();
            emit imageFailed(loaded.error());
            return;
        }
        image = std::move(*loaded);
        // Lines that never wrap: a long name is elided, the whole of it and the MD5 are in the tip.
        const QString name = imageLabel->fontMetrics().elidedText(QFileInfo(image->path).fileName(), Qt::ElideMiddle,
                                                                  imageLabel->width());
        // Two or three lines: the file name, then the size and the first 12 MD5 characters
        // followed by an ellipsis, then the header's version when it names one.
        imageLabel->setText(tr("%1\n%2, MD5 %3…%4")
                                .arg(name, megabytes(static_cast<qint64>(image->bytes->size())), image->md5.left(12),
                                     image->headerVersion.isEmpty()
                                         ? QString()
                                         : tr("\nThe header names version %1").arg(image->headerVersion)));
        imageLabel->setToolTip(tr("%1\nMD5 %2").arg(image->path, image->md5));
        // A version in the image header fills the version field; otherwise the typed version
        // stays.
        if (!image->headerVersion.isEmpty())
            versionEdit->setText(image->headerVersion);
        setProblem({});
        // A new image makes any plan shown for the old one invalid.
        planUnderReview.reset();
        refreshState();
        emit imageReady();
    });
    // The lambda captures the path by value, so the pool thread works on its own copy.
    watcher->setFuture(QtConcurrent::run([path] { return FirmwareImage::load(path); }));
}

void FirmwarePanel::chooseRadios(const QStringList &chosen)
{
    // Duplicates are dropped and the first occurrence kept: a, b, a becomes a, b. The canary list
    // is then rebuilt for the new hosts.
    hosts = chosen;
    hosts.removeDuplicates();
    radiosLabel->setText(hosts.isEmpty() ? tr("No radios chosen: select some on the fleet page or in the library.")
                                         : tr("%n radios chosen", nullptr, static_cast<int>(hosts.size())));
    planUnderReview.reset();
    refreshCanaryChoice();
    refreshState();
}

void FirmwarePanel::refreshCanaryChoice()
{
    // Clearing resets the choice to Automatic, whose empty host reaches showPlan as
    // options.canary. Only active radios that are not the base are offered as explicit canaries.
    canaryChoice->clear();
    canaryChoice->addItem(tr("Automatic"), QString());
    if (!sources.radios)
        return;
    for (const RolloutRadio &radio : sources.radios(hosts))
        if (!radio.isBase && radio.state == DeviceState::ACTIVE)
            canaryChoice->addItem(radio.name.isEmpty() ? radio.host
                                                       : QStringLiteral("%1 · %2").arg(escapedText(radio.name), radio.host),
                                  radio.host);
}

bool FirmwarePanel::showPlan()
{
    // The checks run in this order: no rollout running, an image loaded, a non-blank trimmed
    // version, at least one radio. The first one that fails is shown and nothing else changes.
    if (driver->running()) {
        setProblem(tr("A rollout is running already."));
        return false;
    }
    if (!image) {
        setProblem(tr("Choose an image first."));
        return false;
    }
    const QString version = versionEdit->text().trimmed();
    if (version.isEmpty()) {
        setProblem(tr("Give the version the image installs: a radio counts as upgraded only when it reports it."));
        return false;
    }
    // Radios are looked up from the hosts at this moment, so the plan uses their current state.
    const std::vector<RolloutRadio> radios = sources.radios ? sources.radios(hosts) : std::vector<RolloutRadio>{};
    if (radios.empty()) {
        setProblem(tr("Choose the radios first."));
        return false;
    }
    RolloutOptions options;
    options.canary = canaryChoice->currentData().toString();
    options.wavePercent = wavePercent->value();
    options.parallelUploads = parallelUploads->value();
    options.failuresAllowed = failuresAllowed->value();
    // The plan gets the image's name, MD5 and size but not its bytes; startRollout hands the image
    // itself to the driver.
    planUnderReview.emplace(image->name, image->md5, static_cast<qint64>(image->bytes->size()), version, radios,
                            options);
    setProblem({});
    model->setPlan(&*planUnderReview);
    refreshState();
    return true;
}

bool FirmwarePanel::startRollout()
{
    // Starting needs both a reviewed plan and a loaded image.
    if (!planUnderReview || !image)
        return false;
    // The plan is moved out and the model cleared first, so the model never reads the moved-from
    // object; the driver's plan appears when rolloutStarted arrives.
    RolloutPlan plan = std::move(*planUnderReview);
    planUnderReview.reset();
    model->setPlan(nullptr);
    // On failure the moved plan is gone, and the plan must be shown again before another Start.
    if (!driver->start(std::move(plan), *image)) {
        setProblem(tr("The rollout could not start: another one runs, or the image changed."));
        refreshState();
        return false;
    }
    return true;
}

void FirmwarePanel::refreshState()
{
    // Setup inputs are enabled only when nothing runs or loads, and Start only when a plan is
    // under review and no rollout runs. The plan shown is the driver's while running, otherwise
    // the reviewed one.
    const bool running = driver->running();
    for (QWidget *input : setupInputs)
        input->setEnabled(!running && !loading);
    start->setEnabled(!running && planUnderReview.has_value());
    const RolloutPlan *plan = running ? driver->plan() : (planUnderReview ? &*planUnderReview : nullptr);
    resume->setVisible(running);
    pauseButton->setVisible(running);
    endButton->setVisible(running);
    if (running) {
        // Continue is enabled only while paused; Pause only while not paused and not finished.
        const bool paused = plan->pause() != RolloutPlan::Pause::None;
        resume->setEnabled(paused);
        pauseButton->setEnabled(!paused && !plan->finished());
    }
    if (!plan) {
        summary->setText(tr("Choose an image and radios, then show the plan: nothing starts before you press Start."));
        pauseBanner->hide();
        return;
    }
    // The running header has no wave count; the plan header adds it, e.g. "Plan for fw.bin
    // (version 2.1), 4 waves: ".
    const QString header = running ? tr("%1 (version %2): ").arg(escapedText(plan->imageName()), escapedText(plan->expectedVersion()))
                                   : tr("Plan for %1 (version %2), %3 waves: ")
                                         .arg(escapedText(plan->imageName()), escapedText(plan->expectedVersion()))
                                         .arg(plan->waveCount());
    summary->setText(header + plan->summary() + (running && plan->finished() ? tr(". Finished.") : QString()));
    // The pause banner shows only while running and only when the plan gives pause text.
    const QString pauseText = running ? plan->pauseText() : QString();
    pauseBanner->setText(pauseText);
    pauseBanner->setVisible(!pauseText.isEmpty());
}

void FirmwarePanel::appendLog(const QString &line)
{
    // Each line is prefixed with local wall-clock time, e.g. "14:03:07  upload started".
    logText->appendPlainText(QStringLiteral("%1  %2").arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")),
                                                          line));
}

void FirmwarePanel::setProblem(const QString &text)
{
    // An empty text hides the line; the other methods clear the problem this way.
    problem->setText(text);
    problem->setVisible(!text.isEmpty());
}

} // namespace VelkorGUI
