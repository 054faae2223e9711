#pragma once

#include "CorvaneCore/Machines/MachineCheck.h"
#include "CorvaneUI/Machines/MachineWording.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace corvane {

// The rows of a computer check: a glyph for each row's verdict, the item's title and the row's sentence, all
// on the first line's baseline. The sentences come from the other computer: shown as plain text, wrapped at
// the column's width, selectable. Rows are updated in place, so that a check filling in line by line never
// lays the list out from nothing.
class MachineChecklist : public QWidget {
    Q_OBJECT

public:
    struct Rows {
        QList<MachineCheck> checks;
        QString name;
        std::function<std::optional<QString>(const MachineID&)> addedAs;
        std::optional<QString> home;
        std::optional<QString> signInLine;
        // With no action, the sign-in line shows without a button.
        std::function<void()> signIn;
    };

    static constexpr int glyphWidth = 14;
    static constexpr int columnSpacing = 10;
    static constexpr int rowSpacing = 6;

    explicit MachineChecklist(QWidget* parent = nullptr);

    void setRows(Rows rows);
    // The verdict a row shows: a reachability row with a sign-in line is a note, whatever its check says.
    static MachineWording::Verdict shownVerdict(const MachineCheck& check, const std::optional<QString>& signInLine,
                                                MachineWording::Verdict verdict);
    // The callout text style: a step under the body text.
    static QFont calloutFont(const QFont& base);

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Row {
        MachineCheck::Item item;
        MachineWording::Verdict verdict = MachineWording::Verdict::pending;
        QWidget* glyph = nullptr;
        QLabel* title = nullptr;
        // The sentence, or the sign-in line on a reachability row that has one.
        QLabel* text = nullptr;
        QPushButton* signIn = nullptr;
    };

    QWidget* glyph(MachineWording::Verdict verdict);
    QLabel* label(const QString& text, bool wraps);
    void dropRows();
    void applyFonts();
    void paintTitle(QLabel* title) const;
    int titleColumn() const;
    // Lays the rows out at `width`, placing the widgets when `place`; the height they take.
    int layOut(int width, bool place) const;

    QList<Row> m_shown;
    Rows m_rows;
};

} // namespace corvane
