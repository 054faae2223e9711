#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QDialog;

namespace corvane {

// The sheets of a window, as a person sees them: while a dialog that blocks the window shows (a sheet, a
// question, an alert, and any dialog over one of them), a veil lies over the window's content as under the
// switcher, with a shadow around each dialog where it lies over the window, and each such dialog is drawn
// with a frame. Qt Widgets has no blur, and a window has no shadow without a compositor: the veil paints
// both.
class SheetVeil final : public QWidget {
    Q_OBJECT

public:
    static constexpr int shadowRadius = 20;
    static constexpr double shadowOpacity = 0.33;
    // The name of the frame drawn inside each sheet.
    static inline const QString frameName = QStringLiteral("sheetFrame");

    // Covers `view` and follows its size; dialogs count when their owners lead back to `view`'s window.
    explicit SheetVeil(QWidget* view);
    ~SheetVeil() override;

    // The translucent fill of every veil of the window.
    static QColor fill(const QPalette& palette);
    // The dialogs shown over the window now, in the order they came.
    QList<QDialog*> sheets() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool isOurs(const QWidget* dialog) const;
    void adopt(QDialog* dialog);
    void follow();

    QWidget* m_view;
    QList<QPointer<QDialog>> m_sheets;
};

} // namespace corvane
