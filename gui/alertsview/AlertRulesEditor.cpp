/*
 * Builds the alert part of the settings page: a check box per rule with spin boxes for its
 * threshold and minutes, laid out in a grid. The rules passed in seed the widgets and become the
 * last announced state in `shown`. Any toggle or value change rebuilds the rules from the widgets
 * and emits rulesChanged only when they differ from that state. The accessors hand out single
 * widgets by rule.
 */
#include "AlertRulesEditor.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

namespace VelkorGUI {

namespace {

// Upper bound of every minutes box: one day.
constexpr int kMaxMinutes = 24 * 60;

QSpinBox *spinBox(int lowest, int highest, int value, const QString &suffix, const QString &name, QWidget *parent)
{
    auto *box = new QSpinBox(parent);
    box->setRange(lowest, highest);
    box->setValue(value);
    box->setSuffix(suffix);
    // The name is set both on the box and on its inner line edit.
    box->setAccessibleName(name);
    // The field inside is what takes the focus, so a screen reader asks it for the name.
    if (auto *field = box->findChild<QLineEdit *>())
        field->setAccessibleName(name);
    return box;
}

// Integer ceiling to whole minutes: 90 s gives (90 + 59) / 60 = 2, 120 s gives 2, and 0 s gives 0.
int minutesOf(std::chrono::seconds duration)
{
    // Durations below a minute only come from hand-edited files; the page shows them rounded up.
    return static_cast<int>((duration.count() + 59) / 60);
}

QLabel *key(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("form-key"));
    return label;
}

} // namespace

AlertRulesEditor::AlertRulesEditor(const AlertRules &rules, QWidget *parent) : QWidget(parent), shown(rules)
{
    setObjectName(QStringLiteral("settings-panel"));
    setFixedWidth(343);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("section-container"));
    auto *headerLayout = new QHBoxLayout(header);
    auto *title = new QLabel(QStringLiteral("Alerts"), header);
    title->setObjectName(QStringLiteral("section-label"));
    headerLayout->addWidget(title);
    outer->addWidget(header);

    auto *content = new QWidget(this);
    auto *grid = new QGridLayout(content);
    grid->setContentsMargins(20, 16, 20, 16);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(10);
    outer->addWidget(content);

    weakOn = new QCheckBox(QStringLiteral("Weak signal"), content);
    weakOn->setChecked(rules.weakSignalEnabled);
    // The SNR threshold may be negative, from -100 to 100 dB.
    weakBelow = spinBox(-100, 100, rules.weakSignalBelowDb, QStringLiteral(" dB"), QStringLiteral("Weak signal: SNR below"), content);
    weakMinutes = spinBox(0, kMaxMinutes, minutesOf(rules.weakSignalFor), QStringLiteral(" min"),
                          QStringLiteral("Weak signal: minutes"), content);
    unreachableOn = new QCheckBox(QStringLiteral("Unreachable"), content);
    unreachableOn->setChecked(rules.unreachableEnabled);
    unreachableMinutes = spinBox(0, kMaxMinutes, minutesOf(rules.unreachableFor), QStringLiteral(" min"),
                                 QStringLiteral("Unreachable: minutes"), content);
    stationsOn = new QCheckBox(QStringLiteral("Few stations"), content);
    stationsOn->setChecked(rules.fewStationsEnabled);
    // Counts stations, so it has no suffix; the lowest value is 1.
    stationsAtLeast = spinBox(1, 1000, rules.stationsAtLeast, QString(), QStringLiteral("Few stations: fewer than"), content);
    stationsMinutes = spinBox(0, kMaxMinutes, minutesOf(rules.fewStationsFor), QStringLiteral(" min"),
                              QStringLiteral("Few stations: minutes"), content);

    weakBelow->setToolTip(QStringLiteral("An alert when the weakest station's SNR is below this"));
    stationsAtLeast->setToolTip(QStringLiteral("An alert when fewer stations than this are associated"));

    grid->addWidget(weakOn, 0, 0, 1, 2);
    grid->addWidget(key(QStringLiteral("SNR below"), content), 1, 0);
    grid->addWidget(weakBelow, 1, 1);
    grid->addWidget(key(QStringLiteral("for"), content), 2, 0);
    grid->addWidget(weakMinutes, 2, 1);
    grid->addWidget(unreachableOn, 3, 0, 1, 2);
    grid->addWidget(key(QStringLiteral("for"), content), 4, 0);
    grid->addWidget(unreachableMinutes, 4, 1);
    grid->addWidget(stationsOn, 5, 0, 1, 2);
    grid->addWidget(key(QStringLiteral("fewer than"), content), 6, 0);
    grid->addWidget(stationsAtLeast, 6, 1);
    grid->addWidget(key(QStringLiteral("for"), content), 7, 0);
    grid->addWidget(stationsMinutes, 7, 1);

    // Several signals can arrive while the resulting rules equal the ones already announced; those
    // are dropped. `shown` is updated before the emit, so rules() and later comparisons use the
    // new baseline.
    const auto announce = [this] {
        const AlertRules next = this->rules();
        if (next == shown)
            return;
        shown = next;
        emit rulesChanged(next);
    };
    // With `this` as the context, the connections end with the editor.
    for (QCheckBox *box : {weakOn, unreachableOn, stationsOn})
        connect(box, &QCheckBox::toggled, this, announce);
    for (QSpinBox *box : {weakBelow, weakMinutes, unreachableMinutes, stationsAtLeast, stationsMinutes})
        connect(box, &QSpinBox::valueChanged, this, announce);
}

AlertRules AlertRulesEditor::rules() const
{
    AlertRules rules = shown;
    // With `shown` at 90 s the box reads 2; still 2 returns the 90 s, and 3 returns 180 s. Once a
    // change is announced, `shown` holds the whole minutes.
    const auto duration = [](const QSpinBox *box, std::chrono::seconds before) {
        // An unchanged box keeps a duration that is not whole minutes.
        return box->value() == minutesOf(before) ? before : std::chrono::seconds(box->value() * 60);
    };
    rules.weakSignalEnabled = weakOn->isChecked();
    rules.weakSignalBelowDb = weakBelow->value();
    rules.weakSignalFor = duration(weakMinutes, shown.weakSignalFor);
    rules.unreachableEnabled = unreachableOn->isChecked();
    rules.unreachableFor = duration(unreachableMinutes, shown.unreachableFor);
    rules.fewStationsEnabled = stationsOn->isChecked();
    rules.stationsAtLeast = stationsAtLeast->value();
    rules.fewStationsFor = duration(stationsMinutes, shown.fewStationsFor);
    return rules;
}

// Returns nullptr only for a value outside the three enumerators, such as one cast from an int.
QCheckBox *AlertRulesEditor::ruleSwitch(AlertRule rule) const
{
    switch (rule) {
    case AlertRule::WeakSignal:
        return weakOn;
    case AlertRule::Unreachable:
        return unreachableOn;
    case AlertRule::FewStations:
        return stationsOn;
    }
    return nullptr;
}

// As with ruleSwitch, nullptr only for a value outside the enumerators.
QSpinBox *AlertRulesEditor::minutesBox(AlertRule rule) const
{
    switch (rule) {
    case AlertRule::WeakSignal:
        return weakMinutes;
    case AlertRule::Unreachable:
        return unreachableMinutes;
    case AlertRule::FewStations:
        return stationsMinutes;
    }
    return nullptr;
}

} // namespace VelkorGUI
