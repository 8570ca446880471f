#include "panel/response_reader.h"

#include "panel/response_framer.h"

namespace panel {

bool Response::IsLedByLineEnds() const {
    return WithoutLeadingLineEnds(text).size() < text.size();
}

Response ReadResponse(const QString& text, qint64 at) {
    const QStringView answer = WithoutLeadingLineEnds(text);
    Response response;
    response.text = text;
    response.begins = at + (text.size() - answer.size());
    if (answer.size() >= 2 && answer[0] == u'*')
        response.code = answer[1];
    response.report = ReportOf(answer);
    return response;
}

QList<Response> ResponseReader::Take(QByteArrayView bytes) {
    const qint64 chunkBegins = m_received;
    m_received += bytes.size();
    QList<qsizetype> begins;
    const QStringList texts = CutResponses(m_tail, QString::fromLatin1(bytes), &begins);
    // A device that streams without "~" would otherwise grow the tail without end; a real
    // response is short, so the newest characters are the ones worth keeping. The tail is
    // always the last bytes received, so where its text began stays known.
    if (m_tailLimit > 0 && m_tail.size() > m_tailLimit)
        m_tail.remove(0, m_tail.size() - m_tailLimit);
    QList<Response> responses;
    responses.reserve(texts.size());
    for (qsizetype i = 0; i < texts.size(); ++i)
        responses.append(ReadResponse(texts[i], chunkBegins + begins[i]));
    return responses;
}

} // namespace panel
