#include "panel/response_reader.h"

#include "panel/response_framer.h"

#include <algorithm>

namespace panel {

namespace {

constexpr QChar AnswerStart = u'*';

} // namespace

Response ReadResponse(const QString& text, qint64 at) {
    const qsizetype star = text.indexOf(AnswerStart);
    Response response;
    response.text = text;
    response.begins = at + (star < 0 ? 0 : star);
    response.leadingNoise = star < 0 ? 0 : star;
    if (star < 0)
        return response;
    const QStringView answer = QStringView(text).sliced(star);
    if (answer.size() >= 2)
        response.code = answer[1];
    response.report = ReportOf(answer);
    return response;
}

std::optional<Response> AnswerFrom(const Response& response, qint64 from) {
    const qsizetype skipped = std::max<qint64>(0, from - response.At());
    if (skipped >= response.text.size())
        return std::nullopt;
    const qsizetype star = response.text.indexOf(AnswerStart, skipped);
    if (star < 0)
        return std::nullopt;
    if (star == 0)
        return response;
    return ReadResponse(response.text.sliced(star), response.At() + star);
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
