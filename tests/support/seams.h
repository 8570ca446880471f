// Scoped replacements of the program's seams: the tick counter and the directory where
// simulators announce their ports are the test's own.
#pragma once

#include "platform/ticks.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <optional>

namespace testing {

// A tick counter that advances by one on every reading, so that the two-second wait takes 120
// readings and no time. A probe, if given, runs at every reading with the tick read: the test
// looks at the program in the middle of the wait.
class Ticks {
public:
    explicit Ticks(std::function<void(qint64)> probe = {});
    ~Ticks();
    Ticks(const Ticks&) = delete;
    Ticks& operator=(const Ticks&) = delete;

private:
    qint64 m_now = 0;
    std::function<void(qint64)> m_probe;
    platform::TickSource m_previous;
};

// A runtime directory of the test's own for the announcements, set as XDG_RUNTIME_DIR for the
// test and its children while it lives, so that nothing reaches the user's real one.
class PrivateRuntimeDirectory {
public:
    PrivateRuntimeDirectory();
    ~PrivateRuntimeDirectory();
    PrivateRuntimeDirectory(const PrivateRuntimeDirectory&) = delete;
    PrivateRuntimeDirectory& operator=(const PrivateRuntimeDirectory&) = delete;

    QString path() const { return m_directory.path(); }

private:
    QTemporaryDir m_directory;
    std::optional<QByteArray> m_previous;
};

} // namespace testing
