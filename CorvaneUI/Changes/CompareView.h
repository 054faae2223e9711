#pragma once

#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Files/LineDiff.h"
#include "CorvaneUI/Editors/EditorBuffer.h"

#include <QCoro/QCoroTask>
#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QStackedLayout;

namespace corvane {

class DiffHunkList;
class ElidedText;
class FileServices;

// The sheet that shows how the person's version of an open file differs from the version now on disk (or
// on another computer) after an outside change met unsaved edits; it reloads, keeps the person's version
// or closes. The comparison runs on a worker, again whenever the conflict or the text changes; an answer
// overtaken by a newer comparison is dropped, and the last answer stays shown until the next one.
class CompareView final : public QDialog {
    Q_OBJECT

public:
    enum class Shown { noLongerDiffers, progress, identical, tooLarge, hunks };

    // `machineName`: none for this computer's file, else the computer's shown name or "its computer".
    // `dismiss` ends the comparing; the owner then closes the sheet.
    // `services`: whose text size the lines follow; none keeps the default size.
    CompareView(std::shared_ptr<EditorBuffer> buffer, std::optional<QString> machineName,
                std::function<void()> dismiss, QWidget* parent = nullptr, FileServices* services = nullptr);
    ~CompareView() override;

    // The view as a plain widget, for a sheet of its owner's that holds it.
    static CompareView* inSheet(std::shared_ptr<EditorBuffer> buffer, std::optional<QString> machineName,
                                std::function<void()> dismiss, QWidget* sheet, FileServices* services);

    // About 760x520 however it is held: a sheet around it opens at the view's own size.
    QSize sizeHint() const override;
    qreal fontSize() const { return m_fontSize; }

    // "on disk", or "on" the computer.
    QString there() const;

    // -- wording; `there` is the place phrase --
    static QString title(const LineDiff::Hunk& hunk, const QString& there);
    static QString spoken(const LineDiff::Line& line, const QString& there);
    static QString tooLargeMessage(const LineDiff::TooLarge& tooLarge, const QString& there);
    // "3 lines only in yours · 5 only on disk" while the last answer holds hunks.
    std::optional<QString> summary() const;

    // -- what is shown --
    const std::optional<LineDiff::Result>& result() const { return m_result; }
    Shown shown() const { return m_shown; }
    qint64 comparisonsStarted() const { return m_serial; }
    QString headerTitle() const;
    QString legendRemoved() const;
    QString legendAdded() const;
    QString summaryShown() const;
    // The text of the centred message; empty when none shows.
    QString messageShown() const;
    QPushButton* reloadButton() const { return m_reload; }
    QPushButton* keepButton() const { return m_keep; }
    QPushButton* closeButton() const { return m_close; }
    DiffHunkList* hunkList() const { return m_list; }

    void reject() override;

private:
    struct Inputs {
        std::optional<EditorBuffer::Conflict> conflict;
        qint64 revision = 0;
        bool operator==(const Inputs&) const = default;
    };

    Inputs inputs() const;
    void inputsMayHaveChanged();
    void compare();
    QCoro::Task<> comparing(qint64 serial, QString text, QByteArray bytes);
    void refresh();
    void closeSheet();

    std::shared_ptr<EditorBuffer> m_buffer;
    std::optional<QString> m_machineName;
    std::function<void()> m_dismiss;
    std::optional<LineDiff::Result> m_result;
    std::optional<Inputs> m_compared;
    qint64 m_serial = 0;
    Shown m_shown = Shown::progress;
    qreal m_fontSize = 12;

    ElidedText* m_title;
    QLabel* m_removedText;
    QLabel* m_addedText;
    QLabel* m_summary;
    QStackedLayout* m_content;
    QLabel* m_message;
    QWidget* m_messagePage;
    QWidget* m_progressPage;
    DiffHunkList* m_list;
    QPushButton* m_reload;
    QPushButton* m_keep;
    QPushButton* m_close;
    LifetimeGuard m_lifetime;
};

} // namespace corvane
