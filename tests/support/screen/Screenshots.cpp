#include "support/screen/Screenshots.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QPalette>
#include <QRegularExpression>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdlib>

namespace corvane::test {

QImage grabWindow(QWidget* window, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!(window->windowHandle() && window->windowHandle()->isExposed()) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!window->windowHandle() || !window->windowHandle()->isExposed()) return {};
    // The X server draws what was flushed; let the last paint reach it.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    return screen->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

QImage grabWindowId(quintptr windowId) {
    return QGuiApplication::primaryScreen()->grabWindow(windowId).toImage().convertToFormat(QImage::Format_RGB32);
}

QColor colorAt(const QImage& image, QPoint point) {
    return image.valid(point) ? image.pixelColor(point) : QColor();
}

namespace {
bool differs(QRgb a, QRgb b, int tolerance) {
    return std::abs(qRed(a) - qRed(b)) > tolerance || std::abs(qGreen(a) - qGreen(b)) > tolerance ||
           std::abs(qBlue(a) - qBlue(b)) > tolerance;
}
} // namespace

QRect drawnBox(const QImage& image, const QColor& background, int tolerance) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const QRgb bg = background.rgb();
    int left = rgb.width(), top = rgb.height(), right = -1, bottom = -1;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            if (!differs(line[x], bg, tolerance)) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return {};
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

double changedShare(const QImage& a, const QImage& b, int tolerance) {
    if (a.size() != b.size()) return 1.0;
    if (a.isNull()) return 0.0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    qint64 changed = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) changed += differs(p[col], q[col], tolerance) ? 1 : 0;
    }
    return double(changed) / (double(x.width()) * x.height());
}

bool sameColor(const QColor& a, const QColor& b, int tolerance) {
    return a.isValid() && b.isValid() && !differs(a.rgb(), b.rgb(), tolerance);
}

QString keepImages(const QString& check, std::initializer_list<std::pair<QString, QImage>> images) {
    // Beside the test executable, which lies in the build folder's bin/.
    QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots"));
    folder.mkpath(QStringLiteral("."));
    QStringList paths;
    QString safe = check;
    safe.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
    for (const auto& [name, image] : images) {
        const QString path = folder.absoluteFilePath(safe + QLatin1Char('-') + name + QStringLiteral(".png"));
        image.save(path);
        paths << path;
    }
    return QStringLiteral("kept: ") + paths.join(QStringLiteral(", "));
}

int darkest(const QImage& image, const QRect& box) {
    int least = 255;
    const QRect inside = box & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            least = std::min(least, qGray(image.pixel(x, y)));
    return least;
}

void paintWhite(QWidget& window) {
    window.setAutoFillBackground(true);
    QPalette light = window.palette();
    light.setColor(QPalette::Window, Qt::white);
    light.setColor(QPalette::Base, Qt::white);
    light.setColor(QPalette::WindowText, Qt::black);
    light.setColor(QPalette::Text, Qt::black);
    window.setPalette(light);
}

} // namespace corvane::test
