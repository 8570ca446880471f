/*
 * Runs handlers so that no exception they throw gets past RunGuarded, and shows its message
 * through one replaceable sink, a modal box by default.
 */
#include "platform/failure.h"

#include <QMessageBox>

namespace platform {
namespace {

void ShowModalBox(const QString& text) {
    QMessageBox box;
    box.setText(text);
    box.exec();
}

MessageBoxSink& CurrentSink() {
    // Built on first use, and returned by reference so that SetMessageBoxSink can replace it in
    // place.
    static MessageBoxSink sink = ShowModalBox;
    return sink;
}

} // namespace

void ShowMessageBox(const QString& text) {
    CurrentSink()(text);
}

MessageBoxSink SetMessageBoxSink(MessageBoxSink sink) {
    // Hands back the previous sink, so a caller can restore it later.
    return std::exchange(CurrentSink(), std::move(sink));
}

void ReportUnhandledFailure(const QString& message) {
    ShowMessageBox(message);
}

// Returns normally after a report, so the caller cannot tell that the handler failed.
void RunGuarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const Failure& failure) {
        ReportUnhandledFailure(failure.message());
    } catch (const std::exception& failure) {
        ReportUnhandledFailure(QString::fromLocal8Bit(failure.what()));
    } catch (...) {
        ReportUnhandledFailure(QStringLiteral("An unknown failure occurred."));
    }
}

} // namespace platform
