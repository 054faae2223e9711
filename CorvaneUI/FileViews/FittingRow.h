#pragma once

#include <QLabel>
#include <QList>
#include <QPointer>
#include <QWidget>

namespace corvane {

// A strip of a symbol, a statement, an optional short note and controls, in the first arrangement that
// fits its width: all in one row; the statement wrapping above the note and a row of controls at the
// trailing edge; (where allowed) the controls stacked there instead. Controls keep their natural size and
// are never cut; texts are plain. A divider runs along its foot.
class FittingRow : public QWidget {
    Q_OBJECT

public:
    enum class Arrangement { row, wrapped, stacked };

    struct Look {
        int horizontalPadding = 10;
        int verticalPadding = 6;
        // Between the lines of the wrapped arrangements.
        int lineSpacing = 6;
        bool mayStackControls = true;
    };

    FittingRow(Look look, QWidget* parent = nullptr);

    void setSymbol(const QString& symbol, const QColor& tint);
    void setStatement(const QString& text);
    // Shown elided, at most 260 wide, with itself as tooltip; empty: none.
    void setNote(const QString& text);
    // The row owns the controls from now on; the old ones go.
    void setControls(QList<QWidget*> controls);

    QString statement() const { return m_statement->text(); }
    QString note() const { return m_noteText; }
    const QList<QPointer<QWidget>>& controls() const { return m_controls; }
    QLabel* statementLabel() const { return m_statement; }
    // The arrangement the width picks.
    Arrangement arrangement(int width) const;
    Arrangement arrangement() const { return arrangement(width()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    static constexpr int noteWidth = 260;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Places the children for a width, or only measures: the height it takes.
    int place(int width, bool moving) const;
    int rowWidth() const;
    int noteShownWidth() const;

    Look m_look;
    QLabel* m_symbol;
    QLabel* m_statement;
    QLabel* m_note;
    QString m_noteText;
    QList<QPointer<QWidget>> m_controls;
};

} // namespace corvane
