// The start-up benchmark's floor: a bare Qt window showing a line of text, with Qt Widgets
// alone. What kelvane takes beyond it to start is its own.
#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QLabel window(QStringLiteral("Kelvane"));
    window.setObjectName(QStringLiteral("FloorWindow"));
    window.resize(800, 400);
    window.show();
    return QApplication::exec();
}
