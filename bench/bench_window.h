// The real main window, driven by the benchmark the way the serial port drives it.
#pragma once

#include "support/window_fixture.h"
#include "window/main_window.h"

#include <memory>

namespace bench {

// A new main window, shown (offscreen) and painted once, with no port in its list and its
// message boxes written to the standard error instead of shown.
std::unique_ptr<testing::WindowSetUp> OpenWindow();

// Hands `count` more mixed responses to the window's receive path, a few dozen per chunk,
// letting the window paint between chunks as the event loop would.
void LogResponses(wdwMain& window, int count);

// Connects the window to the given device, as choosing it in the port list would, without the
// wait for the panel to settle. False when the port will not open.
bool ConnectWindow(wdwMain& window, const QString& devicePath);

} // namespace bench
