// Cuts the received text into responses at each "~".
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace panel {

// The response delimiter; it ends a response and belongs to none.
inline constexpr QChar ResponseDelimiter = u'~';

// Takes one received chunk. `readBuffer` holds the unfinished tail from earlier chunks and is
// updated before this returns; the result is every complete, non-empty response in order.
// A chunk that does not end on "~" keeps its last piece as the new tail; an empty chunk counts
// as ending on one, so it hands on the tail. Only the chunk is scanned: a tail that never sees
// "~" costs nothing on later chunks.
QStringList CutResponses(QString& readBuffer, QStringView chunk);

} // namespace panel
