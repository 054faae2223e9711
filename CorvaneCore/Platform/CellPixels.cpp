/*
 * Turns a terminal's columns and rows into a winsize, with cell sizes of at least 1.
 */
#include "CorvaneCore/Platform/CellPixels.h"

#include <algorithm>

namespace corvane {

namespace {

unsigned short clampedToShort(long long value) {
    return static_cast<unsigned short>(std::clamp<long long>(value, 0, 65535));
}

} // namespace

CellPixels::CellPixels(int width, int height)
    : m_width(std::max(width, 1))
    , m_height(std::max(height, 1)) {}

winsize CellPixels::windowSize(int columns, int rows) const {
    winsize size{};
    size.ws_row = clampedToShort(rows);
    size.ws_col = clampedToShort(columns);
    // Widened before multiplying so that int cannot overflow: 5000 columns of 16 pixels give
    // 80000, stored as 65535.
    size.ws_xpixel = clampedToShort(static_cast<long long>(columns) * m_width);
    size.ws_ypixel = clampedToShort(static_cast<long long>(rows) * m_height);
    return size;
}

} // namespace corvane
