#pragma once

#include "AgeText.h"

#include <RadioTypes.h>

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace VelkorGUI {

// Given a station's host, the name of the library radio with that host, if any.
using NameResolver = std::function<std::optional<QString>(const QString &host)>;

// The stations a radio is associated with, as clickable cards, and the list's age.
class AssociationsComponent : public QWidget {
    Q_OBJECT

public:
    AssociationsComponent(const std::optional<TimestampedValue<std::vector<Velkor::Association>>> &associations,
                          NameResolver resolver, QWidget *parent = nullptr);

    void updateAssociations(const std::vector<Velkor::Association> &associations);

    int cardCount() const;
    bool showsEmptyNote() const;

signals:
    void associationClicked(const QString &hostClicked);

private:
    void buildList(const std::vector<Velkor::Association> &associations);
    void clearList();
    QWidget *createCard(const Velkor::Association &association);
    void updateSinceReceivedLabel();

    NameResolver nameResolver;
    QVBoxLayout *listLayout = nullptr;
    QLabel *emptyLabel = nullptr;
    QLabel *timeSinceLabel = nullptr;
    std::optional<QDateTime> receivedAt;
    AgeTicker *ageTicker = nullptr;
};

} // namespace VelkorGUI
