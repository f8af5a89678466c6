// Radio rows and the lists that take them: geometry of a row, the connection
// image by status and signal level, mouse handling, painting, and drops.
#include "StationPayloads.h"

#include <DraggableList.h>
#include <DraggableListItem.h>
#include <RequestIndicators.h>
#include <UpdatePayload.h>

#include <QApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

using namespace VelkorGUI;

namespace {

// The host serves as the fallback name when a row has none, and it is the payload of the clicked
// signal.
const QString host = QStringLiteral("10.0.0.7");

std::unique_ptr<DraggableListItem> makeRow(DeviceState state, const QString &name = QStringLiteral("Ridge"),
                                           const QMap<RequestType, RequestData> &running = {})
{
    auto row = std::make_unique<DraggableListItem>(name, host, state, running, QString(), nullptr);
    // 343 × 60 is the size every expected rectangle and pixel position in this file assumes.
    row->resize(343, 60);
    row->show(); // a hidden widget gets its resize event only when shown
    return row;
}

QVariantResult stations(const QList<int> &snrs)
{
    return stationsWithSnr(snrs);
}

} // namespace

class DraggableListTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void rowGeometry();
    void connectionImage_data();
    void connectionImage();
    void mousePress_data();
    void mousePress();
    void dragNeedsTheHandleAndTheDistance();
    void rowCreatedWhileRequestsRunSpinsAtOnce();
    void paintingByState();
    void drop_data();
    void drop();
    void scrollAreaAsksForItsRows();
};

void DraggableListTest::initTestCase()
{
    // Turns off trace logging from the GUI category so the test output stays readable.
    QLoggingCategory::setFilterRules(QStringLiteral("velkor.gui.ui.trace=false"));
}

void DraggableListTest::rowGeometry()
{
    auto row = makeRow(DeviceState::ACTIVE);
    // For a 343 × 60 row the 36-pixel icons sit at y = (60 − 36) / 2 = 12 and the 20-pixel circle
    // at y = 20. The circle ends 20 pixels from the right edge, at 323.
    QCOMPARE(row->getDragHandleRect(), QRect(10, 12, 40, 36));
    QCOMPARE(row->getDeviceIconRect(), QRect(50, 12, 36, 36));
    QCOMPARE(row->getSpinner()->pos(), QPoint(233, 12));
    QCOMPARE(row->getConnectionImageRect(), QRect(263, 12, 36, 36));
    QCOMPARE(row->getSelectionCircleRect(), QRect(303, 20, 20, 20));
    QCOMPARE(row->getTextRect(), QRect(95, 0, 133, 60));

    // Taller rows keep everything vertically centred, the spinner included.
    row->resize(300, 81);
    // The right-hand items follow the width: 300 is 43 narrower than 343, so the spinner moves
    // from 233 to 190 and the circle from 303 to 260. The circle's y of 30 is (81 − 20) / 2
    // rounded down.
    QCOMPARE(row->getSpinner()->pos(), QPoint(190, 22));
    QCOMPARE(row->getSelectionCircleRect(), QRect(260, 30, 20, 20));
}

void DraggableListTest::connectionImage_data()
{
    QTest::addColumn<int>("connection"); // Status, or -1 for a failed CONNECTION result
    QTest::addColumn<QList<int>>("snrs");
    QTest::addColumn<QString>("image");
    // The no-signal image and the grey image are the two cases that show no bars.
    const QString none = "SignalBarNo_GR", grey = "SignalBar_GR";
    // Whenever the connection failed or is still pending, the no-signal image wins, whatever the
    // station SNR.
    QTest::newRow("failed result") << -1 << QList<int>{30} << none;
    QTest::newRow("reported failure") << 2 << QList<int>{30} << none;
    QTest::newRow("still connecting") << 0 << QList<int>{30} << none;
    QTest::newRow("no stations") << 1 << QList<int>{} << grey;
    // The boundaries tested run -10 → grey, -9 to 9 → 1 bar, 10 → 2, 20 → 3, and 30 or above → 4.
    QTest::newRow("snr -10") << 1 << QList<int>{-10} << grey;
    QTest::newRow("snr -9") << 1 << QList<int>{-9} << "SignalBar_1";
    QTest::newRow("snr 9") << 1 << QList<int>{9} << "SignalBar_1";
    QTest::newRow("snr 10") << 1 << QList<int>{10} << "SignalBar_2";
    QTest::newRow("snr 20") << 1 << QList<int>{20} << "SignalBar_3";
    QTest::newRow("snr 30") << 1 << QList<int>{30} << "SignalBar_4";
    QTest::newRow("snr 60") << 1 << QList<int>{60} << "SignalBar_4";
    // Stations at 35, 12 and 28 give 2 bars, because the weakest, 12, falls in the 10 band.
    QTest::newRow("weakest station decides") << 1 << QList<int>{35, 12, 28} << "SignalBar_2";
}

void DraggableListTest::connectionImage()
{
    QFETCH(int, connection);
    QFETCH(QList<int>, snrs);
    QFETCH(QString, image);
    auto row = makeRow(DeviceState::ACTIVE);
    // A level from an earlier list must not survive an empty one.
    row->updateReceived(RequestType::ASSOCIATION_GET, stations({25}));
    // The second station list replaces the first; with an empty list no level from the earlier 25
    // may remain.
    row->updateReceived(RequestType::ASSOCIATION_GET, stations(snrs));
    // A negative column value stands for an error result instead of a status payload.
    if (connection < 0)
        row->updateReceived(RequestType::CONNECTION, backendError(Velkor::ErrorKind::Invalid, "down"));
    else
        row->updateReceived(RequestType::CONNECTION,
                            makeUpdatePayload<RequestType::CONNECTION>(static_cast<Status>(connection)));
    // The image path is derived from the row's status and resolves to an SVG in the resource icons
    // folder.
    QCOMPARE(row->getConnectionImagePath(row->getConnectionStatus()),
             QStringLiteral(":/resources/icons/%1.svg").arg(image));
}

void DraggableListTest::mousePress_data()
{
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<bool>("startSelected");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<int>("toggles");
    QTest::addColumn<int>("cursor");
    // A press on the handle leaves the selection alone and shows the closed hand. A press on the
    // circle toggles the selection and emits selectionToggled. A press on the name emits clicked
    // with the host and selects, but never deselects.
    QTest::newRow("handle keeps selection") << QPoint(20, 30) << true << true << 0 << 0 << int(Qt::ClosedHandCursor);
    QTest::newRow("circle selects") << QPoint(313, 30) << false << true << 0 << 1 << int(Qt::PointingHandCursor);
    QTest::newRow("circle deselects") << QPoint(313, 30) << true << false << 0 << 1 << int(Qt::PointingHandCursor);
    QTest::newRow("name selects") << QPoint(150, 30) << false << true << 1 << 0 << int(Qt::PointingHandCursor);
    QTest::newRow("name keeps selection") << QPoint(150, 30) << true << true << 1 << 0 << int(Qt::PointingHandCursor);
}

void DraggableListTest::mousePress()
{
    QFETCH(QPoint, position);
    QFETCH(bool, startSelected);
    QFETCH(bool, selected);
    QFETCH(int, clicks);
    QFETCH(int, toggles);
    QFETCH(int, cursor);
    auto row = makeRow(DeviceState::ACTIVE);
    row->setSelected(startSelected);
    QSignalSpy clicked(row.get(), &DraggableListItem::clicked);
    QSignalSpy toggled(row.get(), &DraggableListItem::selectionToggled);

    QMouseEvent press(QEvent::MouseButtonPress, position, row->mapToGlobal(position), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(row.get(), &press);
    QCOMPARE(row->isSelected(), selected);
    QCOMPARE(clicked.size(), clicks);
    if (clicks)
        QCOMPARE(clicked[0][0].toString(), host);
    QCOMPARE(toggled.size(), toggles);
    QCOMPARE(int(row->cursor().shape()), cursor);

    // The right button does nothing anywhere.
    QMouseEvent right(QEvent::MouseButtonPress, position, row->mapToGlobal(position), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QApplication::sendEvent(row.get(), &right);
    QCOMPARE(row->isSelected(), selected);
    QCOMPARE(clicked.size() + toggled.size(), clicks + toggles);
}

void DraggableListTest::dragNeedsTheHandleAndTheDistance()
{
    auto row = makeRow(DeviceState::ACTIVE);
    // Moves are sent with no triggering button but with the left button held. Presses and releases
    // carry the left button itself.
    const auto send = [&](QEvent::Type type, QPoint pos, Qt::MouseButtons buttons) {
        QMouseEvent event(type, pos, row->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(row.get(), &event);
    };
    const int distance = QApplication::startDragDistance();
    // A handle press once, then a press on the name: moving from the name must not start a drag.
    send(QEvent::MouseButtonPress, QPoint(20, 30), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPoint(20, 30), Qt::NoButton);
    send(QEvent::MouseButtonPress, QPoint(150, 30), Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(150 + 10 * distance, 30), Qt::LeftButton);
    QVERIFY(!row->isDragging());
    send(QEvent::MouseButtonRelease, QPoint(150, 30), Qt::NoButton);

    // On the handle, just short of the distance: still no drag.
    send(QEvent::MouseButtonPress, QPoint(20, 30), Qt::LeftButton);
    // One pixel short of the start-drag distance is not yet enough to begin a drag.
    send(QEvent::MouseMove, QPoint(20 + distance - 1, 30), Qt::LeftButton);
    QVERIFY(!row->isDragging());
    send(QEvent::MouseButtonRelease, QPoint(20, 30), Qt::NoButton);
    // Once the button is released, the cursor returns from the closed hand to the pointing hand.
    QCOMPARE(row->cursor().shape(), Qt::PointingHandCursor);
}

void DraggableListTest::rowCreatedWhileRequestsRunSpinsAtOnce()
{
    const RequestData running{QDateTime::currentDateTime(), Status::IN_PROGRESS, {}};
    // The row is given a request that is already running, so its spinner must be visible and
    // turning from construction onward.
    auto row = makeRow(DeviceState::ACTIVE, "Ridge", {{RequestType::MCS_GET, running}});
    QVERIFY(!row->getSpinner()->isHidden());
    QVERIFY(row->getSpinner()->isTurning());

    // The library's start notices reach the spinner through the row.
    emit row->addRequest(RequestType::POWER_GET, running);
    row->updateReceived(RequestType::MCS_GET, makeUpdatePayload<RequestType::MCS_GET>(7));
    // MCS_GET has resolved, but POWER_GET is still running, so the spinner keeps turning.
    QVERIFY(row->getSpinner()->isTurning());
    row->updateReceived(RequestType::POWER_GET, backendError(Velkor::ErrorKind::Invalid, "no"));
    // The error result for POWER_GET makes the spinner show failure.
    QCOMPARE(row->getSpinner()->shownStatus(), Status::FAILURE);
}

void DraggableListTest::paintingByState()
{
    const QString longName = QStringLiteral("A very long radio name that cannot possibly fit in the row");
    auto active = makeRow(DeviceState::ACTIVE, longName);
    auto passive = makeRow(DeviceState::PASSIVE, longName);
    active->setSelected(true);
    passive->setSelected(true);
    const QImage a = active->grab().toImage();
    const QImage p = passive->grab().toImage();
    // (313, 30) is the centre of the circle rectangle (303, 20, 20, 20).
    const QPoint circleCentre(313, 30);
    QCOMPARE(a.pixelColor(circleCentre), QColor("#EDEEEF"));
    QCOMPARE(p.pixelColor(circleCentre), QColor("#414141")); // no circle on a PASSIVE row
    QCOMPARE(a.pixelColor(2, 2), QColor("#2C2D30"));
    QCOMPARE(p.pixelColor(2, 2), QColor("#414141"));
    // Row y = 59 is the separator line and y = 58 is already the background.
    QCOMPARE(a.pixelColor(100, 59), QColor("#5a5a5a"));
    QCOMPARE(a.pixelColor(100, 58), QColor("#2C2D30")); // the bottom line is one pixel
    // The long name ends in an ellipsis before the spinner's place: nothing is drawn right of the text area.
    for (int x = 229; x < 262; ++x)
        for (int y = 0; y < 58; ++y)
            QCOMPARE(a.pixelColor(x, y), QColor("#2C2D30"));
    // Scans the middle row of the text area for any pixel that differs from the background,
    // proving the ellipsized name was drawn at all.
    bool textDrawn = false;
    for (int x = 95; x < 228 && !textDrawn; ++x)
        textDrawn = a.pixelColor(x, 30) != QColor("#2C2D30");
    QVERIFY(textDrawn);

    // Without a name the host is shown.
    auto unnamed = makeRow(DeviceState::ACTIVE, QString());
    // The unnamed row differs from a row named "x", showing that the host text is painted in place
    // of the name.
    QVERIFY(unnamed->grab().toImage() != makeRow(DeviceState::ACTIVE, QStringLiteral("x"))->grab().toImage());
}

void DraggableListTest::drop_data()
{
    QTest::addColumn<int>("listType");
    QTest::addColumn<bool>("asText");
    // The list type is cast from an int: 0 for the active list and 1 for the passive one.
    QTest::newRow("active") << 0 << true;
    QTest::newRow("passive") << 1 << true;
    QTest::newRow("active, not text") << 0 << false;
    QTest::newRow("passive, not text") << 1 << false;
}

void DraggableListTest::drop()
{
    QFETCH(int, listType);
    QFETCH(bool, asText);
    const auto type = static_cast<DraggableListType>(listType);
    DraggableList list(type, nullptr);
    list.resize(343, 200);
    QSignalSpy dropped(&list, &DraggableList::itemDropped);
    QMimeData mime;
    if (asText)
        mime.setText(QStringLiteral("10.0.0.9"));
    else
        mime.setData(QStringLiteral("application/x-other"), "10.0.0.9");

    QDragEnterEvent enter(QPoint(10, 10), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    QApplication::sendEvent(&list, &enter);
    // The enter event is reset to not accepted first, so acceptance can only come from the list.
    // The list accepts only data that carries text.
    QCOMPARE(enter.isAccepted(), asText);

    QDropEvent drop(QPointF(10, 150), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    drop.setAccepted(false);
    QApplication::sendEvent(&list, &drop);
    QCOMPARE(drop.isAccepted(), asText);
    QCOMPARE(dropped.size(), asText ? 1 : 0);
    if (asText) {
        // The signal carries the dropped text and the type of the list that received it, and the
        // drop is completed as a move.
        QCOMPARE(dropped[0][0].toString(), QStringLiteral("10.0.0.9"));
        QCOMPARE(dropped[0][1].value<DraggableListType>(), type);
        QCOMPARE(drop.dropAction(), Qt::MoveAction);
    }
}

void DraggableListTest::scrollAreaAsksForItsRows()
{
    AutoResizingScrollArea area;
    area.setWidgetResizable(true);
    // After setWidget the scroll area owns the content, and the content owns the rows through its
    // layout.
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(0);
    for (int i = 0; i < 3; ++i)
        layout->addWidget(
            new DraggableListItem(QString::number(i), QString::number(i), DeviceState::ACTIVE, {}, QString(), nullptr));
    area.setWidget(content);
    const int frame = 2 * area.frameWidth();
    // The hint is the rows' 60 pixels each, plus the layout's bottom margin of 8, plus the frame
    // on both sides. For three rows that is 188 plus the frame.
    QCOMPARE(area.sizeHint().height(), 3 * 60 + 8 + frame);
    layout->addWidget(new DraggableListItem("3", "3", DeviceState::ACTIVE, {}, QString(), nullptr));
    // Adding a fourth row changes the hint at once, to 248 plus the frame, with no explicit update
    // call.
    QCOMPARE(area.sizeHint().height(), 4 * 60 + 8 + frame);

    AutoResizingScrollArea empty;
    // Without a content widget, the area falls back to the plain QScrollArea hint.
    QCOMPARE(empty.sizeHint(), empty.QScrollArea::sizeHint());
}

QTEST_MAIN(DraggableListTest)
#include "tst_draggablelist.moc"
