/*
 * Each class swaps a process-wide setting in its constructor and puts the previous one back in its
 * destructor, so nested scopes must end in reverse order.
 */
#include "support/seams.h"

#include <QFile>
#include <utility>

namespace testing {

Ticks::Ticks(std::function<void(qint64)> probe)
    : m_probe(std::move(probe)), m_previous(platform::SetTickSource([this] {
          // The probe runs before the counter advances: the first reading passes 0 and returns 0.
          if (m_probe)
              m_probe(m_now);
          return m_now++;
      })) {}

Ticks::~Ticks() {
    platform::SetTickSource(std::move(m_previous));
}

PrivateRuntimeDirectory::PrivateRuntimeDirectory() {
    if (qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
        m_previous = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_directory.path()));
}

PrivateRuntimeDirectory::~PrivateRuntimeDirectory() {
    if (m_previous)
        qputenv("XDG_RUNTIME_DIR", *m_previous);
    else
        qunsetenv("XDG_RUNTIME_DIR");
}

} // namespace testing
