/*
 * Moves jobs from a waiting line into a single slot for the one on the wire, and offers that job's
 * pending answers the responses that the reader cuts from the port's bytes. The slot empties when
 * the answers are complete, or on GiveUp() or Clear(). Until then StartNext() hands out nothing,
 * so the caller has to ask again after each of these.
 */
#include "indi/request_queue.h"

namespace indi_kelvane {

std::optional<Job> RequestQueue::StartNext() {
    if (m_current || m_waiting.empty())
        return std::nullopt;
    const Job job = m_waiting.front();
    m_waiting.pop_front();
    m_current.emplace(Current{job, panel::PendingAnswers(job.request, m_reader.Received())});
    return job;
}

std::optional<Ended> RequestQueue::Take(QByteArrayView bytes, QStringList& responses) {
    std::optional<Ended> completed;
    for (const panel::Response& response : m_reader.Take(bytes)) {
        responses.append(response.text);
        // Answers that come after the job completed belong to none: the next job is not sent yet.
        if (!m_current || !m_current->answers.Take(response) || !m_current->answers.IsComplete())
            continue;
        completed = Ended{m_current->job, m_current->answers.Report()};
        m_current.reset();
    }
    return completed;
}

std::optional<Ended> RequestQueue::GiveUp() {
    std::optional<Ended> ended;
    if (m_current)
        ended = Ended{m_current->job, m_current->answers.Report()};
    m_current.reset();
    return ended;
}

QList<Job> RequestQueue::Clear() {
    QList<Job> dropped;
    // GiveUp() also empties the slot, so a cleared queue can start a new job at once.
    if (const std::optional<Ended> current = GiveUp())
        dropped.append(current->job);
    dropped.append(QList<Job>(m_waiting.begin(), m_waiting.end()));
    m_waiting.clear();
    m_reader = panel::ResponseReader(TailLimit);
    return dropped;
}

} // namespace indi_kelvane
