#pragma once

#include "CorvaneModel/Files/LineDiff.h"

#include <QColor>
#include <QList>
#include <QListView>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace corvane {

// A read-only list of line differences: per hunk a header row with the caller's title, then one row per
// line with both line numbers, a marker and the text, tinted by kind; the caller's notes above the first
// hunk. Rows are laid out only as they scroll into view. Whole rows are selected; the copy key copies
// their lines. Keys it does not use go to the page around it. Main thread only.
class DiffHunkList final : public QListView {
    Q_OBJECT

public:
    struct Row {
        enum class Kind { header, line };
        Kind kind = Kind::header;
        // 0-based positions in the hunks and in the hunk's lines (the line's only for `line`).
        int hunk = 0;
        int line = 0;

        // "h1" for the second hunk's header, "l1.2" for its third line.
        QString id() const;
        bool operator==(const Row&) const = default;
    };

    struct Content {
        QList<LineDiff::Hunk> hunks;
        std::function<QString(const LineDiff::Hunk&)> title;
        std::function<QString(const LineDiff::Line&)> spoken;
        QStringList notes;
        QColor background;
        qreal fontSize = 12;
        // The width of each line-number column; none: ceil(46 × fontSize / 12).
        std::optional<qreal> numberWidth;
    };

    // The list model's roles beside display and accessible text.
    static constexpr int idRole = Qt::UserRole + 1;

    // The most user-perceived characters a line row lays out.
    static constexpr int shownLimit = 2000;

    explicit DiffHunkList(Content content, QWidget* parent = nullptr);
    ~DiffHunkList() override;

    void setContent(Content content);
    const Content& content() const { return m_content; }
    // The width the number columns get.
    qreal usedNumberWidth() const;

    static QList<Row> rows(const QList<LineDiff::Hunk>& hunks);
    // A width at which every line number of the hunks fits, in the monospaced font of that size.
    static qreal numberWidth(const QList<LineDiff::Hunk>& hunks, qreal fontSize);
    // The first `limit` user-perceived characters of `text`; `cut` tells whether any were left out.
    static QString firstCharacters(const QString& text, int limit, bool* cut = nullptr);
    // What a line row shows of a line's text: a space for an empty text, the first 2000 characters and
    // " …" for a longer one.
    static QString shownText(const QString& text);

    // The lines of the selected rows, one per line, in order; header rows give their titles.
    QString selectedText() const;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    class Rows;
    class Delegate;

    void applyBackground();

    Content m_content;
    Rows* m_rows;
    Delegate* m_delegate;
};

} // namespace corvane
