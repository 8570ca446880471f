#include "alpaca/router.h"

#include "alpaca/holder_name.h"
#include "alpaca/monitor.h"
#include "alpaca/page.h"
#include "panel/values.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <algorithm>
#include <functional>
#include <limits>
#include <memory>

namespace alpaca {
namespace {

constexpr int InterfaceVersion = 2;

bool AllDigits(QStringView text) {
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// An unsigned 32-bit decimal number, nothing else: what Alpaca's IDs are.
std::optional<quint32> Unsigned32(const QString& text) {
    if (!AllDigits(text) || text.size() > 10)
        return std::nullopt;
    const qint64 value = text.toLongLong();
    if (value > std::numeric_limits<quint32>::max())
        return std::nullopt;
    return quint32(value);
}

// A frequency code as the frame holds it: one digit, naming one of the frequencies.
std::optional<qint64> FrequencyCode(const QString& text) {
    if (text.size() != 1 || !AllDigits(text) || !panel::IsFrequencyCode(text.toLongLong()))
        return std::nullopt;
    return text.toLongLong();
}

// 0 when absent or malformed, as the protocol says.
quint32 TransactionId(const std::optional<QString>& text) {
    return text ? Unsigned32(*text).value_or(0) : 0;
}

// A signed 32-bit decimal number, nothing else.
std::optional<qint32> Int32(const QString& text) {
    const QStringView digits =
        text.startsWith(u'-') || text.startsWith(u'+') ? QStringView(text).mid(1) : text;
    if (!AllDigits(digits) || digits.size() > 10)
        return std::nullopt;
    const qint64 value = text.toLongLong();
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(value);
}

std::optional<bool> Bool(const QString& text) {
    if (text.compare(u"true", Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(u"false", Qt::CaseInsensitive) == 0)
        return false;
    return std::nullopt;
}

QString Missing(const QString& field) {
    return u"the field %1 is missing (form field names are case-sensitive)"_qs.arg(field);
}

QJsonObject Named(const QString& name, const QJsonValue& value) {
    return {{u"Name"_qs, name}, {u"Value"_qs, value}};
}

// The JSON text of one value, as Qt writes it. Qt writes whole documents only: the value is
// written as an array of one, without the brackets. A whole number, a boolean and the empty
// string, the most answers, are written at once.
QByteArray JsonText(const QJsonValue& value) {
    if (value.isBool())
        return value.toBool() ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
    if (value.isDouble() && value.toDouble() == double(value.toInteger()))
        return QByteArray::number(value.toInteger());
    if (value.isString() && value.toString().isEmpty())
        return QByteArrayLiteral("\"\"");
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

Answer NotConnected() {
    return Answer::Refused(Error::NotConnected, u"the panel is not connected"_qs);
}

// A value the panel reports, or ValueNotSet until it has.
Answer Reported(const std::optional<QString>& value, const QString& what) {
    return value ? Answer::Of(*value)
                 : Answer::Refused(Error::ValueNotSet,
                                   u"the panel has not reported its %1"_qs.arg(what));
}

} // namespace

// One call to a device member: its fields, and the ways to answer it.
struct Router::DeviceCall {
    QString member;
    CallFields fields;
    quint32 clientTransaction;
    // Who asks: the name its connection belongs to, and the traffic shows.
    QString asker;
    // Answers with the envelope; once.
    std::function<void(const Answer&)> answer;
    // Refuses the request with HTTP 400.
    std::function<void(const QString&)> refuse;
};

// One member of the device API with one verb.
struct Router::Member {
    using Handler = std::function<void(Router& router, const DeviceCall& call)>;
    using Read = std::function<Answer(const Router& router)>;

    QString name;
    QByteArray verb;
    Handler handle;
    // For a GET, the empty value of its type: an error answer carries it as its Value, since
    // clients that read Value before ErrorNumber need one of that type.
    QJsonValue empty = QJsonValue::Undefined;

    static Member Get(const QString& name, const QJsonValue& empty, const Read& read) {
        return {name, "GET",
                [read](Router& router, const DeviceCall& call) { call.answer(read(router)); },
                empty};
    }
    // What describes the panel's light, which is only known while it is connected.
    static Member GetWhileConnected(const QString& name, const QJsonValue& empty,
                                    const Read& read) {
        return {name, "GET",
                [read](Router& router, const DeviceCall& call) {
                    call.answer(router.m_device.PortConnected() ? read(router) : NotConnected());
                },
                empty};
    }
    static Member Put(const QString& name, const Handler& write) { return {name, "PUT", write}; }
};

// One of the actions that the member "action" takes: it is given the action's parameters, and
// runs only while the panel is connected.
struct Router::PanelAction {
    QString name;
    std::function<void(Router& router, const DeviceCall& call, const QString& parameters)> run;
};

const QList<Router::Member>& Router::Members() {
    using M = Member;
    const auto answer = [](const QJsonValue& value) {
        return [value](const Router&) { return Answer::Of(value); };
    };
    const auto noCover = [](Router&, const DeviceCall& call) {
        call.answer(
            Answer::Refused(Error::NotImplemented,
                            u"%1 is not implemented: this panel has no cover"_qs.arg(call.member)));
    };
    static const QList<Member> members = {
        // Common to every device.
        {QStringLiteral("connected"), "GET",
         [](Router& router, const DeviceCall& call) {
             call.answer(Answer::Of(router.m_device.Connected(call.asker)));
         },
         false},
        M::Put(u"connected"_qs, &Router::SetConnected),
        {QStringLiteral("connecting"), "GET",
         [](Router& router, const DeviceCall& call) {
             call.answer(Answer::Of(router.m_device.Connecting(call.asker)));
         },
         false},
        M::Put(u"connect"_qs,
               [](Router& router, const DeviceCall& call) {
                   router.m_device.Connect(call.asker, [](const std::optional<QString>&) {});
                   call.answer(Answer::Done());
               }),
        M::Put(u"disconnect"_qs,
               [](Router& router, const DeviceCall& call) {
                   router.m_device.Disconnect(call.asker);
                   call.answer(Answer::Done());
               }),
        M::Get(u"description"_qs, u""_qs, &Router::Description),
        M::Get(u"driverinfo"_qs, u""_qs, &Router::DriverInfo),
        M::Get(u"driverversion"_qs, u""_qs,
               [](const Router& router) { return Answer::Of(router.m_info.version); }),
        M::Get(u"interfaceversion"_qs, 0, answer(InterfaceVersion)),
        M::Get(u"name"_qs, u""_qs, answer(u"Kelvane flat panel"_qs)),
        M::Get(u"supportedactions"_qs, QJsonArray(),
               answer(QJsonArray::fromStringList(SupportedActions()))),
        M::Put(u"action"_qs, &Router::Action),
        M::Put(u"commandblind"_qs,
               [](Router& router, const DeviceCall& call) {
                   router.Command(call, CommandAnswer::Blind);
               }),
        M::Put(u"commandstring"_qs,
               [](Router& router, const DeviceCall& call) {
                   router.Command(call, CommandAnswer::String);
               }),
        M::Put(u"commandbool"_qs, &Router::CommandBool),
        M::GetWhileConnected(u"devicestate"_qs, QJsonArray(), &Router::DeviceState),

        // The calibrator.
        M::GetWhileConnected(u"brightness"_qs, 0, &Router::ReportedBrightness),
        M::Get(u"maxbrightness"_qs, 0, answer(panel::HighestBrightness)),
        M::GetWhileConnected(u"calibratorstate"_qs, 0, &Router::LightState),
        M::GetWhileConnected(
            u"calibratorchanging"_qs, false,
            [](const Router& router) { return Answer::Of(router.m_device.Changing()); }),
        M::Put(u"calibratoron"_qs, &Router::CalibratorOn),
        M::Put(u"calibratoroff"_qs, &Router::CalibratorOff),

        // The cover, which this panel has not.
        M::Get(u"coverstate"_qs, 0, answer(0)), // NotPresent
        M::Get(u"covermoving"_qs, false, answer(false)),
        M::Put(u"opencover"_qs, noCover),
        M::Put(u"closecover"_qs, noCover),
        M::Put(u"haltcover"_qs, noCover),
    };
    return members;
}

const QList<Router::PanelAction>& Router::Actions() {
    static const QList<PanelAction> actions = {
        {u"Frequency"_qs, &Router::Frequency},
        {u"PanelID"_qs,
         [](Router& router, const DeviceCall& call, const QString&) {
             call.answer(Reported(router.m_device.PanelId(), u"ID"_qs));
         }},
        {u"FirmwareVersion"_qs,
         [](Router& router, const DeviceCall& call, const QString&) {
             call.answer(Reported(router.m_device.Firmware(), u"firmware version"_qs));
         }},
    };
    return actions;
}

QStringList Router::SupportedActions() {
    QStringList names;
    for (const PanelAction& action : Actions())
        names.append(action.name);
    return names;
}

template <typename Parse>
auto Router::Required(const DeviceCall& call, const QString& name, Parse parse,
                      const QString& expected) -> decltype(parse(QString())) {
    const std::optional<QString> text = call.fields.Value(name);
    if (!text) {
        call.refuse(Missing(name));
        return std::nullopt;
    }
    const auto value = parse(*text);
    if (!value)
        call.refuse(u"%1 must be %2, not \"%3\""_qs.arg(name, expected, *text));
    return value;
}

Router::Router(CoverCalibrator& device, Monitor& monitor, const ServerInfo& info, QObject* parent)
    : QObject(parent), m_device(device), m_monitor(monitor), m_info(info) {}

void Router::Handle(const HttpCall& call, const Replier& reply) {
    const QStringList segments = call.path.split(u'/');
    const QString& root = segments.value(1);
    if (segments.value(0).isEmpty() && root == u"api")
        return HandleDevice(call, segments, reply);
    if (segments.value(0).isEmpty() && root == u"management")
        return HandleManagement(call, reply);
    if (call.path == u"/kelvane/v1/free-port")
        return reply(FreePort(call));
    if (call.path.startsWith(u"/kelvane/v1/"))
        return m_monitor.Handle(call, reply);
    if (std::optional<HttpReply> file = PageFile(call.path)) {
        if (call.method != "GET")
            return reply(HttpReply::BadRequest(u"%1 is read with GET"_qs.arg(call.path)));
        return reply(*file);
    }
    reply(HttpReply::BadRequest(u"no such path: %1"_qs.arg(call.path)));
}

void Router::HandleDevice(const HttpCall& call, const QStringList& segments, const Replier& reply) {
    // "", "api", version, device type, device number, member
    if (segments.size() != 6)
        return reply(HttpReply::BadRequest(
            u"no such path: %1 (the device API is /api/v1/covercalibrator/0/member)"_qs.arg(
                call.path)));
    if (segments[2] != u"v1")
        return reply(HttpReply::BadRequest(
            u"API version \"%1\" is not served; this server speaks v1"_qs.arg(segments[2])));
    if (segments[3] != u"covercalibrator")
        return reply(HttpReply::BadRequest(
            u"no device type \"%1\" here: this server has one covercalibrator"_qs.arg(
                segments[3])));
    if (segments[4] != u"0")
        return reply(HttpReply::BadRequest(
            u"no covercalibrator number \"%1\" here: this server has number 0 only"_qs.arg(
                segments[4])));

    const QString& name = segments[5];
    const Member* member = nullptr;
    QStringList verbs;
    for (const Member& candidate : Members()) {
        if (candidate.name != name)
            continue;
        verbs.append(QString::fromLatin1(candidate.verb));
        if (candidate.verb == call.method)
            member = &candidate;
    }
    if (verbs.isEmpty())
        return reply(HttpReply::BadRequest(
            u"no member \"%1\" on a covercalibrator (member names are lower case)"_qs.arg(name)));
    if (!member)
        return reply(HttpReply::BadRequest(u"%1 takes %2, not %3"_qs.arg(
            name, verbs.join(u" or "), QString::fromLatin1(call.method))));

    // GET reads the query with names in any case; PUT reads the form with exact names.
    const bool put = member->verb == "PUT";
    const CallFields fields(put ? call.form : call.query, put);
    const quint32 client = TransactionId(fields.Value(u"ClientTransactionID"_qs));
    // The reply may come after this object is gone, at shutdown: then nobody is answered.
    auto answered = std::make_shared<bool>(false);
    const QString asker = HolderName(call, fields.Value(QStringLiteral("ClientID")));
    const DeviceCall deviceCall{name,
                                fields,
                                client,
                                asker,
                                [this, reply, client, answered, empty = member->empty,
                                 self = QPointer<Router>(this)](const Answer& answer) {
                                    if (*answered || !self)
                                        return;
                                    *answered = true;
                                    Answer withValue = answer;
                                    if (withValue.value.isUndefined())
                                        withValue.value = empty;
                                    reply(HttpReply::Json(Envelope(withValue, client)));
                                },
                                [reply, answered](const QString& reason) {
                                    if (*answered)
                                        return;
                                    *answered = true;
                                    reply(HttpReply::BadRequest(reason));
                                }};
    member->handle(*this, deviceCall);
}

// A person frees the port for everyone: a PUT, as every change here is, so that another site's
// page cannot send it without a preflight. Answers who lost the panel.
HttpReply Router::FreePort(const HttpCall& call) {
    if (call.method != "PUT")
        return HttpReply::BadRequest(QStringLiteral("%1 takes PUT, not %2")
                                         .arg(call.path, QString::fromLatin1(call.method)));
    const QStringList freed = m_device.FreePort(HolderName(call, std::nullopt));
    return HttpReply::Json(
        QJsonDocument(QJsonObject{{QStringLiteral("Freed"), QJsonArray::fromStringList(freed)}})
            .toJson(QJsonDocument::Compact));
}

Answer Router::Description() const {
    return Answer::Of(u"Flat-field light panel on %1"_qs.arg(m_device.Facts().port));
}

Answer Router::DriverInfo() const {
    return Answer::Of(u"Kelvane %1: a flat-field light panel on a serial line, served as an "
                      u"ASCOM Alpaca CoverCalibrator without a cover"_qs.arg(m_info.version));
}

Answer Router::DeviceState() const {
    QJsonArray state;
    if (const std::optional<int> brightness = m_device.Brightness())
        state.append(Named(u"Brightness"_qs, *brightness));
    state.append(Named(u"CalibratorState"_qs, int(m_device.State())));
    state.append(Named(u"CalibratorChanging"_qs, m_device.Changing()));
    state.append(Named(u"CoverState"_qs, 0));
    state.append(Named(u"CoverMoving"_qs, false));
    state.append(
        Named(u"TimeStamp"_qs, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)));
    return Answer::Of(state);
}

Answer Router::ReportedBrightness() const {
    const std::optional<int> brightness = m_device.Brightness();
    return brightness ? Answer::Of(*brightness)
                      : Answer::Refused(Error::ValueNotSet,
                                        u"the panel has not reported its brightness"_qs);
}

Answer Router::LightState() const {
    // Error comes with its reason, for whoever reads the answer.
    Answer answer = Answer::Of(int(m_device.State()));
    answer.message = m_device.Failure();
    return answer;
}

void Router::SetConnected(const DeviceCall& call) {
    const std::optional<bool> connected =
        Required(call, u"Connected"_qs, Bool, u"true or false"_qs);
    if (!connected)
        return;
    if (!*connected) {
        m_device.Disconnect(call.asker);
        return call.answer(Answer::Done());
    }
    // Answered once connected, as the protocol wants; other calls are served meanwhile.
    const auto answer = call.answer;
    m_device.Connect(call.asker, [answer](const std::optional<QString>& failure) {
        answer(failure ? Answer::Refused(Error::DriverError, *failure) : Answer::Done());
    });
}

void Router::CalibratorOn(const DeviceCall& call) {
    const std::optional<qint32> brightness =
        Required(call, u"Brightness"_qs, Int32, u"a whole number"_qs);
    if (!brightness)
        return;
    if (!m_device.PortConnected())
        return call.answer(NotConnected());
    if (!panel::IsBrightness(*brightness))
        return call.answer(Answer::Refused(
            Error::InvalidValue,
            u"Brightness %1 is outside 0 to %2"_qs.arg(*brightness).arg(panel::HighestBrightness)));
    m_device.On(*brightness, call.asker);
    call.answer(Answer::Done());
}

void Router::CalibratorOff(const DeviceCall& call) {
    if (!m_device.PortConnected())
        return call.answer(NotConnected());
    m_device.Off(call.asker);
    call.answer(Answer::Done());
}

void Router::Action(const DeviceCall& call) {
    const std::optional<QString> name = call.fields.Value(u"Action"_qs);
    if (!name)
        return call.refuse(Missing(u"Action"_qs));
    const std::optional<QString> parameters = call.fields.Value(u"Parameters"_qs);
    if (!parameters)
        return call.refuse(Missing(u"Parameters"_qs));
    const auto action =
        std::find_if(Actions().begin(), Actions().end(), [&](const PanelAction& candidate) {
            return candidate.name.compare(*name, Qt::CaseInsensitive) == 0;
        });
    if (action == Actions().end())
        return call.answer(Answer::Refused(
            Error::ActionNotImplemented,
            u"no action \"%1\"; this device has %2"_qs.arg(*name, SupportedActions().join(u", "))));
    if (!m_device.PortConnected())
        return call.answer(NotConnected());
    action->run(*this, call, *parameters);
}

void Router::Frequency(const DeviceCall& call, const QString& parameters) {
    if (parameters.isEmpty()) {
        const std::optional<int> code = m_device.FrequencyCode();
        return call.answer(
            Reported(code ? std::optional(QString::number(*code)) : std::nullopt, u"frequency"_qs));
    }
    const std::optional<qint64> chosen = FrequencyCode(parameters);
    if (!chosen)
        return call.answer(
            Answer::Refused(Error::InvalidValue,
                            u"Frequency takes a code %1 to %2, or nothing to read it; not \"%3\""_qs
                                .arg(panel::LowestFrequencyCode)
                                .arg(panel::HighestFrequencyCode)
                                .arg(parameters)));
    const int code = int(*chosen);
    const auto answer = call.answer;
    m_device.SetFrequency(code, call.asker, [answer, code](const std::optional<QString>& failure) {
        answer(failure ? Answer::Refused(Error::DriverError, *failure)
                       : Answer::Of(QString::number(code)));
    });
}

std::optional<std::pair<QString, bool>> Router::CommandFields(const DeviceCall& call) {
    const std::optional<QString> command = call.fields.Value(u"Command"_qs);
    if (!command) {
        call.refuse(Missing(u"Command"_qs));
        return std::nullopt;
    }
    const std::optional<bool> raw = Required(call, u"Raw"_qs, Bool, u"true or false"_qs);
    if (!raw)
        return std::nullopt;
    return std::pair(*command, *raw);
}

void Router::CommandBool(const DeviceCall& call) {
    if (CommandFields(call))
        call.answer(Answer::Refused(
            Error::NotImplemented,
            u"commandbool is not implemented: the panel's answers are text (commandstring)"_qs));
}

void Router::Command(const DeviceCall& call, CommandAnswer answerWith) {
    const std::optional<std::pair<QString, bool>> fields = CommandFields(call);
    if (!fields)
        return;
    const auto& [command, raw] = *fields;
    if (!raw)
        return call.answer(Answer::Refused(
            Error::InvalidValue, u"Raw must be true: the command is the panel's frames as they "
                                 u"go on the wire"_qs));
    // Only the frames of one of the panel's own requests: nothing else reaches the wire.
    const std::optional<panel::Request> request = panel::RequestWithFrames(command);
    if (!request)
        return call.answer(Answer::Refused(
            Error::InvalidValue,
            u">LOOO<, >DOOO<, >Bnnn< (000 to %1), >FOOd< (%2 to %3), or >SOOO<>JOOO<>VOOO<>QOOO<"_qs
                .arg(panel::HighestBrightness)
                .arg(panel::LowestFrequencyCode)
                .arg(panel::HighestFrequencyCode)
                .prepend(u"\"%1\" is not one of the panel's requests: "_qs.arg(command.left(64)))));
    if (!m_device.PortConnected())
        return call.answer(NotConnected());
    const bool blind = answerWith == CommandAnswer::Blind;
    const auto answer = call.answer;
    m_device.Command(*request, blind, call.asker, [answer, blind](const CommandResult& result) {
        if (result.failure)
            return answer(Answer::Refused(Error::DriverError, *result.failure));
        if (blind)
            return answer(Answer::Done());
        QString value;
        for (const QString& response : result.answers)
            value += response + u'~';
        answer(Answer::Of(value));
    });
}

void Router::HandleManagement(const HttpCall& call, const Replier& reply) {
    if (call.method != "GET")
        return reply(HttpReply::BadRequest(u"the management API is read with GET"_qs));
    const quint32 client =
        TransactionId(CallFields(call.query, false).Value(u"ClientTransactionID"_qs));
    QJsonValue value;
    if (call.path == u"/management/apiversions") {
        value = QJsonArray{1};
    } else if (call.path == u"/management/v1/description") {
        value = QJsonObject{{u"ServerName"_qs, u"Kelvane Alpaca server"_qs},
                            {u"Manufacturer"_qs, u"Kelvane"_qs},
                            {u"ManufacturerVersion"_qs, m_info.version},
                            {u"Location"_qs, m_info.location}};
    } else if (call.path == u"/management/v1/configureddevices") {
        value = QJsonArray{QJsonObject{{u"DeviceName"_qs, u"Kelvane flat panel"_qs},
                                       {u"DeviceType"_qs, u"CoverCalibrator"_qs},
                                       {u"DeviceNumber"_qs, 0},
                                       {u"UniqueID"_qs, m_info.uniqueId}}};
    } else {
        return reply(HttpReply::BadRequest(u"no such path: %1"_qs.arg(call.path)));
    }
    reply(HttpReply::Json(Envelope(Answer::Of(value), client)));
}

QByteArray Router::Envelope(const Answer& answer, quint32 clientTransaction) {
    // Never 0 once it wraps: 0 stands for "none".
    if (++m_serverTransaction == 0)
        m_serverTransaction = 1;
    // Written member by member, in the order Qt writes an object's keys: an object built and
    // written whole took 4.6 us, more than the rest of an answer.
    QByteArray envelope = "{\"ClientTransactionID\":" + QByteArray::number(clientTransaction) +
                          ",\"ErrorMessage\":" + JsonText(answer.message) +
                          ",\"ErrorNumber\":" + QByteArray::number(int(answer.error)) +
                          ",\"ServerTransactionID\":" + QByteArray::number(m_serverTransaction);
    if (!answer.value.isUndefined())
        envelope += ",\"Value\":" + JsonText(answer.value);
    return envelope + '}';
}

} // namespace alpaca
