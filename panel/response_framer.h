// Cuts the received text into responses at each "~".
#pragma once

#include <QList>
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
// With `begins`, it also gets where each response began: its first character's offset in the
// chunk, or minus the tail's length for one that began in the tail.
QStringList CutResponses(QString& readBuffer, QStringView chunk,
                         QList<qsizetype>* begins = nullptr);

} // namespace panel
