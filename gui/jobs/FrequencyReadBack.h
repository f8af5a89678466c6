#pragma once

#include <Velkor/Records.h>

#include <QObject>

class QTimer;

namespace VelkorGUI {

// A radio switches its frequency seconds after it accepted the change, so the new
// channel is read back a few times over that time.
struct ReadBackSchedule {
    int switchTimeMs = 5000;
    int polls = 5;
    int intervalMs() const { return polls > 0 ? switchTimeMs / polls : switchTimeMs; }
};

// Whether the frequency read back is the one asked for. The band is asked for by its
// short form ("5800") and read back as the radio's model text ("QM-5800-2K").
bool sameFrequency(const Velkor::Frequency &wanted, const Velkor::Frequency &readBack);

// Asks for the frequency every interval until it matches or the polls run out.
class FrequencyPoller : public QObject {
    Q_OBJECT

public:
    explicit FrequencyPoller(QObject *parent = nullptr);

    void setSchedule(ReadBackSchedule schedule) { this->schedule = schedule; }
    void start(const Velkor::Frequency &wanted);
    // A reading arrived; a match ends the polling.
    void received(const Velkor::Frequency &readBack);
    bool polling() const;

signals:
    void poll();
    void confirmed();

private:
    void tick();

    ReadBackSchedule schedule;
    QTimer *timer;
    Velkor::Frequency wanted;
    int pollsLeft = 0;
};

} // namespace VelkorGUI
