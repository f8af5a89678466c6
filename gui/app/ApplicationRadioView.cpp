// One radio's views beside its column: the link history and the antenna alignment take
// the window's free width when there is room for them at a readable size; in a narrow
// window they stay in the column.
#include "Application.h"

#include <AlignmentSession.h>
#include <AlignmentView.h>
#include <Library.h>
#include <Manager.h>
#include <Service.h>
#include <SingleConfig.h>

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace VelkorGUI {

namespace {

// Narrower than this, the chart's axes, range buttons and latest value no longer fit well.
constexpr int kSideAreaMinWidth = 440;

} // namespace

void Application::buildRadioSideArea()
{
    radioSideArea = new QWidget(radiosPage);
    radioSideArea->setObjectName(QStringLiteral("radio-side-area"));
    radioSideArea->setMinimumWidth(kSideAreaMinWidth);
    radioSideArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    radioSideLayout = new QVBoxLayout(radioSideArea);
    radioSideLayout->setContentsMargins(0, 0, 0, 0);
    radioSideLayout->setSpacing(12);
    radioSideArea->hide();
    columnsLayout->addWidget(radioSideArea, 1, Qt::AlignTop);
}

int Application::sideRoom() const
{
    // The library and the column keep their fixed widths; what is left of the page's width is free.
    const QMargins margins = columnsLayout->contentsMargins();
    int used = margins.left() + margins.right() + library->maximumWidth();
    if (columns.size() > 1)
        used += columnsLayout->spacing() + columns.back()->maximumWidth();
    return radiosScroll->viewport()->width() - used - columnsLayout->spacing();
}

void Application::placeRadioViews()
{
    if (!radioSideArea)
        return;
    auto *single = columns.size() > 1 ? qobject_cast<SingleConfig *>(columns.back()) : nullptr;
    const bool beside = single && sideRoom() >= kSideAreaMinWidth;
    if (beside) {
        // As tall as the page shows, so the chart grows with the window and never scrolls away.
        const QMargins margins = columnsLayout->contentsMargins();
        radioSideArea->setFixedHeight(std::max(360, radiosScroll->viewport()->height() - margins.top() - margins.bottom()));
    }
    if (single)
        single->setSideLayout(beside ? radioSideLayout : nullptr);
    radioSideArea->setVisible(beside);
}

void Application::startAlignment(SingleConfig *column)
{
    if (auto *running = qobject_cast<AlignmentView *>(column->alignmentViewWidget())) {
        if (!running->session()->running())
            running->stopButton()->click(); // starts it again
        return;
    }
    auto *session = new AlignmentSession(service, column->host());
    if (const auto started = session->start(); !started) {
        delete session;
        showToast(started.error(), ToastType::Warning);
        return;
    }
    const RadioInfoResult radio = service->radioManager()->getRadioInfo(column->host());
    const QString name = radio ? (*radio)->name.value_or(column->host()) : column->host();
    auto *view = new AlignmentView(session, name);
    connect(view, &AlignmentView::closeRequested, column, [column] { column->setAlignmentView(nullptr); });
    column->setAlignmentView(view);
}

} // namespace VelkorGUI
