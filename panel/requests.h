// What a front end asks of the panel, and the answers that complete it: the table of commands
// with the answer letter each one expects. Nothing here waits or needs an event loop, so a
// front end without a Qt event loop shares it.
#pragma once

#include "panel/report.h"
#include "panel/response_reader.h"

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

namespace panel {

struct Request {
    enum class Kind {
        On,         // >LOOO<, answered by *L
        Off,        // >DOOO<, answered by *D
        Brightness, // >Bnnn<, answered by *B with the same value
        Frequency,  // >FOOd<, answered by *F with the same code
        Status,     // the four opening queries, answered by *S, *J, *V and *Q
    };

    Kind kind = Kind::Status;
    // The brightness level or the frequency code.
    qint64 value = 0;

    static Request LightOn() { return {Kind::On}; }
    static Request LightOff() { return {Kind::Off}; }
    static Request SetBrightness(qint64 level) { return {Kind::Brightness, level}; }
    static Request SetFrequency(qint64 code) { return {Kind::Frequency, code}; }
    static Request Status() { return {Kind::Status}; }

    // Whether the value is one the panel takes (IsBrightness, IsFrequencyCode).
    bool IsValid() const;
    // The frames to write, in order.
    QStringList Frames() const;

    friend bool operator==(const Request&, const Request&) = default;
};

// One answer a request waits for: the letter of its code and, for answers that carry a value,
// the value it must carry; an answer with another value is a stale one.
struct ExpectedAnswer {
    QChar letter;
    std::optional<qint64> value;
    // The frame it answers.
    QString frame = QString();

    // Whether the response (line ends in front of its code allowed) is this answer.
    bool IsAnsweredBy(const Response& response) const;
};

QList<ExpectedAnswer> ExpectedAnswers(const Request& request);

// The request whose frames, written one after the other, are exactly this text; none for any
// other text. Lets a front end take a panel's request as frames without sending anything else.
std::optional<Request> RequestWithFrames(QStringView frames);

// The answers one request still waits for, and what those that came reported. Responses of
// other letters, stale values and noise pass by, and so does every answer that began (its "*")
// before the request's first frame was written: it answers something earlier, however well it
// fits. Noise in front of an answer in the same response does not cost it.
class PendingAnswers {
public:
    // `answersFrom` is the position in the received bytes (ResponseReader::Received) that the
    // next byte had when the first frame was written: what the reader had taken, and what the
    // port held unread, then.
    PendingAnswers(const Request& request, qint64 answersFrom);

    // Takes one response; true when it was one of the awaited answers.
    bool Take(const Response& response);
    bool IsComplete() const { return m_awaited.isEmpty(); }

    const PanelReport& Report() const { return m_report; }
    const QStringList& Answers() const { return m_answers; }
    // The frames whose answers have not come, in the order written.
    QStringList Unanswered() const;

private:
    QList<ExpectedAnswer> m_awaited;
    qint64 m_answersFrom;
    PanelReport m_report;
    QStringList m_answers;
};

} // namespace panel
