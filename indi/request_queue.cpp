#include "indi/request_queue.h"

namespace indi_kelvane {

std::optional<Job> RequestQueue::StartNext() {
    if (m_current || m_waiting.empty())
        return std::nullopt;
    const Job job = m_waiting.front();
    m_waiting.pop_front();
    m_current.emplace(Current{job, panel::PendingAnswers(job.request)});
    return job;
}

std::optional<Completed> RequestQueue::Take(QByteArrayView bytes, QStringList& responses) {
    std::optional<Completed> completed;
    for (const QString& response : m_reader.Take(bytes)) {
        responses.append(response);
        // Answers that come after the job completed belong to none: the next job is not sent yet.
        if (!m_current || !m_current->answers.Take(response) || !m_current->answers.IsComplete())
            continue;
        completed = Completed{m_current->job, m_current->answers.Report()};
        m_current.reset();
    }
    return completed;
}

std::optional<Job> RequestQueue::GiveUp() {
    std::optional<Job> job;
    if (m_current)
        job = m_current->job;
    m_current.reset();
    return job;
}

QList<Job> RequestQueue::Clear() {
    QList<Job> dropped;
    if (const std::optional<Job> current = GiveUp())
        dropped.append(*current);
    dropped.append(QList<Job>(m_waiting.begin(), m_waiting.end()));
    m_waiting.clear();
    m_reader = panel::ResponseReader(TailLimit);
    return dropped;
}

} // namespace indi_kelvane
