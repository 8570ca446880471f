/*
 * Turns the path of an HTTP call into one answer of the Alpaca device or management API. Handle
 * splits the path; HandleDevice finds the member in a static table, takes the form or the query as
 * its fields, and packs them with two closures, answer and refuse, into the DeviceCall its handler
 * gets. Handlers read or drive the panel through m_device, some answering at once and some from a
 * callback the device runs later. Envelope wraps the JSON answers of both APIs and numbers them
 * from one shared counter. A malformed request gets HTTP 400, while a fault of state or value
 * travels as an error number in the JSON.
 */
#include "alpaca/router.h"

#include "panel/values.h"
#include "server/holder_name.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <algorithm>
#include <functional>
#include <limits>
#include <memory>

using namespace Qt::StringLiterals;

namespace alpaca {

using server::CallFields;
using server::CommandResult;
using server::HolderName;

namespace {

constexpr int InterfaceVersion = 2;

// ASCII digits only, since QChar's own digit test would accept other scripts. Empty text needs its
// own check because all_of is true of an empty range.
bool AllDigits(QStringView text) {
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// An unsigned 32-bit decimal number, nothing else: what Alpaca's IDs are.
std::optional<quint32> Unsigned32(const QString& text) {
    // Ten characters are enough for 4294967295 and few enough that the 64-bit conversion below
    // cannot overflow. Leading zeros count too, so eleven characters are refused even if they
    // spell a small number.
    if (!AllDigits(text) || text.size() > 10)
        return std::nullopt;
    const qint64 value = text.toLongLong();
    if (value > std::numeric_limits<quint32>::max())
        return std::nullopt;
    return quint32(value);
}

// A frequency code as the frame holds it: one digit, naming one of the frequencies.
std::optional<qint64> FrequencyCode(const QString& text) {
    // The length test refuses "05" as well as "12", and AllDigits comes before the conversion,
    // which would give 0 for a letter.
    if (text.size() != 1 || !AllDigits(text) || !panel::IsFrequencyCode(text.toLongLong()))
        return std::nullopt;
    return text.toLongLong();
}

// 0 when absent or malformed, as the protocol says.
quint32 TransactionId(const std::optional<QString>& text) {
    // A bad ID does not fail the request: "abc", "-1" and "4294967296" all become 0, and the call
    // goes on.
    return text ? Unsigned32(*text).value_or(0) : 0;
}

// A signed 32-bit decimal number, nothing else.
std::optional<qint32> Int32(const QString& text) {
    // One sign at most is set aside, so "+-5" leaves "-5", which the digit test refuses. The view
    // points into text and must not outlive it.
    const QStringView digits =
        text.startsWith(u'-') || text.startsWith(u'+') ? QStringView(text).mid(1) : text;
    if (!AllDigits(digits) || digits.size() > 10)
        return std::nullopt;
    // Converted from text, not from digits, so that the sign counts: "-2147483648" passes and
    // "2147483648" does not.
    const qint64 value = text.toLongLong();
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(value);
}

// Takes the two words in any case and nothing else: "1", "yes" or a word with a space around it
// gives nullopt, which Required turns into HTTP 400.
std::optional<bool> Bool(const QString& text) {
    if (text.compare(u"true", Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(u"false", Qt::CaseInsensitive) == 0)
        return false;
    return std::nullopt;
}

// The hint about case is there because form names are matched exactly: a PUT with "brightness" for
// "Brightness" ends up here.
QString Missing(const QString& field) {
    return u"the field %1 is missing (form field names are case-sensitive)"_s.arg(field);
}

QJsonObject Named(const QString& name, const QJsonValue& value) {
    return {{u"Name"_s, name}, {u"Value"_s, value}};
}

// The JSON text of one value, as Qt writes it. Qt writes whole documents only: the value is
// written as an array of one, without the brackets. A whole number, a boolean and the empty
// string, the most answers, are written at once.
QByteArray JsonText(const QJsonValue& value) {
    if (value.isBool())
        return value.toBool() ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
    // toInteger gives 0 for a number with a fraction, so 2.5 is compared with 0, fails, and goes
    // to Qt's writer below; 3 is written here as "3".
    if (value.isDouble() && value.toDouble() == double(value.toInteger()))
        return QByteArray::number(value.toInteger());
    if (value.isString() && value.toString().isEmpty())
        return QByteArrayLiteral("\"\"");
    // The compact form puts no space or line break round the brackets, so dropping the first and
    // last byte leaves just the value: ["a"] becomes "a". Quotes and control characters inside are
    // escaped by Qt.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

Answer NotConnected() {
    return Answer::Refused(Error::NotConnected, u"the panel is not connected"_s);
}

// A value the panel reports, or ValueNotSet until it has.
Answer Reported(const std::optional<QString>& value, const QString& what) {
    // For values answered as text. ReportedBrightness makes the same test itself because its Value
    // has to be a number.
    return value ? Answer::Of(*value)
                 : Answer::Refused(Error::ValueNotSet,
                                   u"the panel has not reported its %1"_s.arg(what));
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

    // Matched exactly against the path, so it has to be in lower case here. A name may stand in
    // the table twice, once for each verb, as "connected" does.
    QString name;
    QByteArray verb;
    // Has to end in call.answer or call.refuse, now or later: nothing else replies to the client
    // once the handler has been called.
    Handler handle;
    // For a GET, the empty value of its type: an error answer carries it as its Value, since
    // clients that read Value before ErrorNumber need one of that type.
    QJsonValue empty = QJsonValue::Undefined;

    // The read function sees the router but not the call, so a member whose answer depends on who
    // asks, such as "connected", is written out in the table instead.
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
                    // Asks about the port, not about the asker: a client may read the light while
                    // it is another that connected. The refusal has no value of its own and is
                    // given the member's empty one.
                    call.answer(router.m_device.PortConnected() ? read(router) : NotConnected());
                },
                empty};
    }
    // Leaves empty undefined, so an answer to a PUT has no Value unless the handler sets one.
    static Member Put(const QString& name, const Handler& write) { return {name, "PUT", write}; }
};

// One of the actions that the member "action" takes: it is given the action's parameters, and
// runs only while the panel is connected.
struct Router::PanelAction {
    // The spelling that "supportedactions" lists; Action compares it in any case.
    QString name;
    std::function<void(Router& router, const DeviceCall& call, const QString& parameters)> run;
};

// The table is built at the first call and shared from then on. Its handlers are therefore given
// the router as an argument and must not capture one.
const QList<Router::Member>& Router::Members() {
    using M = Member;
    // The value is copied when the table is built, so this suits constants only; what can change
    // needs a function that reads it at each call.
    const auto answer = [](const QJsonValue& value) {
        return [value](const Router&) { return Answer::Of(value); };
    };
    // Refuses before looking at fields or connection, so opencover gets the same answer whether or
    // not the panel is connected.
    const auto noCover = [](Router&, const DeviceCall& call) {
        call.answer(
            Answer::Refused(Error::NotImplemented,
                            u"%1 is not implemented: this panel has no cover"_s.arg(call.member)));
    };
    static const QList<Member> members = {
        // Common to every device.
        {QStringLiteral("connected"), "GET",
         [](Router& router, const DeviceCall& call) {
             // Answered for the asker, so two clients may get different answers at the same
             // moment.
             call.answer(Answer::Of(router.m_device.Connected(call.asker)));
         },
         false},
        M::Put(u"connected"_s, &Router::SetConnected),
        {QStringLiteral("connecting"), "GET",
         [](Router& router, const DeviceCall& call) {
             call.answer(Answer::Of(router.m_device.Connecting(call.asker)));
         },
         false},
        M::Put(u"connect"_s,
               [](Router& router, const DeviceCall& call) {
                   // Answered without waiting for the outcome, which the empty callback drops: the
                   // client follows it through "connecting" and "connected". The PUT of
                   // "connected" is the one that waits.
                   router.m_device.Connect(call.asker, [](const std::optional<QString>&) {});
                   call.answer(Answer::Done());
               }),
        M::Put(u"disconnect"_s,
               [](Router& router, const DeviceCall& call) {
                   router.m_device.Disconnect(call.asker);
                   call.answer(Answer::Done());
               }),
        M::Get(u"description"_s, u""_s, &Router::Description),
        M::Get(u"driverinfo"_s, u""_s, &Router::DriverInfo),
        M::Get(u"driverversion"_s, u""_s,
               [](const Router& router) { return Answer::Of(router.m_info.version); }),
        M::Get(u"interfaceversion"_s, 0, answer(InterfaceVersion)),
        M::Get(u"name"_s, u""_s, answer(u"Kelvane flat panel"_s)),
        M::Get(u"supportedactions"_s, QJsonArray(),
               answer(QJsonArray::fromStringList(SupportedActions()))),
        M::Put(u"action"_s, &Router::Action),
        M::Put(u"commandblind"_s,
               [](Router& router, const DeviceCall& call) {
                   // Shares its checks and its sending with commandstring; the second argument
                   // decides whether the panel's answers are handed back.
                   router.Command(call, CommandAnswer::Blind);
               }),
        M::Put(u"commandstring"_s,
               [](Router& router, const DeviceCall& call) {
                   router.Command(call, CommandAnswer::String);
               }),
        M::Put(u"commandbool"_s, &Router::CommandBool),
        M::GetWhileConnected(u"devicestate"_s, QJsonArray(), &Router::DeviceState),

        // The calibrator.
        M::GetWhileConnected(u"brightness"_s, 0, &Router::ReportedBrightness),
        M::Get(u"maxbrightness"_s, 0, answer(panel::HighestBrightness)),
        M::GetWhileConnected(u"calibratorstate"_s, 0, &Router::LightState),
        M::GetWhileConnected(
            u"calibratorchanging"_s, false,
            [](const Router& router) { return Answer::Of(router.m_device.Changing()); }),
        M::Put(u"calibratoron"_s, &Router::CalibratorOn),
        M::Put(u"calibratoroff"_s, &Router::CalibratorOff),

        // The cover, which this panel has not.
        M::Get(u"coverstate"_s, 0, answer(int(CoverStatus::NotPresent))),
        M::Get(u"covermoving"_s, false, answer(false)),
        M::Put(u"opencover"_s, noCover),
        M::Put(u"closecover"_s, noCover),
        M::Put(u"haltcover"_s, noCover),
    };
    return members;
}

const QList<Router::PanelAction>& Router::Actions() {
    // Adding an entry is enough to have an action listed and run: SupportedActions and Action both
    // read this list.
    static const QList<PanelAction> actions = {
        {u"Frequency"_s, &Router::Frequency},
        {u"PanelID"_s,
         [](Router& router, const DeviceCall& call, const QString&) {
             // Whatever came as Parameters is ignored here, though Action has already insisted
             // that the field be present.
             call.answer(Reported(router.m_device.PanelId(), u"ID"_s));
         }},
        {u"FirmwareVersion"_s,
         [](Router& router, const DeviceCall& call, const QString&) {
             call.answer(Reported(router.m_device.Firmware(), u"firmware version"_s));
         }},
    };
    return actions;
}

// Names in the order of the table. It runs while Members builds its own table, so Actions must not
// call Members in turn.
QStringList Router::SupportedActions() {
    QStringList names;
    for (const PanelAction& action : Actions())
        names.append(action.name);
    return names;
}

// Reads a field that must be there and hands it to parse, whose optional type is also the return
// type. An empty result means the call has already been refused, so the caller must return without
// answering.
template <typename Parse>
auto Router::Required(const DeviceCall& call, const QString& name, Parse parse,
                      const QString& expected) -> decltype(parse(QString())) {
    const std::optional<QString> text = call.fields.Value(name);
    if (!text) {
        call.refuse(Missing(name));
        return std::nullopt;
    }
    // Brightness=12.5 fails in Int32 and is refused with: Brightness must be a whole number, not
    // "12.5". The three texts go in with a single arg call, so a "%1" typed by the client is left
    // as it is.
    const auto value = parse(*text);
    if (!value)
        call.refuse(u"%1 must be %2, not \"%3\""_s.arg(name, expected, *text));
    return value;
}

Router::Router(server::Device& device, const ServerInfo& info, QObject* parent)
    : QObject(parent), m_device(device), m_info(info) {}

void Router::Handle(const HttpCall& call, const Replier& reply) {
    // A path begins with a slash, so its first segment is empty and the API's name is the second.
    // value() gives an empty string past the end, so a short path needs no length check.
    const QStringList segments = call.path.split(u'/');
    const QString& root = segments.value(1);
    if (segments.value(0).isEmpty() && root == u"api")
        return HandleDevice(call, segments, reply);
    if (segments.value(0).isEmpty() && root == u"management")
        return HandleManagement(call, reply);
    reply(HttpReply::BadRequest(u"no such path: %1"_s.arg(call.path)));
}

void Router::HandleDevice(const HttpCall& call, const QStringList& segments, const Replier& reply) {
    // "", "api", version, device type, device number, member
    if (segments.size() != 6)
        return reply(HttpReply::BadRequest(
            u"no such path: %1 (the device API is /api/v1/covercalibrator/0/member)"_s.arg(
                call.path)));
    // Checked from the outside in, so the message names the first part that is wrong.
    // "/api/v1/covercalibrator/0/" also has six segments; its empty member name is refused after
    // the table search.
    if (segments[2] != u"v1")
        return reply(HttpReply::BadRequest(
            u"API version \"%1\" is not served; this server speaks v1"_s.arg(segments[2])));
    if (segments[3] != u"covercalibrator")
        return reply(HttpReply::BadRequest(
            u"no device type \"%1\" here: this server has one covercalibrator"_s.arg(segments[3])));
    // Compared as text, so "00" is refused too.
    if (segments[4] != u"0")
        return reply(HttpReply::BadRequest(
            u"no covercalibrator number \"%1\" here: this server has number 0 only"_s.arg(
                segments[4])));

    const QString& name = segments[5];
    const Member* member = nullptr;
    QStringList verbs;
    // Runs through the whole table instead of stopping at the first match, since a name may have a
    // second entry for the other verb. DELETE on "connected" is thus told: connected takes GET or
    // PUT, not DELETE.
    for (const Member& candidate : Members()) {
        if (candidate.name != name)
            continue;
        verbs.append(QString::fromLatin1(candidate.verb));
        if (candidate.verb == call.method)
            member = &candidate;
    }
    // No verb found means that the name is unknown; verbs without a member mean that only the
    // method was wrong.
    if (verbs.isEmpty())
        return reply(HttpReply::BadRequest(
            u"no member \"%1\" on a covercalibrator (member names are lower case)"_s.arg(name)));
    if (!member)
        return reply(HttpReply::BadRequest(u"%1 takes %2, not %3"_s.arg(
            name, verbs.join(u" or "), QString::fromLatin1(call.method))));

    // GET reads the query with names in any case; PUT reads the form with exact names.
    const bool put = member->verb == "PUT";
    // The flag serves twice: it picks the form or the query, and it asks CallFields for exact
    // names.
    const CallFields fields(put ? call.form : call.query, put);
    // In a PUT this name has to be spelled exactly as well; otherwise the field counts as absent
    // and the ID is 0.
    const quint32 client = TransactionId(fields.Value(u"ClientTransactionID"_s));
    // The reply may come after this object is gone, at shutdown: then nobody is answered.
    auto answered = std::make_shared<bool>(false);
    // The name under which the device is asked to connect, to let go and to switch, so connecting
    // and disconnecting must both use this one.
    const QString asker = HolderName(call, fields.Value(QStringLiteral("ClientID")));
    const DeviceCall deviceCall{name,
                                fields,
                                client,
                                asker,
                                [this, reply, client, answered, empty = member->empty,
                                 self = QPointer<Router>(this)](const Answer& answer) {
                                    // answered is shared by both closures and by their copies, so
                                    // only the first reply goes out. self has to be tested before
                                    // Envelope touches the router's counter.
                                    if (*answered || !self)
                                        return;
                                    *answered = true;
                                    // Fills in the typed empty value: a refused GET of
                                    // "brightness" carries Value 0 beside its error, while a PUT
                                    // stays without one.
                                    Answer withValue = answer;
                                    if (withValue.value.isUndefined())
                                        withValue.value = empty;
                                    reply(HttpReply::Json(Envelope(withValue, client)));
                                },
                                [reply, answered](const QString& reason) {
                                    // Needs no test of self, as nothing of the router is used
                                    // here.
                                    if (*answered)
                                        return;
                                    *answered = true;
                                    reply(HttpReply::BadRequest(reason));
                                }};
    // deviceCall ends with this function. A handler that answers later has to copy the closure it
    // needs, as SetConnected does, and not keep a reference to the call.
    member->handle(*this, deviceCall);
}

// A person frees the port for everyone: a PUT, as every change here is, so that another site's
// page cannot send it without a preflight. Answers who lost the panel.
Answer Router::Description() const {
    // Registered with plain Get, so it can be read before anything is connected.
    return Answer::Of(u"Flat-field light panel on %1"_s.arg(m_device.Facts().port));
}

Answer Router::DriverInfo() const {
    return Answer::Of(u"Kelvane %1: a flat-field light panel on a serial line, served as an "
                      u"ASCOM Alpaca CoverCalibrator without a cover"_s.arg(m_info.version));
}

Answer Router::DeviceState() const {
    QJsonArray state;
    // Left out while unknown, since a 0 here would read as a light reported dark.
    if (const std::optional<int> brightness = m_device.Brightness())
        state.append(Named(u"Brightness"_s, *brightness));
    // The same conversion as in LightState, so the two members agree on the state; the reason for
    // a failure is given only there.
    state.append(Named(u"CalibratorState"_s, int(StatusOf(m_device.State()))));
    state.append(Named(u"CalibratorChanging"_s, m_device.Changing()));
    state.append(Named(u"CoverState"_s, int(CoverStatus::NotPresent)));
    state.append(Named(u"CoverMoving"_s, false));
    state.append(
        Named(u"TimeStamp"_s, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)));
    return Answer::Of(state);
}

Answer Router::ReportedBrightness() const {
    // 0 is a real brightness, so "not known yet" has to be an error. Its Value is still 0, and
    // only the error number tells the two apart.
    const std::optional<int> brightness = m_device.Brightness();
    return brightness ? Answer::Of(*brightness)
                      : Answer::Refused(Error::ValueNotSet,
                                        u"the panel has not reported its brightness"_s);
}

Answer Router::LightState() const {
    // Error comes with its reason, for whoever reads the answer.
    Answer answer = Answer::Of(int(StatusOf(m_device.State())));
    // Only the message is set and the error number is left alone: the read succeeded, even if the
    // state it reports is a failure.
    answer.message = m_device.Failure();
    return answer;
}

void Router::SetConnected(const DeviceCall& call) {
    const std::optional<bool> connected = Required(call, u"Connected"_s, Bool, u"true or false"_s);
    if (!connected)
        return;
    if (!*connected) {
        m_device.Disconnect(call.asker);
        return call.answer(Answer::Done());
    }
    // Answered once connected, as the protocol wants; other calls are served meanwhile.
    const auto answer = call.answer;
    // The callback holds only the copied answer, as call is gone by the time it may run. If the
    // router has gone too, answer drops the reply by itself.
    m_device.Connect(call.asker, [answer](const std::optional<QString>& failure) {
        answer(failure ? Answer::Refused(Error::DriverError, *failure) : Answer::Done());
    });
}

void Router::CalibratorOn(const DeviceCall& call) {
    const std::optional<qint32> brightness =
        Required(call, u"Brightness"_s, Int32, u"a whole number"_s);
    if (!brightness)
        return;
    // The order of the checks decides the answer: Brightness=-1 is a whole number and passes
    // Required, then gets NotConnected while the port is closed and InvalidValue once it is open.
    if (!m_device.PortConnected())
        return call.answer(NotConnected());
    if (!panel::IsBrightness(*brightness))
        return call.answer(Answer::Refused(
            Error::InvalidValue,
            u"Brightness %1 is outside 0 to %2"_s.arg(*brightness).arg(panel::HighestBrightness)));
    m_device.On(*brightness, call.asker);
    // Done means that the request was handed over, not that the light has switched; the client
    // follows that through calibratorchanging and calibratorstate.
    call.answer(Answer::Done());
}

void Router::CalibratorOff(const DeviceCall& call) {
    if (!m_device.PortConnected())
        return call.answer(NotConnected());
    m_device.Off(call.asker);
    call.answer(Answer::Done());
}

void Router::Action(const DeviceCall& call) {
    const std::optional<QString> name = call.fields.Value(u"Action"_s);
    if (!name)
        return call.refuse(Missing(u"Action"_s));
    const std::optional<QString> parameters = call.fields.Value(u"Parameters"_s);
    // An empty Parameters is accepted and a missing one is not: the Frequency action takes the
    // empty text as a request to read.
    if (!parameters)
        return call.refuse(Missing(u"Parameters"_s));
    const auto action =
        std::find_if(Actions().begin(), Actions().end(), [&](const PanelAction& candidate) {
            return candidate.name.compare(*name, Qt::CaseInsensitive) == 0;
        });
    // Comes before the connection check, so a client learns that an action is unknown even while
    // the port is closed.
    if (action == Actions().end())
        return call.answer(Answer::Refused(
            Error::ActionNotImplemented,
            u"no action \"%1\"; this device has %2"_s.arg(*name, SupportedActions().join(u", "))));
    if (!m_device.PortConnected())
        return call.answer(NotConnected());
    action->run(*this, call, *parameters);
}

void Router::Frequency(const DeviceCall& call, const QString& parameters) {
    if (parameters.isEmpty()) {
        // Reads the code the device holds and gives it as text, the same form in which a change is
        // answered below.
        const std::optional<int> code = m_device.FrequencyCode();
        return call.answer(
            Reported(code ? std::optional(QString::number(*code)) : std::nullopt, u"frequency"_s));
    }
    const std::optional<qint64> chosen = FrequencyCode(parameters);
    if (!chosen)
        return call.answer(
            Answer::Refused(Error::InvalidValue,
                            u"Frequency takes a code %1 to %2, or nothing to read it; not \"%3\""_s
                                .arg(panel::LowestFrequencyCode)
                                .arg(panel::HighestFrequencyCode)
                                .arg(parameters)));
    const int code = int(*chosen);
    const auto answer = call.answer;
    // Unlike CalibratorOn, this answers only when the device reports the outcome: the code just
    // set, or the reason it failed.
    m_device.SetFrequency(code, call.asker, [answer, code](const std::optional<QString>& failure) {
        answer(failure ? Answer::Refused(Error::DriverError, *failure)
                       : Answer::Of(QString::number(code)));
    });
}

// Reads the two fields that the three command members share. An empty result means that the call
// has been refused already, so callers just return.
std::optional<std::pair<QString, bool>> Router::CommandFields(const DeviceCall& call) {
    const std::optional<QString> command = call.fields.Value(u"Command"_s);
    if (!command) {
        call.refuse(Missing(u"Command"_s));
        return std::nullopt;
    }
    const std::optional<bool> raw = Required(call, u"Raw"_s, Bool, u"true or false"_s);
    if (!raw)
        return std::nullopt;
    return std::pair(*command, *raw);
}

void Router::CommandBool(const DeviceCall& call) {
    // The fields are checked first, so a malformed request still gets HTTP 400; a well-formed one
    // gets NotImplemented, connected or not.
    if (CommandFields(call))
        call.answer(Answer::Refused(
            Error::NotImplemented,
            u"commandbool is not implemented: the panel's answers are text (commandstring)"_s));
}

void Router::Command(const DeviceCall& call, CommandAnswer answerWith) {
    const std::optional<std::pair<QString, bool>> fields = CommandFields(call);
    if (!fields)
        return;
    // These are references into fields, which stays alive to the end of the function; the callback
    // below captures neither.
    const auto& [command, raw] = *fields;
    if (!raw)
        return call.answer(Answer::Refused(
            Error::InvalidValue, u"Raw must be true: the command is the panel's frames as they "
                                 u"go on the wire"_s));
    // Only the frames of one of the panel's own requests: nothing else reaches the wire.
    const std::optional<panel::Request> request = panel::RequestWithFrames(command);
    // The refusal quotes at most 64 characters of the command. They are prepended after the bounds
    // are filled in, so a "%2" in the command is not taken for a placeholder.
    if (!request)
        return call.answer(Answer::Refused(
            Error::InvalidValue,
            u">LOOO<, >DOOO<, >Bnnn< (000 to %1), >FOOd< (%2 to %3), or >SOOO<>JOOO<>VOOO<>QOOO<"_s
                .arg(panel::HighestBrightness)
                .arg(panel::LowestFrequencyCode)
                .arg(panel::HighestFrequencyCode)
                .prepend(u"\"%1\" is not one of the panel's requests: "_s.arg(command.left(64)))));
    if (!m_device.PortConnected())
        return call.answer(NotConnected());
    const bool blind = answerWith == CommandAnswer::Blind;
    const auto answer = call.answer;
    // Both kinds of command wait for this callback, and the failure is looked at first, so a blind
    // command can report one too.
    m_device.Command(*request, blind, call.asker, [answer, blind](const CommandResult& result) {
        if (result.failure)
            return answer(Answer::Refused(Error::DriverError, *result.failure));
        if (blind)
            return answer(Answer::Done());
        QString value;
        // Each answer is followed by "~", the last one included: answers A and B come back as
        // "A~B~", and none at all as an empty string.
        for (const QString& response : result.answers)
            value += response + u'~';
        answer(Answer::Of(value));
    });
}

void Router::HandleManagement(const HttpCall& call, const Replier& reply) {
    // Tested before the path, so a PUT to an unknown management path is told about the verb.
    if (call.method != "GET")
        return reply(HttpReply::BadRequest(u"the management API is read with GET"_s));
    const quint32 client =
        TransactionId(CallFields(call.query, false).Value(u"ClientTransactionID"_s));
    QJsonValue value;
    // Whole paths are compared, so one with a trailing slash is refused as unknown.
    if (call.path == u"/management/apiversions") {
        value = QJsonArray{1};
    } else if (call.path == u"/management/v1/description") {
        value = QJsonObject{{u"ServerName"_s, u"Kelvane Alpaca server"_s},
                            {u"Manufacturer"_s, u"Kelvane"_s},
                            {u"ManufacturerVersion"_s, m_info.version},
                            {u"Location"_s, m_info.location}};
    } else if (call.path == u"/management/v1/configureddevices") {
        // The type, here in mixed case, and the number have to go with the path that HandleDevice
        // accepts, since clients build their device calls from this entry.
        value = QJsonArray{QJsonObject{{u"DeviceName"_s, u"Kelvane flat panel"_s},
                                       {u"DeviceType"_s, u"CoverCalibrator"_s},
                                       {u"DeviceNumber"_s, 0},
                                       {u"UniqueID"_s, m_info.uniqueId}}};
    } else {
        // Returns before Envelope, so a refused path uses up no server transaction number.
        return reply(HttpReply::BadRequest(u"no such path: %1"_s.arg(call.path)));
    }
    reply(HttpReply::Json(Envelope(Answer::Of(value), client)));
}

// Each call takes the next number, so it must run just once for each reply. The message goes
// through JsonText because it may quote the client's own text, such as an unknown action's name,
// and needs escaping.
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
    // An undefined value leaves the key out altogether, as for a PUT that only reports that it is
    // done.
    if (!answer.value.isUndefined())
        envelope += ",\"Value\":" + JsonText(answer.value);
    return envelope + '}';
}

} // namespace alpaca
