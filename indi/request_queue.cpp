#include "indi/request_queue.h"

#include <algorithm>

namespace indi_kelvane {

bool RequestQueue::Add(const Job& job) {
    if (!job.request.IsValid())
        return false;
    m_waiting.push_back(job);
    return true;
}

std::optional<Job> RequestQueue::StartNext(qint64 unreadBytes) {
    if (m_current || m_waiting.empty())
        return std::nullopt;
    const Job job = m_waiting.front();
    m_waiting.pop_front();
    const qint64 answersFrom = m_reader.Received() + unreadBytes;
    m_current.emplace(Current{job, panel::PendingAnswers(job.request, answersFrom)});
    return job;
}

Taken RequestQueue::Take(QByteArrayView bytes) {
    Taken taken;
    for (const panel::Response& response : m_reader.Take(bytes)) {
        taken.responses.append(response.text);
        // Answers that come after the job completed belong to none: the next job is not sent yet.
        if (!m_current || !m_current->answers.Take(response))
            continue;
        taken.answered = true;
        if (!m_current->answers.IsComplete())
            continue;
        taken.completed = Ended{m_current->job, m_current->answers.Report()};
        m_current.reset();
    }
    return taken;
}

std::optional<Ended> RequestQueue::GiveUp() {
    std::optional<Ended> ended;
    if (m_current)
        ended = Ended{m_current->job, m_current->answers.Report()};
    m_current.reset();
    return ended;
}

qsizetype RequestQueue::Pending(Purpose purpose) const {
    const auto forPurpose = [purpose](const Job& job) { return job.purpose == purpose; };
    return std::count_if(m_waiting.begin(), m_waiting.end(), forPurpose) +
           (m_current && forPurpose(m_current->job) ? 1 : 0);
}

QList<Job> RequestQueue::Clear() {
    QList<Job> dropped;
    if (const std::optional<Ended> current = GiveUp())
        dropped.append(current->job);
    dropped.append(QList<Job>(m_waiting.begin(), m_waiting.end()));
    m_waiting.clear();
    m_reader = panel::ResponseReader(TailLimit);
    return dropped;
}

} // namespace indi_kelvane
