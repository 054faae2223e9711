#include "CorvaneUI/Look/SymbolIcons.h"

#include "CorvaneUI/Machines/MachinesModel.h"

#include "support/LogCapture.h"

#include <QImage>
#include <QSet>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::LogCapture;

constexpr int side = 32;

QImage rendered(const std::function<void(QPainter&)>& draw) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    draw(painter);
    painter.end();
    return image;
}

QImage drawnSymbol(const QString& symbol) {
    return rendered([&](QPainter& painter) {
        SymbolIcons::paintDrawn(painter, QRectF(0, 0, side, side), symbol, Qt::black);
    });
}

// The share of pixels that differ by more than a quarter in a channel (a white figure on a black disc differs
// from the plain disc in colour, not in coverage).
double differingShare(const QImage& a, const QImage& b) {
    int differing = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (std::abs(qAlpha(p) - qAlpha(q)) > 64 || std::abs(qRed(p) - qRed(q)) > 64) ++differing;
        }
    return double(differing) / (side * side);
}

const QImage& plainDisc() {
    static const QImage disc = rendered([](QPainter& painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawEllipse(QRectF(0, 0, side, side));
    });
    return disc;
}

TEST(SymbolIcons, EverySymbolOfTheTableHasADrawingOfItsOwnThatIsNoDisc) {
    const QImage empty = rendered([](QPainter&) {});
    LogCapture log;
    for (const QString& symbol : SymbolIcons::symbols()) {
        SCOPED_TRACE(symbol.toStdString());
        const QImage image = drawnSymbol(symbol);
        EXPECT_GT(differingShare(image, empty), 0.02) << "draws next to nothing";
        // A filled disc is what "circle.fill" means; any other symbol drawn as one fell through the table.
        if (symbol != u"circle.fill") {
            EXPECT_GT(differingShare(image, plainDisc()), 0.03);
        }
    }
    EXPECT_TRUE(log.take(QtWarningMsg).isEmpty());
    // A symbol whose colour carries its meaning is never swapped for a theme's icon.
    for (const char* state : {"play.circle.fill", "xmark.circle.fill", "circle", "stop.circle.fill"})
        EXPECT_FALSE(SymbolIcons::themeName(QString::fromLatin1(state))) << state;
}

// Names that stand for the same thing share a drawing; any other symbol drawn like another fell into its
// branch by a shared prefix or suffix.
TEST(SymbolIcons, NoTwoSymbolsShareADrawingUnlessTheyNameTheSameThing) {
    const QList<QSet<QString>> alike{
        {"sidebar.left", "sidebar.leading"},
        {"apple.terminal", "terminal"},
        {"desktopcomputer", "laptopcomputer.and.iphone"},
    };
    const auto sameThing = [&](const QString& a, const QString& b) {
        return std::any_of(alike.begin(), alike.end(), [&](const QSet<QString>& names) {
            return names.contains(a) && names.contains(b);
        });
    };
    const QStringList symbols = SymbolIcons::symbols();
    QList<QImage> images;
    for (const QString& symbol : symbols)
        images.append(drawnSymbol(symbol));
    for (qsizetype i = 0; i < symbols.size(); ++i)
        for (qsizetype j = i + 1; j < symbols.size(); ++j) {
            if (sameThing(symbols[i], symbols[j])) continue;
            EXPECT_GT(differingShare(images[i], images[j]), 0.01)
                << symbols[i].toStdString() << " is drawn as " << symbols[j].toStdString();
        }
}

TEST(SymbolIcons, ASymbolTheTableLacksIsSaidOnceAndDrawnAsNoDisc) {
    LogCapture log;
    const QImage image = drawnSymbol(QStringLiteral("no.such.symbol"));
    drawnSymbol(QStringLiteral("no.such.symbol"));
    EXPECT_GT(differingShare(image, plainDisc()), 0.1);
    EXPECT_EQ(log.take(QtWarningMsg).filter(QStringLiteral("no.such.symbol")).size(), 1);
}

// The computer icons a person picks from, as the picker paints them at its size: each a figure of its own.
TEST(SymbolIcons, EachComputerIconIsAFigureOfItsOwn) {
    constexpr int small = 20;
    const auto painted = [](const QString& symbol) {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        SymbolIcons::paint(painter, QRectF(0, 0, small, small), symbol, Qt::black);
        painter.end();
        return image;
    };
    LogCapture log;
    const QImage unknown = painted(QStringLiteral("no.such.computer"));
    log.take(QtWarningMsg);
    QStringList symbols = MachinesModel::icons;
    ASSERT_EQ(symbols.size(), 14);
    QList<QImage> images;
    for (const QString& symbol : symbols + QStringList{QStringLiteral("questionmark.square.dashed")}) {
        SCOPED_TRACE(symbol.toStdString());
        images.append(painted(symbol));
        EXPECT_GT(differingShare(images.last(), unknown), 0.01) << "drawn as a symbol the table lacks";
        EXPECT_GT(differingShare(images.last(), plainDisc()), 0.03);
    }
    EXPECT_TRUE(log.take(QtWarningMsg).isEmpty());
    for (qsizetype i = 0; i < symbols.size(); ++i)
        for (qsizetype j = i + 1; j < symbols.size(); ++j)
            EXPECT_NE(images[i], images[j]) << symbols[i].toStdString() << " looks like " << symbols[j].toStdString();
}

} // namespace
} // namespace corvane
