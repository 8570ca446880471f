#include "alpaca/unique_id.h"

#include <QSysInfo>
#include <QUuid>

namespace alpaca {

QString UniqueIdFor(const QString& device) {
    // Fixed for Kelvane: the namespace of its device IDs.
    static const QUuid kelvaneDevices(QStringLiteral("{6f0b6c2e-61a8-4a8e-9c55-3f1d0c7e5a21}"));
    QByteArray machine = QSysInfo::machineUniqueId();
    if (machine.isEmpty())
        machine = QSysInfo::machineHostName().toUtf8();
    return QUuid::createUuidV5(kelvaneDevices, machine + '\n' + device.toUtf8())
        .toString(QUuid::WithoutBraces);
}

} // namespace alpaca
