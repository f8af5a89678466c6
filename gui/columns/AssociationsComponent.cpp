/*
 * Shows a radio's associated stations as a scrolling column of ClickCards below an empty note and
 * an age label. The constructor builds from an optional timestamped list and arms the AgeTicker
 * only when that list has a valid receive time. updateAssociations stamps the current time,
 * re-arms the ticker and rebuilds by clearing and then refilling the list layout. Each card shows
 * the library name when the resolver finds one, the host derived from the MAC and the SNR, and a
 * click on it emits associationClicked with that host.
 */
#include "AssociationsComponent.h"

#include "ClickCard.h"
#include "StationHelpers.h"

#include <LogCategories.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace VelkorGUI {

namespace {

QLabel *plainLabel(const QString &text)
{
    auto *label = new QLabel(text);
    // Station data comes off the air; never let it be read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

AssociationsComponent::AssociationsComponent(
    const std::optional<TimestampedValue<std::vector<Velkor::Association>>> &associations, NameResolver resolver,
    QWidget *parent)
    : QWidget(parent), nameResolver(std::move(resolver))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 0, 20, 10);
    layout->setSpacing(8);

    auto *header = new QWidget;
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(6);
    emptyLabel = new QLabel(QStringLiteral("No associations"));
    emptyLabel->setAlignment(Qt::AlignCenter);
    emptyLabel->hide();
    timeSinceLabel = new QLabel;
    timeSinceLabel->setObjectName(QStringLiteral("time-since"));
    timeSinceLabel->setAlignment(Qt::AlignCenter);
    headerLayout->addWidget(emptyLabel);
    headerLayout->addWidget(timeSinceLabel);
    layout->addWidget(header);

    // The scroll area resizes the list to its own width, and horizontal scrolling is off so that
    // long lines do not widen it.
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus); // the cards inside are the stops
    auto *list = new QWidget;
    listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(6);
    scroll->setWidget(list);
    layout->addWidget(scroll);

    // Created before the initial data so that arm can be called below; while armed, it refreshes
    // the age label each second while this widget is visible.
    ageTicker = new AgeTicker(this, [this] { updateSinceReceivedLabel(); });

    // A list without a valid receive time leaves the age label empty and the ticker unarmed.
    if (associations && associations->receivedAt.isValid()) {
        receivedAt = associations->receivedAt;
        updateSinceReceivedLabel();
        ageTicker->arm();
    }
    // With no list yet, an empty one is built, which only adds the trailing stretch.
    buildList(associations ? associations->value : std::vector<Velkor::Association>{});
    // "No associations" is what a read found; before the first read nothing is known.
    emptyLabel->setVisible(associations && associations->value.empty());
}

void AssociationsComponent::updateAssociations(const std::vector<Velkor::Association> &associations)
{
    // Each update is stamped with the local time it arrives, not with a time from the radio.
    receivedAt = QDateTime::currentDateTime();
    updateSinceReceivedLabel();
    ageTicker->arm();
    // Clearing first also removes the old trailing stretch, so each rebuild ends with exactly one.
    clearList();
    buildList(associations);
}

void AssociationsComponent::buildList(const std::vector<Velkor::Association> &associations)
{
    emptyLabel->setVisible(associations.empty());
    for (const Velkor::Association &station : associations)
        listLayout->addWidget(createCard(station));
    // The stretch keeps a short list packed at the top of the scroll area.
    listLayout->addStretch();
}

void AssociationsComponent::clearList()
{
    while (QLayoutItem *item = listLayout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Hidden now, deleted by the event loop: a card may be the sender of the click
            // that led to this rebuild.
            widget->hide();
            widget->deleteLater();
        }
        // A spacer such as the stretch has no widget and is freed here with its layout item.
        delete item;
    }
}

QWidget *AssociationsComponent::createCard(const Velkor::Association &association)
{
    auto *card = new ClickCard;
    auto *layout = new QHBoxLayout(card);
    layout->setContentsMargins(8, 6, 8, 6);
    auto *info = new QVBoxLayout;
    info->setContentsMargins(0, 0, 0, 0);
    auto *strength = new QVBoxLayout;
    strength->setContentsMargins(0, 0, 0, 0);
    strength->setAlignment(Qt::AlignCenter);

    const QString mac = QString::fromStdString(association.mac);
    // The host comes from the MAC through convertMacToHost, and the resolver looks up a library
    // name by that host.
    const QString host = convertMacToHost(mac);
    const std::optional<QString> name = nameResolver ? nameResolver(host) : std::nullopt;
    // A missing resolver is logged once per card, and the card then shows no name line.
    if (!nameResolver) {
        qCCritical(lcUi) << "Name resolver function has not been injected";
    } else if (name) {
        QLabel *nameLabel = plainLabel(*name);
        nameLabel->setObjectName(QStringLiteral("name"));
        info->addWidget(nameLabel);
    }
    info->addWidget(plainLabel(QStringLiteral("Host: ") + host));
    info->addWidget(plainLabel(QStringLiteral("MAC: ") + mac));

    // Signal minus noise: a signal of -58 and a noise of -95 give 37, which picks the strength
    // icon and is shown as "SNR: 37".
    const int snr = association.signal - association.noise;
    QWidget *icon = getConnectionStrengthSvg(snr);
    icon->setFixedSize(36, 36);
    strength->addWidget(icon, 0, Qt::AlignHCenter);
    QLabel *snrLabel = plainLabel(QStringLiteral("SNR: %1").arg(snr));
    snrLabel->setAlignment(Qt::AlignCenter);
    strength->addWidget(snrLabel);

    layout->addLayout(info, 1);
    layout->addLayout(strength);
    // Screen readers get "name, host" when a name resolves, and the host alone otherwise.
    card->setAccessibleName(name ? *name + QStringLiteral(", ") + host : host);
    card->setAccessibleDescription(tr("MAC %1, SNR %2 dB").arg(mac).arg(snr));
    // The host is captured by value, so each card reports its own station.
    connect(card, &ClickCard::clicked, this, [this, host] { emit associationClicked(host); });
    return card;
}

void AssociationsComponent::updateSinceReceivedLabel()
{
    // Before any receive time, the label keeps its empty text.
    if (receivedAt)
        timeSinceLabel->setText(getTimeToAsString(*receivedAt));
}

int AssociationsComponent::cardCount() const
{
    int cards = 0;
    // Only ClickCard widgets count; the stretch item has no widget, and qobject_cast on null gives
    // null.
    for (int i = 0; i < listLayout->count(); ++i)
        cards += qobject_cast<ClickCard *>(listLayout->itemAt(i)->widget()) != nullptr ? 1 : 0;
    return cards;
}

bool AssociationsComponent::showsEmptyNote() const
{
    // Uses isHidden rather than isVisible, so the result follows the note's own state even when
    // this component is not on screen.
    return !emptyLabel->isHidden();
}

} // namespace VelkorGUI
