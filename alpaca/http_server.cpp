#include "alpaca/http_server.h"

#include "alpaca/http_call.h"
#include "alpaca/router.h"

#include <QMetaObject>
#include <atomic>
#include <chrono>
#include <future>
#include <httplib.h>
#include <thread>

namespace alpaca {
namespace {

using namespace std::chrono_literals;

// How long an HTTP thread waits for its reply: longer than connecting can take (a minute of
// settling and the opening queries).
constexpr auto ReplyLimit = 90s;
// How often a waiting HTTP thread looks whether the server is stopping.
constexpr auto StopPoll = 100ms;

std::string Refusal(int status) {
    switch (status) {
    case 400:
        return "malformed HTTP request\n";
    case 413:
        return "request body too large: 64 KiB at most\n";
    case 414:
        return "request path too long\n";
    default:
        return "request refused\n";
    }
}

Fields FieldsOf(const std::string& text) {
    httplib::Params params;
    httplib::detail::parse_query_text(text, params);
    Fields fields;
    for (const auto& [name, value] : params)
        fields.append({QString::fromStdString(name), QString::fromStdString(value)});
    return fields;
}

HttpCall CallOf(const httplib::Request& request) {
    HttpCall call;
    call.method = QByteArray::fromStdString(request.method);
    call.path = QString::fromStdString(request.path);
    // The query as it came, apart from the body, whose form fields the library mixes in.
    const std::size_t question = request.target.find('?');
    if (question != std::string::npos)
        call.query = FieldsOf(request.target.substr(question + 1));
    if (request.method == "PUT")
        call.form = FieldsOf(request.body);
    return call;
}

void Fill(httplib::Response& response, const HttpReply& reply) {
    response.status = reply.status;
    response.set_content(reply.body.constData(), std::size_t(reply.body.size()),
                         reply.contentType.constData());
}

} // namespace

struct HttpServer::Private {
    Router& router;
    httplib::Server server;
    std::thread thread;
    std::atomic<bool> stopping{false};

    explicit Private(Router& owner) : router(owner) {}

    void Serve(const httplib::Request& request, httplib::Response& response);
};

void HttpServer::Private::Serve(const httplib::Request& request, httplib::Response& response) {
    auto promise = std::make_shared<std::promise<HttpReply>>();
    std::future<HttpReply> future = promise->get_future();
    const HttpCall call = CallOf(request);
    QMetaObject::invokeMethod(
        &router,
        [router = &router, call, promise] {
            router->Handle(call, [promise](const HttpReply& reply) { promise->set_value(reply); });
        },
        Qt::QueuedConnection);
    const auto deadline = std::chrono::steady_clock::now() + ReplyLimit;
    while (future.wait_for(StopPoll) != std::future_status::ready) {
        if (stopping || std::chrono::steady_clock::now() > deadline) {
            Fill(response, {503, QByteArrayLiteral("text/plain; charset=utf-8"),
                            QByteArrayLiteral("the server is stopping or busy\n")});
            return;
        }
    }
    try {
        Fill(response, future.get());
    } catch (const std::future_error&) {
        // The call was dropped unanswered: the server is shutting down.
        Fill(response, {503, QByteArrayLiteral("text/plain; charset=utf-8"),
                        QByteArrayLiteral("the server is stopping\n")});
    }
}

HttpServer::HttpServer(Router& router) : d(std::make_unique<Private>(router)) {
    httplib::Server& server = d->server;
    server.new_task_queue = [] { return new httplib::ThreadPool(Threads); };
    server.set_payload_max_length(MaxBodyBytes);
    server.set_read_timeout(TimeoutSeconds);
    server.set_write_timeout(TimeoutSeconds);
    server.set_keep_alive_timeout(TimeoutSeconds);
    const auto serve = [this](const httplib::Request& request, httplib::Response& response) {
        d->Serve(request, response);
    };
    // What the library refuses by itself (a malformed request, a body or path too large) says
    // why in words, as the router's refusals do.
    server.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request&, httplib::Response& response) {
            if (!response.body.empty())
                return httplib::Server::HandlerResponse::Unhandled;
            response.set_content(Refusal(response.status), "text/plain; charset=utf-8");
            return httplib::Server::HandlerResponse::Handled;
        }));
    // Every path and method goes to the router, which knows which are Alpaca's.
    server.Get(".*", serve);
    server.Put(".*", serve);
    server.Post(".*", serve);
    server.Delete(".*", serve);
    server.Patch(".*", serve);
    server.Options(".*", serve);
}

HttpServer::~HttpServer() {
    Stop();
}

bool HttpServer::Listen(const QHostAddress& address, quint16 port, QString* failure) {
    if (!d->server.bind_to_port(address.toString().toStdString(), port)) {
        if (failure)
            *failure = QStringLiteral("cannot listen on %1 port %2 (in use, or not an address "
                                      "of this machine)")
                           .arg(address.toString())
                           .arg(port);
        return false;
    }
    d->thread = std::thread([this] { d->server.listen_after_bind(); });
    return true;
}

void HttpServer::Stop() {
    d->stopping = true;
    // A stop before the serving thread has begun would be missed, and the join would hang.
    for (int waited = 0; d->thread.joinable() && !d->server.is_running() && waited < 50; ++waited)
        std::this_thread::sleep_for(20ms);
    d->server.stop();
    if (d->thread.joinable())
        d->thread.join();
}

} // namespace alpaca
