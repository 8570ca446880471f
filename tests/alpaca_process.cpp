/*
 * Runs the server as a child process and makes blocking HTTP calls to it. The two ports are chosen
 * once, at construction, so a server that is stopped and started again is found at the same URL.
 * Start() learns from standard error that the server is ready; that output gathers in m_errors
 * until the next Start(). Each HTTP call runs an event loop of its own, so other objects of the
 * calling thread, such as a simulated panel, are still served meanwhile.
 */
#include "alpaca_process.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpServer>
#include <QUdpSocket>
#include <csignal>

namespace testing {
namespace {

constexpr int StartTimeoutMs = 10000;
constexpr int StopTimeoutMs = 10000;
constexpr int CallTimeoutMs = 10000;

// Port 0 lets the system choose; the probe closes on return, which leaves the number for the child
// to bind.
quint16 FreeTcpPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// UDP has port numbers of its own, so a free TCP port says nothing about this one.
quint16 FreeUdpPort() {
    QUdpSocket probe;
    probe.bind(QHostAddress::AnyIPv4, 0);
    return probe.localPort();
}

// Any method but PUT goes out as a GET, without the form.
QJsonObject Call(const QString& method, const QUrl& url, const QByteArray& form) {
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(url);
    // Running out of time aborts the reply, which also emits finished(); without it a mute server
    // would keep the loop below running.
    request.setTransferTimeout(CallTimeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    QNetworkReply* reply = method == u"PUT" ? manager.put(request, form) : manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Deletion waits for a later pass of an event loop, so the reply can still be read on the next
    // line.
    reply->deleteLater();
    // The HTTP status is not looked at: an error with a JSON body returns that body, and a body
    // that is no JSON object gives an empty one.
    return QJsonDocument::fromJson(reply->readAll()).object();
}

} // namespace

AlpacaProcess::AlpacaProcess(const QString& panelPort, const QStringList& options)
    : m_panelPort(panelPort), m_options(options), m_httpPort(FreeTcpPort()),
      m_discoveryPort(FreeUdpPort()) {
    // It speaks on standard error alone.
    m_process.setReadChannel(QProcess::StandardError);
}

AlpacaProcess::~AlpacaProcess() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Stop() is also false for a server that ended with an error; kill() then has nothing to do.
    if (!Stop()) {
        m_process.kill();
        m_process.waitForFinished(StopTimeoutMs);
    }
}

bool AlpacaProcess::Start() {
    // A "serving " left from an earlier run would make this one look ready at once.
    m_errors.clear();
    m_process.start(QStringLiteral(KELVANE_ALPACA),
                    QStringList{QStringLiteral("--port"), m_panelPort, QStringLiteral("--settle"),
                                QStringLiteral("0"), QStringLiteral("--http-port"),
                                QString::number(m_httpPort), QStringLiteral("--discovery-port"),
                                QString::number(m_discoveryPort),
                                // No line port: parallel servers would share its default.
                                QStringLiteral("--line-port"), QStringLiteral("0")} +
                        m_options);
    if (!m_process.waitForStarted(StartTimeoutMs))
        return false;
    // It says so once it serves.
    const QDeadlineTimer deadline(StartTimeoutMs);
    // Searches all the output so far, since the word may come split over two reads. A server that
    // exits early ends the wait before the deadline.
    while (!m_errors.contains("serving ") && !deadline.hasExpired() &&
           m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(int(deadline.remainingTime()));
        m_errors += m_process.readAllStandardError();
    }
    return m_errors.contains("serving ");
}

bool AlpacaProcess::Stop() {
    if (m_process.state() == QProcess::NotRunning)
        return false;
    ::kill(pid_t(m_process.processId()), SIGTERM);
    m_process.waitForFinished(StopTimeoutMs);
    m_errors += m_process.readAllStandardError();
    // A process that dies of the signal itself counts as a crash, so true means that the server
    // handled SIGTERM and returned 0.
    return m_process.state() == QProcess::NotRunning &&
           m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

QString AlpacaProcess::url() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_httpPort);
}

QString AlpacaProcess::errors() {
    m_errors += m_process.readAllStandardError();
    // Decoded from the whole buffer each time, so that a UTF-8 character split between two reads
    // comes out whole.
    return QString::fromUtf8(m_errors);
}

QJsonObject AlpacaPut(const QString& server, const QString& member, const QByteArray& form) {
    return Call(QStringLiteral("PUT"),
                QUrl(server + QStringLiteral("/api/v1/covercalibrator/0/") + member), form);
}

QJsonObject FreePort(const QString& server) {
    return Call(QStringLiteral("PUT"), QUrl(server + QStringLiteral("/kelvane/v1/free-port")), {});
}

QJsonObject ServerState(const QString& server) {
    return Call(QStringLiteral("GET"), QUrl(server + QStringLiteral("/kelvane/v1/state")), {});
}

} // namespace testing
