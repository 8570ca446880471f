// What the server shows its own clients (the control page, an attached window, kelvane-ctl) of
// the panel: where it stands, and every frame and response with who caused it, kept in a
// bounded history and streamed live to every listener, under /kelvane/v1/.
#pragma once

#include "server/device.h"
#include "server/http_call.h"
#include "server/traffic_history.h"

#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <memory>
#include <vector>

namespace server {

class EventStream;

class Monitor : public QObject {
    Q_OBJECT

public:
    // The most lines one answer to GET /kelvane/v1/traffic holds: ask again from its Next.
    static constexpr qsizetype MaxLinesPerAnswer = 1000;
    // How often a listener gets a comment, so that it and every proxy between see it alive.
    static constexpr int KeepAliveMs = 15000;

    // Keeps the last `historyLines` lines. The device must outlive it.
    Monitor(const Device& device, qsizetype historyLines, QObject* parent = nullptr);

    // A frame written to the panel or a response received, and who caused it.
    void Record(bool sent, const QString& text, const QString& origin);
    // What the state shows may have changed: listeners are told if it did.
    void Refresh();

    // Answers GET /kelvane/v1/state, /kelvane/v1/traffic and /kelvane/v1/events.
    void Handle(const HttpCall& call, const Replier& reply);

    const TrafficHistory& History() const { return m_history; }
    // The state as the clients read it, with `next` as the number of the next traffic line.
    QByteArray StateJson(qint64 next) const;

signals:
    // The last event stream of a client that holds the panel while it listens (the page, a
    // window) has closed: it is gone, and lets go of the panel.
    void LastStreamClosed(const QString& holder);

private:
    QJsonObject State() const;
    HttpReply Traffic(const HttpCall& call) const;
    HttpReply Events(const HttpCall& call);
    // Forgets the listeners gone; whether any is left.
    bool HasListeners();
    // Calls `tell` on each listener still there.
    template <typename Tell> void TellListeners(Tell tell);

    // Whether a stream of this holder is still open.
    bool Listening(const QString& holder);

    struct Listener {
        std::weak_ptr<EventStream> stream;
        // The holder whose connection ends with its streams; empty for any other listener.
        QString holder;
    };

    const Device& m_device;
    TrafficHistory m_history;
    std::vector<Listener> m_listeners;
    // The state as listeners were last told it (without Next), while there are any.
    QJsonObject m_told;
    QTimer m_keepAlive;
};

} // namespace server
