#pragma once

#include <QImage>
#include <QObject>
#include <QSizeF>
#include <QTextObjectInterface>

class QTextDocument;

namespace corvane {

// Draws an image of the preview scaled down to the width of its text column, never up.
class FittedImageCell : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    static constexpr int objectType = QTextFormat::UserObject + 1;
    static constexpr int imageProperty = QTextFormat::UserProperty + 1;
    // The space kept free on either side of the column.
    static constexpr double padding = 5;

    // The one handler, on the main thread.
    static FittedImageCell& shared();
    // The format of an object character that shows `image`.
    static QTextCharFormat format(const QImage& image);

    // The image's own size in a column `width` wide: empty without pixels, at least 16 points available.
    static QSizeF fitted(QSizeF natural, double width);

    QSizeF intrinsicSize(QTextDocument* document, int position, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int position,
                    const QTextFormat& format) override;

private:
    FittedImageCell() = default;
};

} // namespace corvane
