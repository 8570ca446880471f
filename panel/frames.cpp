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

QString BrightnessFrame(qint64 level) {
    return Frame(u'B', platform::FormatNumber(level, u"000"));
}

QString FrequencyFrame(qint64 code) {
    return Frame(u'F', QStringLiteral("OO") + platform::FormatNumber(code, u"#"));
}

QStringList OpeningQueries() {
    return {Frame(u'S', NoParameter()), Frame(u'J', NoParameter()), Frame(u'V', NoParameter()),
            Frame(u'Q', NoParameter())};
}

} // namespace panel
