/*
 * Exercises the toast overlay from outside. Each test builds a ToastManager, adds cards through
 * showToast (which returns the new Toast), and then checks toasts(), waiting(), the overlay's
 * size, the geometryChanged signal and the cards' own widgets. A card leaves through onDismiss,
 * its close or action button, or its display time running out. Removal from toasts() is checked at
 * once, but the Toast object is deleted only later, so tests hold it in a QPointer and poll with
 * QTRY until it is null. Repeats of the same text and type, the cap on visible cards and clicks
 * between cards are covered too.
 */
#include "Toast.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace VelkorGUI;

namespace {

// Display time so long that no card expires on its own while a test runs; tests that want expiry
// pass 30 instead and poll for it.
constexpr int kLong = 100000;

// Returns the first QPushButton anywhere below parent whose text equals text exactly, searching
// children recursively. It returns nullptr when none matches, which the callers turn into a failed
// QVERIFY.
QPushButton *buttonWithText(QWidget *parent, const QString &text)
{
    for (auto *button : parent->findChildren<QPushButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

} // namespace

class ToastTest : public QObject {
    Q_OBJECT

private slots:
    void emptyOverlayTakesNoHeight();
    void toastsStackNewestLowest();
    void toastLeavesWhenItsTimeIsUp();
    void closeRemovesAtOnce();
    void actionRunsOnceAndDismisses();
    void actionButtonNeedsLabelAndAction();
    void longMessageWraps();
    void repeatedToastRestartsInsteadOfStacking();
    void repeatedToastIsNewAfterDismissal();
    void similarToastsStillStack_data();
    void similarToastsStillStack();
    void markupIsShownAsWritten();
    void atMostThreeShowTheRestWait();
    void updatedToastGrowsInPlace();
    void clicksBesideCardsReachTheWidgetBeneath();
};

void ToastTest::emptyOverlayTakesNoHeight()
{
    ToastManager manager;
    // An empty overlay is expected to be 300 wide and 0 high, so it covers nothing. With one card
    // it widens to 400 and is exactly that card's height, and dismissing the card brings back 300
    // by 0.
    QCOMPARE(manager.size(), QSize(300, 0));

    manager.showToast(QStringLiteral("one"), ToastType::Info, kLong);
    Toast *toast = manager.toasts().value(0);
    QVERIFY(toast);
    QCOMPARE(manager.width(), 400);
    QCOMPARE(manager.height(), toast->height());
    QVERIFY(toast->height() > 0);

    toast->onDismiss();
    QCOMPARE(manager.size(), QSize(300, 0));
}

void ToastTest::toastsStackNewestLowest()
{
    ToastManager manager;
    // The spy is made before either card is added, so both additions are counted, one
    // geometryChanged each.
    QSignalSpy geometry(&manager, &ToastManager::geometryChanged);
    manager.showToast(QStringLiteral("first"), ToastType::Info, kLong);
    manager.showToast(QStringLiteral("second"), ToastType::Warning, kLong);
    QCOMPARE(geometry.count(), 2);

    const QList<Toast *> shown = manager.toasts();
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[0]->message(), QStringLiteral("first"));
    // QRect::bottom() is top + height - 1, so bottom() + 1 is the first row below the upper card
    // and 8 more is the gap. An upper card at top 0 and 50 high ends at 49, which puts the lower
    // one at 58 and makes the overlay 50 + 8 + the lower card's height.
    QCOMPARE(shown[1]->geometry().top(), shown[0]->geometry().bottom() + 1 + 8);
    QCOMPARE(manager.height(), shown[0]->height() + 8 + shown[1]->height());

    // The lower one leaves: the overlay shrinks to the upper one, which the owner moves down.
    shown[1]->onDismiss();
    // Dismissing emits a third geometryChanged and leaves only the upper card, with the overlay
    // shrunk to it.
    QCOMPARE(geometry.count(), 3);
    QCOMPARE(manager.toasts(), QList<Toast *>{shown[0]});
    QCOMPARE(manager.height(), shown[0]->height());
}

void ToastTest::toastLeavesWhenItsTimeIsUp()
{
    ToastManager manager;
    manager.showToast(QStringLiteral("brief"), ToastType::Success, 30);
    QPointer<Toast> toast = manager.toasts().value(0);
    // Created after the card shows, so the single signal expected is the one for the expiry.
    QSignalSpy geometry(&manager, &ToastManager::geometryChanged);
    QTRY_VERIFY(manager.toasts().isEmpty());
    QCOMPARE(geometry.count(), 1);
    // Leaving toasts() and being deleted are separate steps; the object goes only when deferred
    // deletion runs, hence the second poll.
    QTRY_VERIFY(toast.isNull());
}

void ToastTest::closeRemovesAtOnce()
{
    ToastManager manager;
    manager.showToast(QStringLiteral("closable"), ToastType::Error, kLong);
    QPointer<Toast> toast = manager.toasts().value(0);
    // Spies on the card itself, while the QPointer is still valid.
    QSignalSpy dismissed(toast.data(), &Toast::dismissed);

    // The close button is found by its one-character glyph and must carry a readable accessible
    // name.
    QPushButton *close = buttonWithText(toast, QStringLiteral("\u00D7"));
    QVERIFY(close);
    QCOMPARE(close->accessibleName(), QStringLiteral("Close"));
    close->click();
    // Both the signal and the removal happen inside click(); only the deletion waits for the event
    // loop.
    QCOMPARE(dismissed.count(), 1);
    QVERIFY(manager.toasts().isEmpty());
    QTRY_VERIFY(toast.isNull());
}

void ToastTest::actionRunsOnceAndDismisses()
{
    ToastManager manager;
    int runs = 0;
    manager.showToast(QStringLiteral("An update is available."), ToastType::Info, kLong, QStringLiteral("Install now"),
                      [&runs] { ++runs; });
    QPointer<Toast> toast = manager.toasts().value(0);
    QPushButton *action = buttonWithText(toast, QStringLiteral("Install now"));
    QVERIFY(action);

    action->click();
    action->click(); // a second click before the deferred delete must not run it again
    // One run despite two clicks, and the action also dismissed the card.
    QCOMPARE(runs, 1);
    QVERIFY(manager.toasts().isEmpty());
    QTRY_VERIFY(toast.isNull());
}

void ToastTest::actionButtonNeedsLabelAndAction()
{
    ToastManager manager;
    // An empty callable with a label, then an empty label with a callable; neither card is
    // expected to get an action button.
    manager.showToast(QStringLiteral("label only"), ToastType::Info, kLong, QStringLiteral("Do it"), {});
    manager.showToast(QStringLiteral("action only"), ToastType::Info, kLong, QString(), [] {});
    for (Toast *toast : manager.toasts()) {
        // Only the close button remains.
        QCOMPARE(toast->findChildren<QPushButton *>().size(), 1);
    }
}

void ToastTest::longMessageWraps()
{
    // As in the window: the overlay is a child of a shown page, in the window's font, whose
    // wider glyphs made size hints fall short of the wrapped height.
    const QFont previousFont = QApplication::font();
    // Restores the application font however the test ends, including an early return from a failed
    // QVERIFY.
    const auto restoreFont = qScopeGuard([&] { QApplication::setFont(previousFont); });
    QApplication::setFont(QFont(QStringLiteral("Inter")));
    QWidget page;
    page.resize(1000, 800);
    page.show();
    // Owned by page through its parent, so it is deleted with page; the reference only saves
    // writing pointers.
    ToastManager &manager = *new ToastManager(&page);
    manager.showToast(QStringLiteral("short"), ToastType::Info, kLong);
    manager.showToast(QStringLiteral("a long message ").repeated(12), ToastType::Info, kLong);
    manager.showToast(QStringLiteral("127.0.71.5\nCould not reach the device. Check the connection."), ToastType::Error,
                      kLong);
    const QList<Toast *> shown = manager.toasts();
    // The long card keeps the overlay's fixed width of 400 instead of widening, so its text has to
    // wrap.
    QCOMPARE(shown[1]->width(), 400);
    QCOMPARE(shown.size(), 3);
    QVERIFY2(shown[1]->height() > shown[0]->height() * 2, "the long message should wrap onto several lines");
    // Every wrapped line fits: the label is as high as its text needs at its width.
    for (Toast *toast : shown) {
        QLabel *label = nullptr;
        for (QLabel *candidate : toast->findChildren<QLabel *>()) {
            // The message label is the one whose text equals the card's message; if several
            // matched, the last one found would be used.
            if (candidate->text() == toast->message())
                label = candidate;
        }
        QVERIFY(label);
        // A label shorter than heightForWidth at its own width would clip its last lines; the
        // failure message names the card by its text.
        QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(label->text()));
    }
}

void ToastTest::repeatedToastRestartsInsteadOfStacking()
{
    ToastManager manager;
    const QString text = QStringLiteral("127.0.0.9\nCould not reach the device. Check the connection.");
    manager.showToast(text, ToastType::Error, kLong);
    QPointer<Toast> first = manager.toasts().value(0);

    // The repeat carries a short time: the one toast now leaving soon shows its timer was restarted.
    manager.showToast(text, ToastType::Error, 30);
    // Still the same single card: the repeat matched on text and type and took the new time
    // instead of stacking.
    QCOMPARE(manager.toasts(), QList<Toast *>{first.data()});
    QTRY_VERIFY(manager.toasts().isEmpty());
}

void ToastTest::repeatedToastIsNewAfterDismissal()
{
    ToastManager manager;
    manager.showToast(QStringLiteral("again"), ToastType::Warning, kLong);
    Toast *first = manager.toasts().value(0);
    // Once the first card is dismissed, the same text and type no longer count as a repeat, so a
    // new Toast is made.
    first->onDismiss();
    manager.showToast(QStringLiteral("again"), ToastType::Warning, kLong);
    QCOMPARE(manager.toasts().size(), 1);
    QVERIFY(manager.toasts().value(0) != first);
}

void ToastTest::similarToastsStillStack_data()
{
    QTest::addColumn<QString>("secondText");
    QTest::addColumn<ToastType>("secondType");
    // Each row changes exactly one of text and type from the first card, which is "same" as an
    // Error, so neither second card is a repeat.
    QTest::newRow("other type") << QStringLiteral("same") << ToastType::Warning;
    QTest::newRow("other text") << QStringLiteral("other") << ToastType::Error;
}

void ToastTest::similarToastsStillStack()
{
    QFETCH(QString, secondText);
    QFETCH(ToastType, secondType);
    ToastManager manager;
    manager.showToast(QStringLiteral("same"), ToastType::Error, kLong);
    manager.showToast(secondText, secondType, kLong);
    QCOMPARE(manager.toasts().size(), 2);
}

void ToastTest::markupIsShownAsWritten()
{
    // A reason phrase as an account service sent it.
    const QString reason = QStringLiteral("<b style='font-size:28px'>Account locked.</b> Call <a href='x'>us</a>");
    ToastManager manager;
    manager.showToast(reason, ToastType::Error, kLong);
    const Toast *toast = manager.toasts().value(0);
    QVERIFY(toast);
    const QLabel *label = nullptr;
    for (const QLabel *candidate : toast->findChildren<QLabel *>())
        if (candidate->text() == reason)
            label = candidate;
    QVERIFY(label);
    // The label must show the markup as literal text; rich text would let the sender's tags
    // restyle the card or add a link.
    QCOMPARE(label->textFormat(), Qt::PlainText);
}

void ToastTest::atMostThreeShowTheRestWait()
{
    ToastManager manager;
    QList<Toast *> all;
    for (int i = 1; i <= 5; ++i)
        all << manager.showToast(QStringLiteral("toast %1").arg(i), ToastType::Warning, i == 4 ? 30 : kLong);
    // The first three are shown in order and the last two wait; the fourth is not even visible.
    QCOMPARE(manager.toasts(), all.mid(0, 3));
    QCOMPARE(manager.waiting(), all.mid(3));
    QVERIFY(all[3]->isHidden());
    // Each card holds one short line, so the height of three cards serves as the reference after
    // the swap.
    const int threeHigh = manager.height();

    // A waiting card's time does not run: it appears, in order, when a place frees up.
    all[1]->onDismiss();
    // The freed place goes to the first waiting card, which is appended at the end, and the
    // overlay keeps its height.
    QCOMPARE(manager.toasts(), (QList<Toast *>{all[0], all[2], all[3]}));
    QVERIFY(!all[3]->isHidden());
    QCOMPARE(manager.height(), threeHigh);
    // The fourth card's short time runs only once it is shown; when it expires, the fifth takes
    // its place and no card is left waiting.
    QTRY_COMPARE(manager.toasts(), (QList<Toast *>{all[0], all[2], all[4]}));
    QVERIFY(manager.waiting().isEmpty());
}

void ToastTest::updatedToastGrowsInPlace()
{
    ToastManager manager;
    Toast *toast = manager.showToast(QStringLiteral("short"), ToastType::Error, kLong);
    const int before = toast->height();
    QSignalSpy geometry(&manager, &ToastManager::geometryChanged);

    const QString longer = QStringLiteral("12 radios could not be reached: North ridge, Quarry, Hilltop, \u2026\n"
                                          "Could not reach the device. Check the connection.");
    // updateToast replaces the message and time of an existing card rather than adding one.
    manager.updateToast(toast, longer, kLong);
    QCOMPARE(manager.toasts(), QList<Toast *>{toast});
    QCOMPARE(toast->message(), longer);
    QVERIFY(toast->height() > before);
    QCOMPARE(manager.height(), toast->height());
    // Growing in place emits one geometryChanged, and the overlay follows the taller card.
    QCOMPARE(geometry.count(), 1);
}

void ToastTest::clicksBesideCardsReachTheWidgetBeneath()
{
    QWidget window;
    window.resize(900, 600);
    auto *beneath = new QPushButton(QStringLiteral("beneath"), &window);
    beneath->setGeometry(window.rect());
    auto *manager = new ToastManager(&window);
    manager->showToast(QStringLiteral("upper"), ToastType::Info, kLong);
    manager->showToast(QStringLiteral("lower"), ToastType::Info, kLong);
    // Puts the overlay 20 pixels inside the window's lower right corner and raises it above the
    // button, which fills the whole window.
    manager->move(window.width() - manager->width() - 20, window.height() - manager->height() - 20);
    manager->raise();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy clicked(beneath, &QPushButton::clicked);

    const QList<Toast *> cards = manager->toasts();
    // Midway between the upper card's last row and the lower card's first row, in the overlay's
    // coordinates. With the upper card ending at 49 and the lower one starting at 58, this is 53,
    // inside the gap of 8.
    const int gapY = (cards[0]->geometry().bottom() + cards[1]->geometry().top()) / 2;
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, manager->mapTo(&window, QPoint(200, gapY)));
    // A click in the gap between cards passes through the overlay to the button beneath.
    QCOMPARE(clicked.count(), 1);

    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, cards[0]->mapTo(&window, QPoint(200, 10)));
    // A click on a card is taken by the card, so the button's count stays at 1.
    QCOMPARE(clicked.count(), 1);
}

QTEST_MAIN(ToastTest)
#include "tst_toasts.moc"
