/*
 * Builds the settings card for the shared database address and runs its two actions. runTest
 * probes the address on a pool thread through QtConcurrent and a QFutureWatcher. The watcher's
 * finished handler, back on the GUI thread, clears the testing flag, shows the outcome and emits
 * testFinished. saveAddress checks the address with parseHistoryDatabase before storing it in
 * saved and emitting sharedDatabaseChanged. updateButtons ties both buttons to the testing flag,
 * the field text and saved, and is rerun after any of them changes.
 */
#include "SharedDatabaseCard.h"

#include "LogCategories.h"

#include <ColumnParts.h>

#include <PostgresTarget.h>
#include <SharedDatabaseProbe.h>

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace VelkorGUI {

namespace {

// Word wrap is on for every label made here; fitHeight needs it, since only a wrapping label gives
// a height that depends on its text.
QLabel *plainLabel(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    // Server messages and addresses: never markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

constexpr int kCardWidth = 343;
constexpr int kSideMargin = 20;

// A wrapped label asks the page for the height its text takes at the card's width: the
// scrolling settings page sizes its cards by their minimum, not by height-for-width.
void fitHeight(QLabel *label)
{
    // An empty label takes no height. Otherwise the height comes from the text wrapped at 343 - 2
    // * 20 = 303 pixels, the card's inner width.
    label->setMinimumHeight(label->text().isEmpty() ? 0 : label->heightForWidth(kCardWidth - 2 * kSideMargin));
}

// What the pool thread hands back: plain values only.
struct TestOutcome {
    // Only these copied values cross back from the pool thread, so no widget or card member is
    // touched there.
    bool connected = false;
    QString text;
};

} // namespace

// The line edit and buttons are made without a parent and handed to the card in the body; result
// and state stay null until the body creates them.
SharedDatabaseCard::SharedDatabaseCard(QWidget *parent)
    : QWidget(parent), address(new QLineEdit), test(new QPushButton(QStringLiteral("Test"))),
      save(new QPushButton(QStringLiteral("Save"))), result(nullptr), state(nullptr), details(new QVBoxLayout)
{
    setObjectName(QStringLiteral("settings-panel"));
    setFixedWidth(kCardWidth);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The header bar as the other settings cards have it, with the style's own layout margins.
    QWidget *header = makeSectionContainer(QMargins(style()->pixelMetric(QStyle::PM_LayoutLeftMargin),
                                                    style()->pixelMetric(QStyle::PM_LayoutTopMargin),
                                                    style()->pixelMetric(QStyle::PM_LayoutRightMargin),
                                                    style()->pixelMetric(QStyle::PM_LayoutBottomMargin)));
    header->layout()->addWidget(makeSectionLabel(QStringLiteral("Shared database")));
    outer->addWidget(header);

    auto *content = new QVBoxLayout;
    content->setContentsMargins(kSideMargin, 16, kSideMargin, 16);
    content->setSpacing(8);
    outer->addLayout(content);

    auto *intro = plainLabel(QStringLiteral("The link history collectors record, shared with this desktop. "
                                            "Empty: kept on this computer only."),
                             QStringLiteral("form-key"), this);
    content->addWidget(intro);
    address->setParent(this);
    address->setPlaceholderText(QStringLiteral("postgresql://user@host/quillmast"));
    address->setAccessibleName(QStringLiteral("Shared database address"));
    address->setToolTip(QStringLiteral("A libpq address, postgresql://USER@HOST:PORT/DATABASE?sslmode=verify-full. "
                                       "The password comes from ~/.pgpass (or the file PGPASSFILE names), never "
                                       "from here."));
    address->setClearButtonEnabled(true);
    content->addWidget(address);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    test->setParent(this);
    save->setParent(this);
    test->setAccessibleName(QStringLiteral("Test the shared database"));
    save->setAccessibleName(QStringLiteral("Save the shared database address"));
    buttons->addWidget(test);
    buttons->addWidget(save);
    content->addLayout(buttons);

    result = plainLabel(QString(), QStringLiteral("form-value"), this);
    result->setObjectName(QStringLiteral("shared-database-result"));
    result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    result->setAccessibleName(QStringLiteral("Shared database test result"));
    result->hide();
    content->addWidget(result);

    state = plainLabel(QString(), QStringLiteral("form-key"), this);
    state->setAccessibleName(QStringLiteral("Shared database state"));
    content->addWidget(state);

    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(8);
    content->addLayout(details);

    connect(test, &QPushButton::clicked, this, &SharedDatabaseCard::runTest);
    connect(save, &QPushButton::clicked, this, &SharedDatabaseCard::saveAddress);
    connect(address, &QLineEdit::textChanged, this, &SharedDatabaseCard::updateButtons);
    connect(address, &QLineEdit::returnPressed, this, &SharedDatabaseCard::runTest);
    // Leaves saved and the field empty, so both buttons start disabled: Test because the field is
    // empty, Save because the field equals saved.
    setSharedDatabase(QString());
    // After the style sheet's font, which the height depends on.
    QMetaObject::invokeMethod(this, [intro] { fitHeight(intro); }, Qt::QueuedConnection);
}

SharedDatabaseCard::~SharedDatabaseCard() = default;

void SharedDatabaseCard::setSharedDatabase(const QString &url)
{
    // Stored trimmed, so it compares with the trimmed field text that updateButtons and
    // saveAddress use; the explicit updateButtons also covers a text that did not change and so
    // emitted no textChanged.
    saved = url.trimmed();
    address->setText(saved);
    updateButtons();
}

void SharedDatabaseCard::setStatus(const QString &text)
{
    state->setText(text);
    state->setVisible(!text.isEmpty());
    // Recomputed on every change because the height the label needs follows its text.
    fitHeight(state);
}

QString SharedDatabaseCard::status() const
{
    return state->text();
}

QString SharedDatabaseCard::testResult() const
{
    return result->isVisible() || !result->text().isEmpty() ? result->text() : QString();
}

void SharedDatabaseCard::addDetail(QWidget *widget)
{
    // The card takes ownership; widgets appear below the status line in the order added.
    widget->setParent(this);
    details->addWidget(widget);
}

void SharedDatabaseCard::updateButtons()
{
    const QString text = address->text().trimmed();
    // Test needs a non-empty address and no test in progress. Save is enabled whenever the trimmed
    // field differs from saved, including a cleared field, which then saves an empty address.
    test->setEnabled(!testing && !text.isEmpty());
    save->setEnabled(text != saved);
}

void SharedDatabaseCard::showResult(bool good, const QString &text)
{
    result->setProperty("invalid", !good);
    result->setText(text);
    result->show();
    // The style sheet selects on "invalid".
    result->style()->unpolish(result);
    result->style()->polish(result);
    fitHeight(result);
}

void SharedDatabaseCard::runTest()
{
    const QString url = address->text().trimmed();
    // Return in the field reaches here without the button, so the guard also stops a second probe
    // while one is pending.
    if (testing || url.isEmpty())
        return;
    testing = true;
    updateButtons();
    showResult(true, QStringLiteral("Testing…"));
    // Parented to the card and released with deleteLater from its own finished handler.
    auto *watcher = new QFutureWatcher<TestOutcome>(this);
    // Answered on the GUI thread (the watcher's), after the pool thread connected and read.
    connect(watcher, &QFutureWatcher<TestOutcome>::finished, this, [this, watcher] {
        const TestOutcome outcome = watcher->result();
        watcher->deleteLater();
        testing = false;
        updateButtons();
        showResult(outcome.connected, outcome.text);
        qCInfo(lcUi).noquote() << "Shared database test:" << outcome.text;
        emit testFinished(outcome.connected, outcome.text);
    });
    // Runs on a pool thread: it may wait for a server that does not answer.
    watcher->setFuture(QtConcurrent::run([url] {
        const auto facts = probeSharedDatabase(url);
        return facts ? TestOutcome{true, sharedDatabaseFactsText(*facts)} : TestOutcome{false, facts.error()};
    }));
}

void SharedDatabaseCard::saveAddress()
{
    const QString url = address->text().trimmed();
    // An unchanged address does nothing and emits no signal.
    if (url == saved)
        return;
    // An empty address skips the check and is saved as "no shared database".
    if (!url.isEmpty()) {
        // Refuses a password in the address, so none is ever written to the settings.
        const auto parsed = parseHistoryDatabase(url);
        // Two refusals, both leaving saved and the signal untouched. A parse failure shows the
        // parser's own message. An address that parses but is not Postgres gets a fixed sentence.
        if (!parsed || parsed->kind != HistoryDatabase::Kind::Postgres) {
            showResult(false, QStringLiteral("Not saved: %1")
                                  .arg(parsed ? QStringLiteral("the shared database is a postgresql:// address")
                                              : parsed.error()));
            return;
        }
    }
    // saved holds the trimmed text; the field keeps whatever spacing the user typed.
    saved = url;
    updateButtons();
    emit sharedDatabaseChanged(saved);
}

} // namespace VelkorGUI
