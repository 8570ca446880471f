#include "server/line_server.h"

#include "panel/requests.h"

#include <QPointer>
#include <QTcpSocket>
#include <memory>

namespace server {
namespace {

constexpr qsizetype FrameSize = 6;

// What the next bytes of a connection hold.
struct Next {
    enum class Kind {
        Incomplete, // too few bytes yet
        Request,    // the frames of one of the panel's requests
        Refused,    // a frame the panel does not take: nothing is written
        NotFrames,  // no frame at all: the connection is closed
    };
    Kind kind = Kind::Incomplete;
    qsizetype size = 0;
    std::optional<panel::Request> request;
};

bool LooksLikeFrame(QByteArrayView bytes) {
    if (bytes.size() < FrameSize || bytes[0] != '>' || bytes[FrameSize - 1] != '<')
        return false;
    for (qsizetype at = 1; at < FrameSize - 1; ++at)
        if (bytes[at] < '0' || bytes[at] > 'Z')
            return false;
    return true;
}

Next ReadNext(QByteArrayView bytes) {
    if (bytes.isEmpty())
        return {};
    if (bytes[0] != '>')
        return {Next::Kind::NotFrames, 0, std::nullopt};
    if (bytes.size() < FrameSize)
        return {};
    if (!LooksLikeFrame(bytes))
        return {Next::Kind::NotFrames, 0, std::nullopt};
    // The status query comes as its four frames together.
    const QString status = panel::Request::Status().Frames().join(QString());
    const QByteArrayView first = bytes.first(FrameSize);
    if (status.startsWith(QString::fromLatin1(first))) {
        const QString sofar = QString::fromLatin1(bytes.first(qMin(bytes.size(), status.size())));
        if (sofar == status)
            return {Next::Kind::Request, status.size(), panel::Request::Status()};
        if (status.startsWith(sofar))
            return {};
    }
    if (const std::optional<panel::Request> request =
            panel::RequestWithFrames(QString::fromLatin1(first)))
        return {Next::Kind::Request, FrameSize, request};
    return {Next::Kind::Refused, FrameSize, std::nullopt};
}

// One connection: it holds the panel from its first frame until it closes.
class LineClient : public QObject {
public:
    LineClient(QTcpSocket* socket, Device& device)
        : QObject(socket), m_socket(socket), m_device(device),
          m_name(QStringLiteral("a line client at %1:%2")
                     .arg(socket->peerAddress().toString())
                     .arg(socket->peerPort())) {
        // Each answer is small and awaited: it goes at once, not held back for the next.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::readyRead, this, [this] { TakeBytes(); });
        connect(socket, &QTcpSocket::disconnected, this, [this] { Gone(); });
    }

private:
    // The bytes that came are read whole before any of their frames is queued: bytes that are
    // no frames anywhere among them close the connection with nothing of them written.
    void TakeBytes() {
        if (m_closing)
            return;
        m_buffer += m_socket->readAll();
        QList<panel::Request> found;
        qsizetype taken = 0;
        for (;;) {
            const Next next = ReadNext(QByteArrayView(m_buffer).sliced(taken));
            if (next.kind == Next::Kind::Incomplete)
                break;
            if (next.kind == Next::Kind::NotFrames)
                return Close();
            if (next.kind == Next::Kind::Request)
                found.append(*next.request);
            taken += next.size;
        }
        m_buffer.remove(0, taken);
        for (const panel::Request& request : found)
            if (!m_closing)
                Queue(request);
    }

    void Queue(const panel::Request& request) {
        if (m_waiting.size() >= LineServer::MaxWaiting)
            return Close();
        m_waiting.append(request);
        if (!m_holding) {
            m_holding = true;
            m_device.Connect(
                m_name, [self = QPointer<LineClient>(this)](const std::optional<QString>& failure) {
                    if (self)
                        self->Connected(failure);
                });
            return;
        }
        if (m_connected)
            SendWaiting();
    }

    void Connected(const std::optional<QString>& failure) {
        // The panel could not be connected: nothing of this connection goes out.
        if (failure)
            return Close();
        m_connected = true;
        SendWaiting();
    }

    void SendWaiting() {
        for (const panel::Request& request : std::exchange(m_waiting, {})) {
            m_device.Command(request, false, m_name,
                             [self = QPointer<LineClient>(this)](const CommandResult& result) {
                                 if (self)
                                     self->Answered(result);
                             });
        }
    }

    // Each answer goes to the connection whose frames it answered, as the panel sent it.
    void Answered(const CommandResult& result) {
        if (m_closing)
            return;
        QByteArray answers;
        for (const QString& answer : result.answers)
            answers += answer.toLatin1() + '~';
        m_socket->write(answers);
        // Written now rather than when the loop next comes round: the client waits for it.
        m_socket->flush();
    }

    void Close() {
        m_closing = true;
        m_waiting.clear();
        m_buffer.clear();
        m_socket->abort();
        Gone();
    }

    void Gone() {
        m_closing = true;
        if (std::exchange(m_holding, false))
            m_device.Disconnect(m_name);
        m_socket->deleteLater();
    }

    QTcpSocket* m_socket;
    Device& m_device;
    QString m_name;
    QByteArray m_buffer;
    QList<panel::Request> m_waiting;
    bool m_holding = false;
    bool m_connected = false;
    bool m_closing = false;
};

} // namespace

LineServer::LineServer(Device& device, QObject* parent) : QObject(parent), m_device(device) {
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection())
            new LineClient(socket, m_device);
    });
}

bool LineServer::Listen(const QHostAddress& address, quint16 port, QString* failure) {
    if (m_server.listen(address, port))
        return true;
    *failure = QStringLiteral("couldn't listen for the panel's line on TCP port %1: %2")
                   .arg(port)
                   .arg(m_server.errorString());
    return false;
}

} // namespace server
