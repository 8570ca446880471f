#include "support/seams.h"

#include <utility>

namespace testing {

MessageBoxRecorder::MessageBoxRecorder()
    : m_previous(
          platform::SetMessageBoxSink([this](const QString& text) { m_texts.append(text); })) {}

MessageBoxRecorder::~MessageBoxRecorder() {
    platform::SetMessageBoxSink(std::move(m_previous));
}

SteppingTicks::SteppingTicks() : m_previous(platform::SetTickSource([this] { return m_now++; })) {}

SteppingTicks::~SteppingTicks() {
    platform::SetTickSource(std::move(m_previous));
}

PortList::PortList(QList<platform::PortInfo> list)
    : ports(std::move(list)), m_previous(platform::SetPortSource([this] { return ports; })) {}

PortList::~PortList() {
    platform::SetPortSource(std::move(m_previous));
}

} // namespace testing
