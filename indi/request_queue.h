// The driver's requests to the panel, one on the wire at a time, and the responses that complete
// them. Nothing here reads, writes or waits: the driver feeds it the port's bytes and its
// time-outs, so the matching runs on libindi's loop without a Qt event loop.
#pragma once

#include "panel/requests.h"
#include "panel/response_reader.h"

#include <QByteArrayView>
#include <QList>
#include <QStringList>
#include <deque>
#include <optional>

namespace indi_kelvane {

// Which of the driver's properties waits for a request.
enum class Purpose { Opening, Light, Intensity, Frequency };

struct Job {
    panel::Request request;
    Purpose purpose = Purpose::Opening;
};

// A job that ended, and what the answers that came for it reported: all of its answers when
// they completed it, those that came in time when it was given up.
struct Ended {
    Job job;
    panel::PanelReport report;
};

// What bytes from the port brought.
struct Taken {
    // Every whole response, answer or not.
    QStringList responses;
    // Whether one of them answered the job on the wire.
    bool answered = false;
    // The job they completed, if any.
    std::optional<Ended> completed;
};

class RequestQueue {
public:
    // The longest unfinished response kept: far more than any answer, so noise cannot pile up.
    static constexpr qsizetype TailLimit = 4096;

    // Queues the job; false, with nothing queued, when its request is not one the panel takes
    // (Request::IsValid): no frame the panel does not take is ever written.
    bool Add(const Job& job);

    // The next job to put on the wire, now waiting for its answers; nothing while one waits.
    // `unreadBytes` is what the port holds that Take has not had yet: a response that began
    // before the job's frames went out answers something earlier, however well it fits.
    std::optional<Job> StartNext(qint64 unreadBytes);

    // Bytes from the port, in any chunking.
    Taken Take(QByteArrayView bytes);

    // The job on the wire, given up (its time ran out); nothing when none was on the wire.
    std::optional<Ended> GiveUp();
    // Every job, the one on the wire first, dropped; the reader starts afresh.
    QList<Job> Clear();

    bool IsWaitingForAnswers() const { return m_current.has_value(); }
    // How many jobs for the purpose are queued or on the wire.
    qsizetype Pending(Purpose purpose) const;

private:
    struct Current {
        Job job;
        panel::PendingAnswers answers;
    };

    std::deque<Job> m_waiting;
    std::optional<Current> m_current;
    panel::ResponseReader m_reader{TailLimit};
};

} // namespace indi_kelvane
