/*
 * Counts each answer and returns the bytes to send for it: none when silent, otherwise the answer,
 * without its "~" if cut, after the stray byte if one is set.
 */
#include "simulator/answer_faults.h"

namespace sim {

QByteArray AnswerFaults::Shape(const QByteArray& answer) {
    ++m_answers;
    if (m_faults.silent)
        return {};
    QByteArray shaped = answer;
    if (IsCut(answer) && shaped.endsWith('~'))
        shaped.chop(1);
    if (m_faults.strayByte)
        shaped.prepend(*m_faults.strayByte);
    return shaped;
}

bool AnswerFaults::IsCut(const QByteArray& answer) const {
    const bool codeCut = answer.size() > 1 && m_faults.cutCodes.contains(answer[1]);
    return codeCut || m_faults.cutAnswers.contains(m_answers);
}

} // namespace sim
