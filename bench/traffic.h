// The traffic that the benchmark feeds the window: what a panel, a healthy or a faulty one,
// might send.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace bench {

// The i-th response of a repeating mix: every code the window interprets, an answer it only
// logs, and faulty text (a line end before the code, a short piece, an unknown code).
QString MixedResponse(int i);

// `count` mixed responses, each followed by "~", as one stream of text.
QString MixedStream(int count);

// The same stream as bytes, one byte per character, at least `bytes` long (whole responses).
QByteArray MixedBytes(qsizetype bytes);

// Cuts the text into pieces of 1 to `largest` characters, at places that ignore the responses,
// as a serial driver hands over what has arrived. The cut is the same on every run.
QStringList CutIntoChunks(const QString& stream, int largest);

} // namespace bench
