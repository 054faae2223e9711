#pragma once

#include <QHashFunctions>

#include <sys/ioctl.h>

namespace corvane {

// The pixel size of one character cell, from which the window size told to a terminal's program is
// computed.
class CellPixels {
public:
    // Values below 1 become 1.
    CellPixels(int width, int height);
    // The cell size used until a view reports one: 16 × 32.
    static CellPixels nominal() { return CellPixels(16, 32); }

    int width() const { return m_width; }
    int height() const { return m_height; }

    // Rows and columns as given, pixels as columns × width and rows × height; every value is
    // clamped to 0 … 65,535.
    winsize windowSize(int columns, int rows) const;

    bool operator==(const CellPixels&) const = default;

private:
    int m_width;
    int m_height;
};

inline size_t qHash(CellPixels cell, size_t seed = 0) noexcept {
    return qHashMulti(seed, cell.width(), cell.height());
}

} // namespace corvane
