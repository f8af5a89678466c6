/*
 * Builds the alignment window for one radio: a header with Stop/Align again and Close, a
 * stop-after spin box, a tone toggle, and one card per station the session reports. The session's
 * updated signal drives refresh, which adds cards for newly listed stations, repaints every card
 * and re-aims the tone at the station picked in the listen group. A one-second timer keeps the
 * countdown in the status line moving, and stopped records why the session ended so the status
 * line can show it. The view reparents the session and deletes it first in its destructor.
 */
#include "AlignmentView.h"

#include "AlignTrend.h"
#include "AlignmentTone.h"

#include <QButtonGroup>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace VelkorGUI {

namespace {

QString figureText(const std::optional<AlignReading> &reading)
{
    // An absent reading shows an en dash, the same text a figure starts with before any data.
    return reading ? QStringLiteral("%1 dB").arg(reading->snrDb) : QStringLiteral("–");
}

QString detailText(const StationTrack &track)
{
    const std::optional<AlignReading> latest = track.latest();
    const std::optional<AlignReading> peak = track.peak();
    QString text = latest ? QStringLiteral("Signal %1 dBm").arg(latest->signalDbm) : QStringLiteral("Not heard");
    // The peak line is added whenever the track has a peak, whatever the latest reading holds.
    if (peak)
        text += QStringLiteral("\nPeak %1 dB (%2 dBm) at %3")
                    .arg(peak->snrDb)
                    .arg(peak->signalDbm)
                    .arg(QDateTime::fromMSecsSinceEpoch(peak->wallMs).toString(QStringLiteral("HH:mm:ss")));
    return text;
}

QLabel *plainLabel(const QString &text = QString())
{
    auto *label = new QLabel(text);
    // Plain text keeps station names and other text coming from radios from being read as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// One direction of a link: who hears, the SNR in large figures, the signal and the peak.
struct DirectionBlock {
    QWidget *widget = nullptr;
    QLabel *caption = nullptr;
    QLabel *figure = nullptr;
    QLabel *detail = nullptr;

    // The widget and labels start without a parent; the layout reparents the labels, and the
    // card's layout later reparents the widget.
    DirectionBlock()
    {
        // The figure and its details side by side: the large number keeps its full height
        // however many stations share the view.
        widget = new QWidget;
        auto *layout = new QVBoxLayout(widget);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        caption = plainLabel();
        caption->setWordWrap(true);
        figure = plainLabel(QStringLiteral("–"));
        figure->setObjectName(QStringLiteral("align-figure"));
        figure->setStyleSheet(QStringLiteral("font-size: 40px; font-weight: 600;"));
        // A fixed vertical policy keeps the figure at its font's height.
        figure->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        detail = plainLabel();
        detail->setWordWrap(true);
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(figure);
        row->addWidget(detail, 1);
        layout->addWidget(caption);
        layout->addLayout(row);
    }

    void show(const StationTrack &track)
    {
        // Only the figure and detail change here; the caption is set by the card's setStation.
        figure->setText(figureText(track.latest()));
        detail->setText(detailText(track));
    }
};

} // namespace

// One station's card: our view and, for a library radio, its view of us, then the trend.
class AlignStationCard : public QWidget {
public:
    AlignStationCard(const AlignmentStation &station, QButtonGroup *listen, int index)
    {
        setObjectName(QStringLiteral("align-station"));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 6, 0, 6);
        auto *titleRow = new QHBoxLayout;
        title = plainLabel();
        title->setStyleSheet(QStringLiteral("font-weight: 600;"));
        listenButton = new QRadioButton(QStringLiteral("Tone follows"));
        listenButton->setToolTip(QStringLiteral("The tone follows this station's SNR"));
        // The button's id is the station's index, so checkedId in updateTone maps straight back to
        // a station.
        listen->addButton(listenButton, index);
        titleRow->addWidget(title, 1);
        titleRow->addWidget(listenButton);
        layout->addLayout(titleRow);
        // A box layout rather than a fixed one, because resizeEvent flips its direction.
        directions = new QBoxLayout(QBoxLayout::LeftToRight);
        directions->setSpacing(18);
        directions->addWidget(here.widget, 1);
        directions->addWidget(there.widget, 1);
        layout->addLayout(directions);
        trend = new AlignTrend;
        layout->addWidget(trend, 1);
        // Title and captions are set before the first data arrives.
        setStation(station);
    }

    void showStation(const AlignmentStation &station, qint64 now)
    {
        setStation(station);
        here.show(station.here);
        // The peer block stays untouched without a peer host; setStation has already hidden it.
        if (!station.peerHost.isEmpty())
            there.show(station.there);
        // Without a peer the trend gets a null second track and draws only this radio's view.
        trend->setTracks(station.here, station.peerHost.isEmpty() ? nullptr : &station.there, now);
    }

    QLabel *figure() const { return here.figure; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // Side by side where there is room; one above the other in a narrow column.
        directions->setDirection(width() >= 440 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    }

private:
    void setStation(const AlignmentStation &station)
    {
        // Falls back to the MAC when the station has no peer name.
        const QString who = station.peerName.isEmpty() ? station.mac : station.peerName;
        title->setText(who);
        here.caption->setText(QStringLiteral("This radio hears %1").arg(who));
        there.widget->setVisible(!station.peerHost.isEmpty());
        there.caption->setText(QStringLiteral("%1 hears this radio").arg(who));
    }

    QLabel *title;
    QRadioButton *listenButton;
    QBoxLayout *directions;
    DirectionBlock here;
    DirectionBlock there;
    AlignTrend *trend;
};

AlignmentView::AlignmentView(AlignmentSession *session, QString radioName, QWidget *parent)
    : QWidget(parent), alignment(session), sound(new AlignmentTone(this)), name(std::move(radioName)),
      status(plainLabel()), soundNote(plainLabel()), stopStart(new QPushButton(QStringLiteral("Stop"))),
      toneToggle(new QPushButton(QStringLiteral("Tone off"))), minutes(new QSpinBox), cardsLayout(new QVBoxLayout),
      waiting(plainLabel(QStringLiteral("Reading the radio's stations…"))), listenGroup(new QButtonGroup(this)),
      clock(new QTimer(this))
{
    setObjectName(QStringLiteral("alignment-view"));
    // Deleting a QObject removes it from its parent's children, so the explicit delete in the
    // destructor does not lead to a second delete during child cleanup.
    alignment->setParent(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 10, 20, 10);
    layout->setSpacing(8);

    auto *titleRow = new QHBoxLayout;
    auto *title = plainLabel(QStringLiteral("Antenna alignment · %1").arg(name));
    title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 600;"));
    title->setWordWrap(true);
    auto *closeButton = new QPushButton(QStringLiteral("Close"));
    titleRow->addWidget(title, 1);
    titleRow->addWidget(stopStart);
    titleRow->addWidget(closeButton);
    layout->addLayout(titleRow);
    status->setWordWrap(true);
    layout->addWidget(status);

    auto *controls = new QHBoxLayout;
    minutes->setRange(1, 60);
    minutes->setSuffix(QStringLiteral(" min"));
    // Duration is in milliseconds and truncated to whole minutes: 90000 ms shows 1 min. The spin
    // box range clamps the shown value to 1–60.
    minutes->setValue(int(alignment->duration() / 60000));
    minutes->setAccessibleName(QStringLiteral("Stop the alignment by itself after"));
    controls->addWidget(plainLabel(QStringLiteral("Stop after")));
    controls->addWidget(minutes);
    controls->addStretch(1);
    toneToggle->setCheckable(true);
    toneToggle->setToolTip(QStringLiteral("A tone whose pitch rises with the SNR"));
    controls->addWidget(toneToggle);
    layout->addLayout(controls);
    soundNote->setWordWrap(true);
    layout->addWidget(soundNote);

    layout->addWidget(waiting);
    cardsLayout->setSpacing(4);
    layout->addLayout(cardsLayout, 1);

    connect(alignment, &AlignmentSession::updated, this, &AlignmentView::refresh);
    connect(alignment, &AlignmentSession::stopped, this, &AlignmentView::onStopped);
    connect(minutes, &QSpinBox::valueChanged, this, [this](int value) {
        // Written back in milliseconds: 5 min becomes 300000.
        alignment->setDuration(qint64(value) * 60000);
        updateStatus();
    });
    connect(stopStart, &QPushButton::clicked, this, [this] {
        // One button both stops and restarts. After a stop, the stopped signal's handler relabels
        // it.
        if (alignment->running()) {
            alignment->stop(AlignmentSession::StopReason::User);
            return;
        }
        const auto started = alignment->start();
        // A failed start leaves the session stopped, so updateStatus shows this error in place of
        // the countdown.
        stopNote = started ? QString() : started.error();
        stopStart->setText(alignment->running() ? QStringLiteral("Stop") : QStringLiteral("Align again"));
        updateStatus();
    });
    connect(closeButton, &QPushButton::clicked, this, &AlignmentView::closeRequested);
    connect(toneToggle, &QPushButton::toggled, this, [this](bool on) {
        sound->setOn(on);
        // The label follows playing() rather than the requested state, because setOn may not start
        // the sound.
        toneToggle->setText(sound->playing() ? QStringLiteral("Mute") : QStringLiteral("Tone off"));
        updateTone();
    });
    connect(sound, &AlignmentTone::availabilityChanged, this, [this] {
        // If the toggle was checked, unchecking it emits toggled, which switches the tone off
        // through the handler above.
        toneToggle->setChecked(false);
        toneToggle->setEnabled(sound->available());
        soundNote->setText(sound->unavailableReason());
        soundNote->setVisible(!sound->available());
    });
    // Picking another station re-aims the tone at once instead of at the next update.
    connect(listenGroup, &QButtonGroup::idClicked, this, &AlignmentView::updateTone);
    toneToggle->setEnabled(sound->available());
    soundNote->setText(sound->unavailableReason());
    soundNote->setVisible(!sound->available());
    clock->setInterval(1000);
    connect(clock, &QTimer::timeout, this, &AlignmentView::updateStatus);
    // The timer runs for the view's whole life; when the session is stopped, updateStatus just
    // shows stopNote.
    clock->start();
    updateStatus();
}

AlignmentView::~AlignmentView()
{
    // The session goes first, while the view it reports to is whole.
    delete alignment;
}

QLabel *AlignmentView::snrFigure(int index) const
{
    // A negative or past-the-end index gives nullptr.
    return index >= 0 && index < int(cards.size()) ? cards[std::size_t(index)]->figure() : nullptr;
}

void AlignmentView::refresh()
{
    const std::vector<AlignmentStation> &stations = alignment->stations();
    // Cards match stations by position. Only stations past the current card count get a card, and
    // no card is ever removed.
    for (std::size_t i = cards.size(); i < stations.size(); ++i) {
        auto *card = new AlignStationCard(stations[i], listenGroup, int(i));
        cards.push_back(card);
        cardsLayout->addWidget(card, 1);
        // The first card's radio is checked so the tone has a station by default; button 0 exists
        // because it was just added with that id.
        if (i == 0)
            listenGroup->button(0)->setChecked(true);
    }
    const qint64 now = alignment->nowMs();
    for (std::size_t i = 0; i < stations.size(); ++i)
        cards[i]->showStation(stations[i], now);
    waiting->setVisible(stations.empty());
    // The waiting text changes only after at least one read was answered; before that it still
    // says the stations are being read.
    if (alignment->readsAnswered() > 0 && stations.empty())
        waiting->setText(QStringLiteral("The radio hears no station."));
    updateTone();
    updateStatus();
}

void AlignmentView::updateStatus()
{
    if (!alignment->running()) {
        status->setText(stopNote);
        return;
    }
    // Rounds up to whole seconds: 1500 ms gives 2, 60001 ms gives 61, shown as 1:01.
    const qint64 left = (alignment->remainingMs() + 999) / 1000;
    QString text = QStringLiteral("Reading twice a second · stops by itself in %1:%2")
                       .arg(left / 60)
                       .arg(left % 60, 2, 10, QLatin1Char('0'));
    if (!alignment->lastError().isEmpty())
        text += QStringLiteral("\nLast read failed: ") + alignment->lastError();
    status->setText(text);
}

void AlignmentView::onStopped(AlignmentSession::StopReason reason)
{
    switch (reason) {
    case AlignmentSession::StopReason::TimeUp:
        // Whole minutes by integer division, as in the spin box.
        stopNote = QStringLiteral("Stopped by itself after %1 min.").arg(alignment->duration() / 60000);
        break;
    case AlignmentSession::StopReason::User:
    case AlignmentSession::StopReason::Closed:
        stopNote = QStringLiteral("Stopped.");
        break;
    }
    stopStart->setText(QStringLiteral("Align again"));
    // Silences the tone right away; updateTone would also stay silent now that the session is not
    // running.
    sound->setSnr(std::nullopt);
    updateStatus();
}

void AlignmentView::updateTone()
{
    const std::vector<AlignmentStation> &stations = alignment->stations();
    const int chosen = listenGroup->checkedId();
    std::optional<double> snr;
    // The tone follows only while running and with a valid choice; checkedId is -1 when no button
    // is checked.
    if (alignment->running() && chosen >= 0 && chosen < int(stations.size()))
        if (const auto latest = stations[std::size_t(chosen)].here.latest())
            snr = latest->snrDb;
    sound->setSnr(snr);
}

} // namespace VelkorGUI
