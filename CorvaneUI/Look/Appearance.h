#pragma once

#include <QPalette>

namespace corvane {

// The accessibility settings the views follow. Qt cannot read the desktop's "differentiate without colour"
// or "increased contrast" here, so both stay off unless set; tests set them to check both drawings.
struct Appearance {
    bool differentiateWithoutColor = false;
    bool increasedContrast = false;

    // The program's one value; main thread.
    static const Appearance& current();
    static void setCurrent(const Appearance& appearance);

    // Whether a palette draws dark: its window colour is darker than its text.
    static bool isDark(const QPalette& palette);

    bool operator==(const Appearance&) const = default;
};

} // namespace corvane
