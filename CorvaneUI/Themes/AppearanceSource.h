#pragma once

#include <QColor>
#include <QObject>

#include <optional>

namespace corvane {

// One reading of the application's light or dark appearance: the desktop portal's colour scheme when the
// portal answered (0 no preference, 1 dark, 2 light), else the colour of the palette's windows.
struct AppearanceReading {
    std::optional<uint> colorScheme;
    std::optional<QColor> window;

    bool operator==(const AppearanceReading&) const = default;
};

// Where the application's appearance is read from. `changed` says only that it may have changed: a
// listener reads `current()` again.
class AppearanceSource : public QObject {
    Q_OBJECT

public:
    ~AppearanceSource() override;

    // None while there is nothing to read (no portal answer yet and no application palette).
    virtual std::optional<AppearanceReading> current() const = 0;

Q_SIGNALS:
    void changed();

protected:
    explicit AppearanceSource(QObject* parent = nullptr)
        : QObject(parent) {}
};

} // namespace corvane
