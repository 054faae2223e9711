// The reference of the start-up bench: a Qt program that links Qt Widgets alone and maps one empty 1440×900
// window titled by its first argument, until it is ended. The bench's own program loads every library of the
// program besides, which a bare Qt window does not wait for.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    if (argc > 1) window.setWindowTitle(QString::fromLocal8Bit(argv[1]));
    window.resize(1440, 900);
    window.show();
    return QApplication::exec();
}
