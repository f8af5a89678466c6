/*
 * Shows, under a radio's connection panel, why the connection was refused over its key, and
 * re-emits its button's click as trustRequested. The constructor sets the starting state from the
 * radio record, and connectionUpdateReceived then shows or hides the notice as connection results
 * arrive.
 */
#include "PeerKeyNotice.h"

#include <LogCategories.h>
#include <PeerTrust.h>

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace VelkorGUI {

PeerKeyNotice::PeerKeyNotice(const RadioInfo *radio, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 4, 20, 0);
    message = new QLabel;
    message->setObjectName(QStringLiteral("form-value"));
    message->setWordWrap(true);
    // Plain text, so a key or error message is shown exactly as given.
    message->setTextFormat(Qt::PlainText);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    trustButton = new QPushButton(QStringLiteral("Trust new key\u2026"));
    trustButton->setObjectName(QStringLiteral("trust-key-button"));
    layout->addWidget(message);
    layout->addWidget(trustButton);
    connect(trustButton, &QPushButton::clicked, this, &PeerKeyNotice::trustRequested);

    // The notice is shown only when the stored status is FAILURE and the radio offered a key; an
    // empty key hides it even after a failure.
    const bool refused = radio->connectionStatus == Status::FAILURE && !radio->offeredKey.isEmpty();
    if (refused)
        message->setText(QStringLiteral("The radio presents a key that is not trusted: %1").arg(radio->offeredKey));
    setVisible(refused);
}

void PeerKeyNotice::connectionUpdateReceived(const std::expected<QVariant, Velkor::Error> &result)
{
    if (!result) {
        // Only errors that isPeerKeyRefusal recognises show the notice, with the error's own
        // message; any other error hides it.
        const bool refused = isPeerKeyRefusal(result.error());
        if (refused)
            message->setText(QString::fromStdString(result.error().message));
        setVisible(refused);
        return;
    }
    // A connection that succeeded settles it; a bare failure status that follows a refusal does not.
    if (!result->isValid() || (result->canConvert<Status>() && result->value<Status>() == Status::SUCCESS))
        hide();
}

QString PeerKeyNotice::text() const
{
    return message->text();
}

} // namespace VelkorGUI
