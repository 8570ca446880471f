#include "panel/frames.h"

#include "platform/text.h"

namespace panel {
namespace {

QString Frame(QChar letter, const QString& parameter) {
    return u'>' + QString(letter) + parameter + u'<';
}

// The parameter of a command that takes none: three capital letters O, not zeros.
QString NoParameter() {
    return QStringLiteral("OOO");
}

} // namespace

QString LightOnFrame() {
    return Frame(u'L', NoParameter());
}

QString LightOffFrame() {
    return Frame(u'D', NoParameter());
}

QString BrightnessFrame(qint64 value) {
    return Frame(u'B', platform::FormatNumber(value, u"000"));
}

QString FrequencyFrame(qint64 row) {
    return Frame(u'F', QStringLiteral("OO") + platform::FormatNumber(row + 1, u"#"));
}

QStringList FrequencyRows() {
    return {QStringLiteral("62.5kHz"), QStringLiteral("7.81 kHz"), QStringLiteral("1.95 kHz"),
            QStringLiteral("977 Hz"),  QStringLiteral("488 Kz"),   QStringLiteral("244 Hz"),
            QStringLiteral("61.0 Hz")};
}

QStringList OpeningQueries() {
    return {Frame(u'S', NoParameter()), Frame(u'J', NoParameter()), Frame(u'V', NoParameter()),
            Frame(u'Q', NoParameter())};
}

} // namespace panel
