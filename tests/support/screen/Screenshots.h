#pragma once

// Looking at what a real window system shows: grabs through the X server and measurements of them.
// A check compares measurements (a colour at a point, a box of drawn pixels, a share of changed pixels),
// never whole images.

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

#include <QList>

#include <gtest/gtest.h>

#include <optional>

class QWidget;

namespace corvane::test {

// The window's pixels as the X server has them, once it is exposed; a null image when it never is.
QImage grabWindow(QWidget* window, int timeoutMs = 5000);
// The pixels of an X window given by its id (another program's window).
QImage grabWindowId(quintptr windowId);

QColor colorAt(const QImage& image, QPoint point);
// The smallest box holding every pixel that differs from `background` by more than `tolerance` in a channel.
QRect drawnBox(const QImage& image, const QColor& background, int tolerance = 8);
// The share (0…1) of pixels that differ by more than `tolerance` in a channel; images of different sizes
// differ wholly.
double changedShare(const QImage& a, const QImage& b, int tolerance = 8);
// True when `a` and `b` match within `tolerance` in every channel.
bool sameColor(const QColor& a, const QColor& b, int tolerance = 2);
// The darkest grey level inside a box of the image: how strongly something is drawn there.
int darkest(const QImage& image, const QRect& box);

// Where each visible small spinner inside `window` is, in the window's pixels.
QList<QRect> spinnerBoxes(QWidget* window);
// Whether each of `boxes` shows a small turning spinner, judged from two grabs of the window a moment apart:
// a grey ring of spokes round an empty centre (not a filled square or bar, nothing of a colour), drawn anew
// between the grabs as it turns.
::testing::AssertionResult spinnersLook(const QImage& before, const QImage& after, const QList<QRect>& boxes);
// Whether `window` shows `count` spinners that look and turn as `spinnersLook` says, from two grabs of it
// 400 ms apart; the grabs are kept under `check` when it fails, or always with CORVANE_WALK_KEEP_GRABS=1.
::testing::AssertionResult spinnersTurn(QWidget* window, const QString& check, int count = 1);
// Whether every visible divider of `window` (a thin line between its parts, across a column or between
// columns) is drawn in the grab as one faint line of the look's edge colour: no darker than the palette's
// edge colour, and one pixel thick. Fails when it finds none.
::testing::AssertionResult dividersLook(const QImage& grab, QWidget* window);

// Black on white for the window and its children, whatever the style's palette, so that drawn boxes are
// measured against a known background.
void paintWhite(QWidget& window);

// Keeps images of a failing check: writes each to the build's "screenshots" folder and returns the paths
// joined for a failure message.
QString keepImages(const QString& check, std::initializer_list<std::pair<QString, QImage>> images);

} // namespace corvane::test
