// The toolbar's symbols on a real X server, with no icon theme and with the one the installer installs: each
// is a picture of its own, never the filled disc that stood for a symbol without a drawing.
#include "../../CorvaneUI/Window/AppModelSupport.h"

#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Root/RootToolbar.h"
#include "support/screen/Screenshots.h"

#include <QIcon>
#include <QMainWindow>

#include <cmath>

using namespace corvane;
using namespace corvane::test;

namespace {

// Whether the drawn pixels of `image` (those unlike `background`) make a filled disc: about square, the
// middle of the inscribed circle covered, its corners bare.
bool isFilledDisc(const QImage& image, const QColor& background) {
    const QRect box = drawnBox(image, background, 24);
    if (!box.isValid() || box.width() < 6) return false;
    const double aspect = double(box.width()) / box.height();
    if (aspect < 0.8 || aspect > 1.25) return false;
    const QPointF centre = QRectF(box).center();
    const double radius = std::min(box.width(), box.height()) / 2.0;
    int inside = 0, insideInked = 0, corners = 0, cornersInked = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const double distance = std::hypot(x + 0.5 - centre.x(), y + 0.5 - centre.y());
            const bool inked = !sameColor(image.pixelColor(x, y), background, 24);
            if (distance < radius * 0.8) {
                ++inside;
                insideInked += inked;
            } else if (distance > radius * 1.15) {
                ++corners;
                cornersInked += inked;
            }
        }
    return inside > 0 && insideInked > 0.9 * inside && cornersInked < 0.15 * std::max(corners, 1);
}

} // namespace

TEST_F(WindowModelTest, NoToolbarSymbolIsAFilledDisc) {
    auto model = make();
    for (const bool themed : {false, true}) {
        SCOPED_TRACE(themed ? "with the installed icon theme" : "without an icon theme");
        if (themed) {
            SymbolIcons::useFallbackTheme();
            // Every theme name of the table is in the installed theme.
            for (const QString& symbol : SymbolIcons::symbols()) {
                if (const std::optional<QString> name = SymbolIcons::themeName(symbol)) {
                    EXPECT_TRUE(QIcon::hasThemeIcon(*name)) << symbol.toStdString() << ": " << name->toStdString();
                }
            }
        } else {
            // The platform's own theme, which holds none of the names, and nothing to fall back on.
            QIcon::setFallbackThemeName(QIcon::themeName());
            QIcon::setThemeSearchPaths(QIcon::themeSearchPaths());
        }
        QMainWindow window;
        auto* bar = new RootToolbar(MenuParts::of(*model));
        window.addToolBar(bar);
        window.setCentralWidget(new QWidget);
        window.resize(640, 120);
        window.show();
        const QImage shown = grabWindow(&window);
        ASSERT_FALSE(shown.isNull());
        const QString kept =
            keepImages(themed ? QStringLiteral("toolbar-symbols-themed") : QStringLiteral("toolbar-symbols-drawn"),
                       {{"shown", shown}});
        const qreal ratio = window.devicePixelRatioF();
        for (const RootToolbar::Look& look : bar->shown()) {
            SCOPED_TRACE(look.symbol.toStdString());
            QWidget* button = bar->widgetForAction(bar->action(look.item));
            ASSERT_NE(button, nullptr);
            const QRect place(button->mapTo(&window, QPoint(0, 0)) * ratio, button->size() * ratio);
            const QImage part = shown.copy(place);
            const QColor background = colorAt(part, QPoint(1, 1));
            EXPECT_TRUE(drawnBox(part, background, 24).isValid()) << "nothing drawn " << kept.toStdString();
            EXPECT_FALSE(isFilledDisc(part, background)) << kept.toStdString();
        }
    }
}
