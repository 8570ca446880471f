#include "panel/requests.h"

#include "panel/frames.h"

#include <QHash>
#include <algorithm>

namespace panel {

bool Request::IsValid() const {
    switch (kind) {
    case Kind::Brightness:
        return IsBrightness(value);
    case Kind::Frequency:
        return IsFrequencyCode(value);
    default:
        return true;
    }
}

QStringList Request::Frames() const {
    switch (kind) {
    case Kind::On:
        return {LightOnFrame()};
    case Kind::Off:
        return {LightOffFrame()};
    case Kind::Brightness:
        return {BrightnessFrame(value)};
    case Kind::Frequency:
        return {FrequencyFrame(value)};
    case Kind::Status:
        return OpeningQueries();
    }
    return {};
}

QList<ExpectedAnswer> ExpectedAnswers(const Request& request) {
    using Kind = Request::Kind;
    switch (request.kind) {
    case Kind::On:
        return {{u'L', std::nullopt}};
    case Kind::Off:
        return {{u'D', std::nullopt}};
    case Kind::Brightness:
        return {{u'B', request.value}};
    case Kind::Frequency:
        return {{u'F', request.value}};
    case Kind::Status:
        // What a panel sends for the status query >SOOO< is not part of what it reports; some
        // panels send nothing. It is kept with the others when it comes first, as it does.
        return {{u'S', std::nullopt, false},
                {u'J', std::nullopt},
                {u'V', std::nullopt},
                {u'Q', std::nullopt}};
    }
    return {};
}

std::optional<Request> RequestWithFrames(QStringView frames) {
    // Every request the panel takes, by its frames: a few hundred, built once.
    static const QHash<QString, Request> requests = [] {
        QList<Request> all = {Request::LightOn(), Request::LightOff(), Request::Status()};
        for (qint64 level = 0; IsBrightness(level); ++level)
            all.append(Request::SetBrightness(level));
        for (const qint64 code : FrequencyCodes())
            all.append(Request::SetFrequency(code));
        QHash<QString, Request> byFrames;
        for (const Request& request : all)
            byFrames.insert(request.Frames().join(QString()), request);
        return byFrames;
    }();
    const auto found = requests.constFind(frames.toString());
    if (found == requests.constEnd())
        return std::nullopt;
    return *found;
}

bool ExpectedAnswer::IsAnsweredBy(const Response& response) const {
    if (response.code != letter)
        return false;
    if (!value)
        return true;
    const PanelReport& report = response.report;
    if (letter == u'B')
        return report.brightness && *report.brightness == double(*value);
    return report.frequencyCode == value;
}

PendingAnswers::PendingAnswers(const Request& request, qint64 answersFrom)
    : m_awaited(ExpectedAnswers(request)), m_answersFrom(answersFrom) {}

bool PendingAnswers::IsComplete() const {
    return std::none_of(m_awaited.begin(), m_awaited.end(),
                        [](const ExpectedAnswer& answer) { return answer.awaited; });
}

bool PendingAnswers::Take(const Response& response) {
    if (response.begins < m_answersFrom)
        return false;
    for (qsizetype i = 0; i < m_awaited.size(); ++i) {
        if (!m_awaited[i].IsAnsweredBy(response))
            continue;
        m_awaited.removeAt(i);
        m_answers.append(response.text);
        m_report.Update(response.report);
        return true;
    }
    return false;
}

} // namespace panel
