// What an Alpaca member answers: a value, nothing (a method that worked), or one of the ASCOM
// error numbers with its message. The HTTP side wraps it in the JSON envelope.
#pragma once

#include <QJsonValue>
#include <QString>

namespace alpaca {

// The ASCOM error numbers this device gives.
enum class Error : int {
    None = 0,
    NotImplemented = 0x400,
    InvalidValue = 0x401,
    ValueNotSet = 0x402,
    NotConnected = 0x407,
    InvalidOperation = 0x40B,
    ActionNotImplemented = 0x40C,
    // The first of the numbers left to drivers: the panel or its port failed.
    DriverError = 0x500,
};

struct Answer {
    // Undefined for a method that returns nothing, and for an error.
    QJsonValue value = QJsonValue::Undefined;
    Error error = Error::None;
    QString message;

    static Answer Done() { return {}; }
    static Answer Of(const QJsonValue& value) { return {value, Error::None, QString()}; }
    static Answer Refused(Error error, const QString& message) {
        return {QJsonValue::Undefined, error, message};
    }
};

} // namespace alpaca
