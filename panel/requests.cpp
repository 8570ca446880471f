/*
 * Turns a request into the frames to write and the answers to wait for, then ticks those answers
 * off as responses arrive. Request::Frames and AnswersByLetter must list their entries in the same
 * order, because ExpectedAnswers pairs them by index. PendingAnswers starts from that list and
 * shrinks it with each match until it is empty. RequestWithFrames goes the other way, from frame
 * text back to a request.
 */
#include "panel/requests.h"

#include "panel/frames.h"

#include <QHash>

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

namespace {

QList<ExpectedAnswer> AnswersByLetter(const Request& request) {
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
        // The panel answers the status query >SOOO< with "*S", its ID and the light's state
        // (000 off, 001 on); nothing is read from it but that it came.
        return {
            {u'S', std::nullopt}, {u'J', std::nullopt}, {u'V', std::nullopt}, {u'Q', std::nullopt}};
    }
    return {};
}

} // namespace

QList<ExpectedAnswer> ExpectedAnswers(const Request& request) {
    // One answer to each frame, in the order of the frames.
    QList<ExpectedAnswer> answers = AnswersByLetter(request);
    const QStringList frames = request.Frames();
    // Bounded by both lists; an answer without a frame at its index keeps an empty frame text.
    for (qsizetype i = 0; i < answers.size() && i < frames.size(); ++i)
        answers[i].frame = frames[i];
    return answers;
}

std::optional<Request> RequestWithFrames(QStringView frames) {
    // Every request the panel takes, by its frames: a few hundred, built once.
    static const QHash<QString, Request> requests = [] {
        QList<Request> all = {Request::LightOn(), Request::LightOff(), Request::Status()};
        // The range check itself ends the loop: 255 is the last level added.
        for (qint64 level = 0; IsBrightness(level); ++level)
            all.append(Request::SetBrightness(level));
        for (const qint64 code : FrequencyCodes())
            all.append(Request::SetFrequency(code));
        QHash<QString, Request> byFrames;
        // Joined without a separator, so a status request is found only by all its queries in a
        // row, not by one of them.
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
    // An answer that reports no brightness does not match, and the level is read only after that
    // test.
    if (letter == u'B')
        return report.brightness && *report.brightness == double(*value);
    return report.frequencyCode == value;
}

PendingAnswers::PendingAnswers(const Request& request, qint64 answersFrom)
    : m_awaited(ExpectedAnswers(request)), m_answersFrom(answersFrom) {}

bool PendingAnswers::Take(const Response& response) {
    // With answers counted from 43, "*D00\r\n*L01" received at 40 has its first three characters
    // skipped, so the search finds the second "*" and yields "*L01" at 46.
    const std::optional<Response> answer = AnswerFrom(response, m_answersFrom);
    if (!answer)
        return false;
    for (qsizetype i = 0; i < m_awaited.size(); ++i) {
        if (!m_awaited[i].IsAnsweredBy(*answer))
            continue;
        // Removing the entry means a repeat of the same answer finds nothing to match. The answers
        // are kept in order of arrival, which may differ from that of the frames.
        m_awaited.removeAt(i);
        m_answers.append(answer->text);
        m_report.Update(answer->report);
        return true;
    }
    return false;
}

QStringList PendingAnswers::Unanswered() const {
    QStringList frames;
    for (const ExpectedAnswer& awaited : m_awaited)
        frames.append(awaited.frame);
    return frames;
}

} // namespace panel
