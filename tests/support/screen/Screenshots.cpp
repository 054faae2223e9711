/*
 * Grabs windows from the screen and judges what was drawn in them. The image functions work on
 * pixels alone, while the spinner and divider checks take boxes from the live widgets, in window
 * coordinates, and look at the same coordinates in a grab. No scaling is applied between the two,
 * so those checks need grabs with one image pixel per widget unit. The checks collect every fault
 * before they answer, so one failure message can name several widgets.
 */
#include "support/screen/Screenshots.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFrame>
#include <QGuiApplication>
#include <QPalette>
#include <QRegularExpression>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdlib>

namespace corvane::test {

// Turns the event loop until the window is exposed, as a grab before that has nothing of it to
// read. A null image means it was not exposed in time.
QImage grabWindow(QWidget* window, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!(window->windowHandle() && window->windowHandle()->isExposed()) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The loop above also ends at the deadline, so the condition is tested again. The handle
    // itself may be missing while the widget has no native window.
    if (!window->windowHandle() || !window->windowHandle()->isExposed()) return {};
    // The X server draws what was flushed; let the last paint reach it.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    // One fixed pixel format lets later code compare grabs and read their rows as QRgb.
    return screen->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// Takes a bare window id, so there is no exposure to wait for: the caller has to know that the
// window is already drawn.
QImage grabWindowId(quintptr windowId) {
    return QGuiApplication::primaryScreen()->grabWindow(windowId).toImage().convertToFormat(QImage::Format_RGB32);
}

// A point outside the image gives an invalid colour, which sameColor never accepts as equal.
QColor colorAt(const QImage& image, QPoint point) {
    return image.valid(point) ? image.pixelColor(point) : QColor();
}

namespace {
// Channels are compared one by one and alpha is ignored. The tolerance itself still counts as
// equal: with 8, red 100 and 108 are the same, 100 and 109 differ.
bool differs(QRgb a, QRgb b, int tolerance) {
    return std::abs(qRed(a) - qRed(b)) > tolerance || std::abs(qGreen(a) - qGreen(b)) > tolerance ||
           std::abs(qBlue(a) - qBlue(b)) > tolerance;
}
} // namespace

QRect drawnBox(const QImage& image, const QColor& background, int tolerance) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const QRgb bg = background.rgb();
    // The edges start inside out, so the first differing pixel sets all four; right stays at -1
    // when there is none.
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
    // Both corners are part of the box: left 3 and right 7 make it 5 wide.
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

double changedShare(const QImage& a, const QImage& b, int tolerance) {
    // Sizes come first, so a null image against a real one counts as wholly changed. Two null
    // images then give 0, which also keeps the division below from having a zero divisor.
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

// Invalid colours are never the same as anything, not even as each other.
bool sameColor(const QColor& a, const QColor& b, int tolerance) {
    return a.isValid() && b.isValid() && !differs(a.rgb(), b.rgb(), tolerance);
}

QString keepImages(const QString& check, std::initializer_list<std::pair<QString, QImage>> images) {
    // Beside the test executable, which lies in the build folder's bin/.
    QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots"));
    folder.mkpath(QStringLiteral("."));
    QStringList paths;
    QString safe = check;
    // Only the check's name is cleaned: "Spinner/dark" becomes "Spinner_dark", and an image
    // "before" is kept as Spinner_dark-before.png. Image names go in as given, so they must suit a
    // file name. A repeated check overwrites its earlier pictures.
    safe.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
    for (const auto& [name, image] : images) {
        const QString path = folder.absoluteFilePath(safe + QLatin1Char('-') + name + QStringLiteral(".png"));
        image.save(path);
        paths << path;
    }
    return QStringLiteral("kept: ") + paths.join(QStringLiteral(", "));
}

// A box that lies outside the image leaves nothing to loop over and gives 255, as if all were
// white.
int darkest(const QImage& image, const QRect& box) {
    int least = 255;
    const QRect inside = box & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            least = std::min(least, qGray(image.pixel(x, y)));
    return least;
}

QList<QRect> spinnerBoxes(QWidget* window) {
    QList<QRect> boxes;
    // Searches all descendants and matches by class name, so the widget's header is not needed
    // here. Hidden spinners are left out, and each box is mapped to the window's coordinates to
    // fit a grab of it.
    for (QWidget* widget : window->findChildren<QWidget*>())
        if (widget->inherits("corvane::Spinner") && widget->isVisible())
            boxes.append(QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()));
    return boxes;
}

::testing::AssertionResult spinnersLook(const QImage& before, const QImage& after,
                                        const QList<QRect>& boxes) {
    if (boxes.isEmpty()) return ::testing::AssertionFailure() << "no spinner shows";
    QStringList faults;
    int turned = 0;
    // The largest difference among the three channels; above 24 a pixel counts as ink.
    const auto apart = [](const QColor& a, const QColor& b) {
        return std::max(
            {std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
    };
    for (int at = 0; at < boxes.size(); ++at) {
        const QRect box = boxes[at] & before.rect();
        // The ground is what lies just left of the box.
        const QColor ground = before.pixelColor(std::max(0, box.left() - 2), box.center().y());
        int inked = 0;
        int coloured = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) {
                const QColor pixel = before.pixelColor(x, y);
                if (apart(pixel, ground) <= 24) continue;
                ++inked;
                if (pixel.hsvSaturation() > 60) ++coloured;
            }
        const QString named = QStringLiteral("spinner %1 at %2,%3: ").arg(at).arg(box.x()).arg(box.y());
        // For a 16x16 box, at least 16 and at most 128 of the 256 pixels must be inked. Together
        // with the saturation limit and the bare centre this describes a thin grey ring.
        if (inked < box.width()) faults << named + QStringLiteral("nothing drawn (%1 pixels)").arg(inked);
        if (inked * 2 > box.width() * box.height())
            faults << named + QStringLiteral("%1 of %2 pixels inked, a filled box")
                                  .arg(inked)
                                  .arg(box.width() * box.height());
        if (coloured > 0) faults << named + QStringLiteral("%1 pixels of a colour").arg(coloured);
        if (apart(before.pixelColor(box.center()), ground) > 24)
            faults << named + QStringLiteral("its centre is inked");
        // Any changed pixel in the box counts as a turn, and one turning spinner is enough for the
        // whole list.
        if (before.copy(box) != after.copy(box)) ++turned;
    }
    if (turned == 0) faults << QStringLiteral("no spinner turned between the grabs");
    if (faults.isEmpty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << faults.join(u'\n').toStdString();
}

::testing::AssertionResult spinnersTurn(QWidget* window, const QString& check, int count) {
    // Waits by handling events instead of sleeping, so timers and repaints go on and an animation
    // can advance between the grabs.
    const auto wait = [](int milliseconds) {
        QDeadlineTimer deadline(milliseconds);
        while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    // Laid out and painted once before the first grab.
    wait(150);
    const QImage before = grabWindow(window);
    if (before.isNull()) return ::testing::AssertionFailure() << "the window never shows";
    wait(400);
    const QImage after = grabWindow(window);
    // The boxes are read after the second grab but used on both, so the layout must hold still in
    // between.
    const QList<QRect> boxes = spinnerBoxes(window);
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    // With the wrong number of spinners the pixels are not judged at all; the count is the only
    // fault told.
    if (boxes.size() != count)
        result = ::testing::AssertionFailure() << boxes.size() << " spinners show, not " << count;
    else
        result = spinnersLook(before, after, boxes);
    // Passing grabs are kept only when the variable is 1, and their paths are then not reported,
    // since only a failure carries them in its message.
    if (!result || qEnvironmentVariableIntValue("CORVANE_WALK_KEEP_GRABS") == 1) {
        const QString kept = keepImages(check, {{QStringLiteral("before"), before}, {QStringLiteral("after"), after}});
        if (!result) result << "\n" << kept.toStdString();
    }
    return result;
}

::testing::AssertionResult dividersLook(const QImage& grab, QWidget* window) {
    QStringList faults;
    int found = 0;
    for (QFrame* frame : window->findChildren<QFrame*>()) {
        const bool line = frame->frameShape() == QFrame::HLine || frame->frameShape() == QFrame::VLine;
        // Accepts plain QFrame lines as well as the named divider class, whatever shape the latter
        // reports.
        if (!frame->isVisible() || !(line || frame->inherits("corvane::Divider"))) continue;
        // Direction comes from the size, not from the frame shape; a square counts as horizontal.
        const bool across = frame->width() >= frame->height();
        const QRect box(frame->mapTo(window, QPoint(0, 0)), frame->size());
        // Lines shorter than 8 pixels or partly outside the grab are passed over without a fault.
        // They do not count as found either, so a window with only such lines fails at the end.
        if ((across ? box.width() : box.height()) < 8 || !grab.rect().contains(box)) continue;
        ++found;
        const QString named = QStringLiteral("the divider at %1,%2 %3x%4 in %5: ")
                                  .arg(box.x())
                                  .arg(box.y())
                                  .arg(box.width())
                                  .arg(box.height())
                                  .arg(QString::fromLatin1(frame->parentWidget()->metaObject()->className()));
        const int edge = qGray(frame->palette().color(QPalette::Mid).rgb());
        const int drawn = darkest(grab, box);
        // Some slack for rendering: with an edge colour of grey 160, a line at 148 passes and one
        // at 147 fails. A lighter line is no fault here.
        if (drawn < edge - 12)
            faults << named + QStringLiteral("drawn at grey %1, darker than the edge colour's %2")
                                  .arg(drawn)
                                  .arg(edge);
        // Along its middle, the lines of pixels across it that are inked.
        const QColor ground = grab.pixelColor(across ? QPoint(box.center().x(), std::max(0, box.top() - 2))
                                                     : QPoint(std::max(0, box.left() - 2), box.center().y()));
        int thick = 0;
        // Steps through the divider's thickness at the middle of its length. A horizontal one
        // 200x5 has five pixels tested in one column, and exactly one may differ from the ground
        // beside the box; none at all is a fault too.
        for (int i = 0; i < (across ? box.height() : box.width()); ++i) {
            const QPoint at =
                across ? QPoint(box.center().x(), box.top() + i) : QPoint(box.left() + i, box.center().y());
            if (!sameColor(grab.pixelColor(at), ground, 8)) ++thick;
        }
        if (thick != 1) faults << named + QStringLiteral("%1 pixels thick").arg(thick);
    }
    if (found == 0) return ::testing::AssertionFailure() << "no divider shows";
    if (faults.isEmpty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << faults.join(u'\n').toStdString();
}

void paintWhite(QWidget& window) {
    // Without this a plain child widget does not fill itself with the Window colour. The palette
    // starts from the widget's own, so roles not set here stay as they were.
    window.setAutoFillBackground(true);
    QPalette light = window.palette();
    light.setColor(QPalette::Window, Qt::white);
    light.setColor(QPalette::Base, Qt::white);
    light.setColor(QPalette::WindowText, Qt::black);
    light.setColor(QPalette::Text, Qt::black);
    window.setPalette(light);
}

} // namespace corvane::test
