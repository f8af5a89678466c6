#pragma once

#include <SettingsPlan.h>

#include <QWidget>

#include <functional>
#include <optional>

class QGridLayout;
class QLabel;
class QListWidget;
class QPushButton;

namespace VelkorGUI {

class SnapshotActions;

// A radio's snapshots in its column: when and why each was taken; "Take snapshot"; and a
// chosen snapshot against the radio now (read fresh), the unchanged values greyed, with
// "Restore snapshot…" to put it back as a job and "Apply settings to…" for other radios.
class SnapshotSection : public QWidget {
    Q_OBJECT

public:
    SnapshotSection(SnapshotActions *actions, const QString &host, QWidget *parent = nullptr);

    // The radios "Apply settings to…" offers (other radios of the same band family).
    using Candidates = std::function<QStringList(const SettingsSnapshot &source)>;
    void setCandidates(Candidates candidates) { this->candidates = std::move(candidates); }

    QListWidget *list() const { return entries; }
    QPushButton *takeButton() const { return take; }
    QPushButton *restoreButton() const { return restore; }
    QPushButton *applyButton() const { return applyTo; }
    QLabel *notice() const { return noticeLabel; }
    // The comparison shown: one row per setting, "value now → value in the snapshot".
    QStringList diffLines() const;
    void reload();

signals:
    // The comparison of the chosen snapshot with the radio now is shown.
    void diffShown();
    void listShown();

private:
    void choose(int row);
    void showDiff(const SettingsSnapshot &now, const SettingsSnapshot &chosen);
    void restoreChosen();
    void applyChosen();
    void showPlans(const QString &what, const std::vector<ApplyPlan> &plans);

    SnapshotActions *actions;
    QString host;
    Candidates candidates;
    std::vector<SettingsSnapshot> snapshots;
    std::optional<SettingsSnapshot> chosen;
    QStringList shownDiff; // the comparison shown, a line per setting
    QListWidget *entries;
    QWidget *diffBox;
    QGridLayout *diffGrid;
    QLabel *noticeLabel;
    QPushButton *take;
    QPushButton *restore;
    QPushButton *applyTo;
    quint64 readingFor = 0; // the snapshot whose comparison is being read
};

} // namespace VelkorGUI
