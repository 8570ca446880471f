#include "window/failure_box.h"

#include <QMessageBox>
#include <exception>

namespace window {
namespace {

void ShowModalBox(const QString& text) {
    QMessageBox box;
    box.setText(text);
    box.exec();
}

MessageBoxSink& CurrentSink() {
    static MessageBoxSink sink = ShowModalBox;
    return sink;
}

} // namespace

void ShowMessageBox(const QString& text) {
    static bool boxOpen = false;
    if (boxOpen)
        return;
    boxOpen = true;
    struct Closed {
        ~Closed() { boxOpen = false; }
    } closed;
    CurrentSink()(text);
}

MessageBoxSink SetMessageBoxSink(MessageBoxSink sink) {
    return std::exchange(CurrentSink(), std::move(sink));
}

void RunGuarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& failure) {
        ShowMessageBox(QString::fromLocal8Bit(failure.what()));
    } catch (...) {
        ShowMessageBox(QStringLiteral("An unknown failure occurred."));
    }
}

} // namespace window
