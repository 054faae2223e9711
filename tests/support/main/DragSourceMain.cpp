// Another program's window holding files, for the walks: the files named on the command line are dragged out
// of it as a file manager drags them, once the pointer pressed in it has moved far enough. Prints
// "ready <x> <y>" (the window's middle on the screen) once it shows, and "dropped <action>" when a drag ends.
//     corvane-drag-source <x> <y> <file>...

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <optional>

namespace {

class FilesWindow : public QWidget {
public:
    explicit FilesWindow(QList<QUrl> files)
        : m_files(std::move(files)) {
        setWindowTitle(QStringLiteral("Downloads"));
        setFixedSize(240, 160);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override { m_pressedAt = event->position().toPoint(); }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!m_pressedAt || !(event->buttons() & Qt::LeftButton) ||
            (event->position().toPoint() - *m_pressedAt).manhattanLength() < QApplication::startDragDistance())
            return;
        m_pressedAt.reset();
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        data->setUrls(m_files);
        drag->setMimeData(data);
        const Qt::DropAction done = drag->exec(Qt::CopyAction);
        std::printf("dropped %d\n", int(done));
        std::fflush(stdout);
    }

private:
    QList<QUrl> m_files;
    std::optional<QPoint> m_pressedAt;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 4) {
        std::fprintf(stderr, "usage: corvane-drag-source <x> <y> <file>...\n");
        return 2;
    }
    QList<QUrl> files;
    for (qsizetype i = 3; i < arguments.size(); ++i) files.append(QUrl::fromLocalFile(arguments[i]));
    FilesWindow window(files);
    window.move(arguments[1].toInt(), arguments[2].toInt());
    window.show();
    QTimer ready;
    QObject::connect(&ready, &QTimer::timeout, [&] {
        if (!window.windowHandle() || !window.windowHandle()->isExposed()) return;
        ready.stop();
        const QPoint middle = window.mapToGlobal(window.rect().center());
        std::printf("ready %d %d\n", middle.x(), middle.y());
        std::fflush(stdout);
    });
    ready.start(20);
    return app.exec();
}
