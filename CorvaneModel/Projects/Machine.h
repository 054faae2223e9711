#pragma once

#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/ProviderID.h"

#include <QMap>
#include <QString>

namespace corvane {

// A computer that the person added. Its id is always derived from its identity text, so the
// identity, the id and the date it was added cannot change; the rest is the person's to edit.
class Machine {
public:
    Machine(QString identity, QString name, QString destination, QString icon, bool autoConnect,
            QMap<ProviderID, QString> executables, Date addedAt);

    const MachineID& id() const { return m_id; }
    const QString& identity() const { return m_identity; }
    Date addedAt() const { return m_addedAt; }

    QString name;
    // The ssh destination by which the machine is reached.
    QString destination;
    // Name of the icon shown for the machine.
    QString icon;
    bool autoConnect = false;
    // The person's own paths of agent programs on that machine.
    QMap<ProviderID, QString> executables;

    bool operator==(const Machine&) const = default;

private:
    MachineID m_id;
    QString m_identity;
    Date m_addedAt;
};

size_t qHash(const Machine& machine, size_t seed = 0) noexcept;

} // namespace corvane
