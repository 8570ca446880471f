// The rules of the line as one table, played against every loop that runs the request engine:
// what a played panel sends and when, what is asked, and how each request must end.
#pragma once

#include "panel/request_engine.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QTest>

namespace engine_rules {

using Kind = panel::RequestOutcome::Kind;

// What the played panel sends for one frame it receives: `delayMs` after the frame, or after
// its reply to the frame before when that came later (a panel answers one frame at a time).
// No bytes: it says nothing to that frame.
struct Reply {
    QByteArray bytes;
    int delayMs = 0;
};

struct Asked {
    panel::Request request;
    int timeoutMs = 2000;
    // Taken back this long after it was asked; never when negative.
    int withdrawAtMs = -1;
};

struct Ending {
    Kind kind = Kind::Answered;
    QStringList answers = {};
    // Failure(), checked when not empty.
    QString failure = QString();
};

// A response as the link hands it on: its text, and who asked for what was on the wire then.
struct Heard {
    QString text;
    QString asker;
    friend bool operator==(const Heard&, const Heard&) = default;
};

// Request i is asked by "r<i>", all of them at once, after the panel's `before` has been read.
struct Case {
    QByteArray before;
    QList<Reply> replies;
    QList<Asked> asked;
    QList<Ending> endings;
    QByteArray wire;
    // Every response after those of `before`.
    QList<Heard> heard;
};

inline QString AskerOf(qsizetype index) {
    return QStringLiteral("r%1").arg(index);
}

inline QList<Case> Cases(QStringList* names) {
    using panel::Request;
    QList<Case> cases;
    const auto add = [&](const char* name, const Case& each) {
        names->append(QString::fromLatin1(name));
        cases.append(each);
    };
    const QStringList opening = {"*S01000", "*J01128", "*V01123", "*Q013"};

    // A panel that takes 1.2 s for each frame: the brightness frame waits for the switch's
    // answer, and its own answer still has its full time from its writing.
    add("answer time counts from the write",
        {{},
         {{"*L01~", 1200}, {"*B01120~", 1200}},
         {{Request::LightOn()}, {Request::SetBrightness(120)}},
         {{Kind::Answered, {"*L01"}}, {Kind::Answered, {"*B01120"}}},
         ">LOOO<>B120<",
         {{"*L01", "r0"}, {"*B01120", "r1"}}});
    // Frames written together are answered one after the other, each within its time of the
    // answer before: 4.8 s for all four.
    add("opening answers each have their time from the one before",
        {{},
         {{"*S01000~", 1200}, {"*J01128~", 1200}, {"*V01123~", 1200}, {"*Q013~", 1200}},
         {{Request::Status()}},
         {{Kind::Answered, opening}},
         ">SOOO<>JOOO<>VOOO<>QOOO<",
         {{"*S01000", "r0"}, {"*J01128", "r0"}, {"*V01123", "r0"}, {"*Q013", "r0"}}});
    add("the unanswered opening query is named",
        {{},
         {{}, {"*J01128~"}, {"*V01123~"}, {"*Q013~"}},
         {{Request::Status(), 500}},
         {{Kind::NoAnswer, {"*J01128", "*V01123", "*Q013"}, "no answer to >SOOO< within 500 ms"}},
         ">SOOO<>JOOO<>VOOO<>QOOO<",
         {{"*J01128", "r0"}, {"*V01123", "r0"}, {"*Q013", "r0"}}});
    // A silent panel holds the line: the one behind waits no longer than its own time.
    add("a request waits its turn no longer than its time",
        {{},
         {},
         {{Request::SetBrightness(1), 600},
          {Request::SetBrightness(2), 200},
          {Request::SetBrightness(3), 1000}},
         {{Kind::NoAnswer, {}, "no answer within 600 ms"},
          {Kind::NotSent, {}, "not sent within 200 ms: earlier commands still held the line"},
          {Kind::NoAnswer}},
         ">B001<>B003<",
         {}});
    add("a withdrawn request is never written",
        {{},
         {{"*L01~", 400}, {"*D01~", 100}},
         {{Request::LightOn()}, {Request::SetBrightness(7), 2000, 100}, {Request::LightOff()}},
         {{Kind::Answered, {"*L01"}}, {Kind::Withdrawn}, {Kind::Answered, {"*D01"}}},
         ">LOOO<>DOOO<",
         {{"*L01", "r0"}, {"*D01", "r2"}}});
    // What a panel may send as its port opens, or line noise: shown as it came, and the answer
    // after it counts.
    for (const char* noise : {"\x00", "\xff", "a", "#", "\r\n"}) {
        const QByteArray bytes = QByteArray(noise, qstrlen(noise) ? qstrlen(noise) : 1);
        names->append(QStringLiteral("noise before the answer: %1")
                          .arg(QString::fromLatin1(bytes.toPercentEncoding())));
        cases.append({{},
                      {{bytes + "*LK7~"}},
                      {{Request::LightOn()}},
                      {{Kind::Answered, {"*LK7"}}},
                      ">LOOO<",
                      {{QString::fromLatin1(bytes + "*LK7"), "r0"}}});
    }
    // An answer cut short is dropped when its time runs out, as it came, and costs the next
    // answer nothing.
    add("a dead fragment is dropped", {{},
                                       {{"*LK7"}, {"*DK7~"}},
                                       {{Request::LightOn(), 500}, {Request::LightOff()}},
                                       {{Kind::NoAnswer}, {Kind::Answered, {"*DK7"}}},
                                       ">LOOO<>DOOO<",
                                       {{"*LK7", "r0"}, {"*DK7", "r1"}}});
    add("a dead fragment does not glue to the same answer",
        {{},
         {{"*LK7"}, {"*LK7~"}},
         {{Request::LightOn(), 500}, {Request::LightOn()}},
         {{Kind::NoAnswer}, {Kind::Answered, {"*LK7"}}},
         ">LOOO<>LOOO<",
         {{"*LK7", "r0"}, {"*LK7", "r1"}}});
    // An answer after its request's time answers nothing.
    add("a late answer answers nothing", {{},
                                          {{"*B01100~", 700}},
                                          {{Request::SetBrightness(100), 400}},
                                          {{Kind::NoAnswer}},
                                          ">B100<",
                                          {{"*B01100", ""}}});
    add("an answer already on the line answers nothing",
        {"*L01~", {}, {{Request::LightOn(), 300}}, {{Kind::NoAnswer}}, ">LOOO<", {}});
    // Its "*" came before the frame went out: an answer to something earlier.
    add("a response begun before the frame answers nothing", {"*L0",
                                                              {{"1~*L02~"}},
                                                              {{Request::LightOn()}},
                                                              {{Kind::Answered, {"*L02"}}},
                                                              ">LOOO<",
                                                              {{"*L01", ""}, {"*L02", "r0"}}});
    add("a stale value answers nothing", {{},
                                          {{"*B01010~*B01020~"}},
                                          {{Request::SetBrightness(20)}},
                                          {{Kind::Answered, {"*B01020"}}},
                                          ">B020<",
                                          {{"*B01010", "r0"}, {"*B01020", "r0"}}});
    return cases;
}

// The played panel's replies, in the order it sends them, each at its time: `frameAtMs` gives
// when each frame it received arrived.
struct Scheduled {
    qint64 atMs = 0;
    QByteArray bytes;
};

inline QList<Scheduled> Schedule(const QList<Reply>& replies, const QList<qint64>& frameAtMs) {
    QList<Scheduled> scheduled;
    qint64 lastMs = 0;
    for (qsizetype i = 0; i < frameAtMs.size() && i < replies.size(); ++i) {
        if (replies[i].bytes.isEmpty())
            continue;
        lastMs = std::max(lastMs, frameAtMs[i]) + replies[i].delayMs;
        scheduled.append({lastMs, replies[i].bytes});
    }
    return scheduled;
}

} // namespace engine_rules

Q_DECLARE_METATYPE(engine_rules::Case)
