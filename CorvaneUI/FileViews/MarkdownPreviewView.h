#pragma once

#include "CorvaneCore/ProjectFiles/MarkdownPreview.h"
#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Files/ProjectFileEvent.h"
#include "CorvaneModel/Themes/TerminalTheme.h"
#include "CorvaneUI/FileViews/EditorPalette.h"
#include "CorvaneUI/FileViews/MarkdownPreviewImages.h"
#include "CorvaneUI/FileViews/MarkdownPreviewText.h"
#include "CorvaneUI/FileViews/TextFindBar.h"
#include "CorvaneUI/Terminal/OwnedTask.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QProperty>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QTextDocument;

namespace corvane {

class EditorBuffer;
class MarkdownPreviewTextView;
class ProjectFileSystem;
class WallClock;

// One editor buffer's Markdown shown formatted, read-only and selectable: re-rendered off the main thread
// after each pause in typing or on a change of the editor font, repainted with the theme, kept at the
// reader's place across re-renders, reporting the source line at its top; its links followed, its images
// read here or watched on another computer. A view keeps the buffer it was made with.
class MarkdownPreviewView : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        TerminalTheme theme = TerminalTheme::corvaneLight();
        std::optional<int> startLine;
        std::function<void(int line)> onScrolled;
        // Routes a link that is not an anchor of this document; may answer an anchor to scroll to.
        std::function<std::optional<QString>(const QString& link)> onLink;
        std::function<void()> onEscape;
        // A find request present when the view is made is not performed.
        std::optional<TextFindRequest> findRequest;
    };

    static constexpr std::chrono::milliseconds pause{150};
    // A document of more top-level blocks than `headFrom`, shown for the first time, shows its first
    // `headBlocks` while the whole of it is built.
    static constexpr qsizetype headFrom = 1000;
    static constexpr qsizetype headBlocks = 200;

    MarkdownPreviewView(EditorBuffer& buffer, Inputs inputs, WallClock& clock, QWidget* parent = nullptr);
    ~MarkdownPreviewView() override;

    // The steps of every update: the actions copied, the theme painted, a focus and a find request served.
    void setTheme(const TerminalTheme& theme);
    void setActions(std::function<void(int)> onScrolled,
                    std::function<std::optional<QString>(const QString&)> onLink,
                    std::function<void()> onEscape);
    // Moves the keyboard into the preview on the next turn, then calls `onFocused`, also when the preview
    // has gone by then.
    void takeKeyboard(std::function<void()> onFocused);
    void setFindRequest(const std::optional<TextFindRequest>& request);
    void perform(TextFindAction action);

    MarkdownPreviewTextView& textView() const { return *m_textView; }
    TextFindBar& findBar() const { return *m_findBar; }
    const std::optional<MarkdownPreviewText::Output>& output() const { return m_output; }
    const EditorPalette& palette() const { return m_palette; }
    MarkdownPreviewText style() const;

    // The source line at the top of the text; none without text.
    std::optional<int> topLine() const;
    // Brings the line holding the location to the top; with `reporting` the new top line is reported as
    // the person's scroll.
    void scrollToLocation(int location, bool reporting);
    void goToAnchor(const QString& anchor);
    void linkClicked(const QString& link);

    // What another computer's image bookkeeping holds (for the watch and the refresh).
    QSet<QString> freshImages() const;
    const QHash<QString, QStringList>& watchedImages() const { return m_watchedImages; }
    int imageEventSerial() const { return m_imageEventSerial; }
    void imagesChanged(const QList<ProjectFileChange>& changes);

    // How many texts were shown, whole or in part (tests count renders by it).
    int draws() const { return m_draws; }
    // How many of them were whole builds, made away from the main thread.
    int wholeBuilds() const { return m_wholeBuilds; }
    int parses() const { return m_parses; }

    void tearDown();

private:
    struct Cached {
        MarkdownPreviewImages::Stamp stamp;
        QImage image;
    };
    struct Replacing {
        MarkdownPreview preview;
        MarkdownPreviewText::Output output;
        // What the two documents share, when a worker found it already.
        std::optional<MarkdownPreviewText::Common> common;
    };

    void showBuffer(const std::optional<int>& startLine);
    void paint(const EditorPalette& palette);
    void observe();
    void render(bool immediately);
    QCoro::Task<> rendering(bool immediately, CancellationToken cancelled);
    // Applies an incremental change to the shown text at once, or starts a whole build; a later draw
    // overtakes a whole build still running.
    void draw(const MarkdownPreview& preview, bool keepingPlace, const std::optional<Replacing>& replacing);
    QCoro::Task<> building(MarkdownPreview preview, MarkdownPreviewText with, bool keepingPlace,
                           CancellationToken cancelled);
    // Shows a document built on a worker in place of the shown one.
    void install(std::unique_ptr<QTextDocument> document, MarkdownPreviewText::Output output,
                 MarkdownPreview preview, const MarkdownPreviewText& with);
    // What every draw does around the new text: the selection put back, the place kept or the start
    // line gone to.
    void drawn(const std::optional<int>& place, bool tracked, int anchor, int position);
    void settle(bool tracking);
    void scrolled();
    std::optional<int> locationOfLine(int line) const;

    // Images (another computer's are watched).
    QHash<QString, MarkdownPreviewImages::Stamp> knownStamps() const;
    // `decoded` holds the images of the files that came with data, decoded away from the main thread.
    void keep(const QHash<QString, MarkdownPreviewImages::File>& files, const QSet<QString>& answered,
              int lookedAt, const QHash<QString, QImage>& decoded);
    void watchImages(const MarkdownPreview& preview, const QString& folder,
                     std::shared_ptr<const ProjectFileSystem> fileSystem);
    OwnedTask watching(QStringList paths, std::shared_ptr<const ProjectFileSystem> fileSystem,
                       CancellationToken cancelled);
    // Ends the image watch: its loop waits on a stream that may never answer again, so its frame is
    // destroyed rather than left suspended (later when the loop itself is what asked).
    void endImageWatch();
    void refreshImages();
    QCoro::Task<> refreshing(CancellationToken cancelled);
    void refreshImagesChanged(int since);
    QString machineFolder() const;

    QPointer<EditorBuffer> m_buffer;
    WallClock& m_clock;
    Inputs m_inputs;
    MarkdownPreviewTextView* m_textView;
    TextFindBar* m_findBar;

    EditorPalette m_palette;
    std::optional<EditorPalette> m_painted;
    std::optional<MarkdownPreview> m_preview;
    QHash<QString, QImage> m_images;
    // The body rows drawn of each long table the person asked to see more of, by its source line.
    QHash<int, int> m_tableRowsShown;
    QHash<QString, Cached> m_imageCache;
    int m_imageEventSerial = 0;
    QHash<QString, int> m_imageLooked;
    QHash<QString, int> m_imageChanged;
    QHash<QString, QStringList> m_watchedImages;
    std::unique_ptr<CancellationSource> m_imageWatch;
    std::shared_ptr<OwnedTask> m_imageWatchLoop;
    bool m_inImageWatchStep = false;
    std::unique_ptr<CancellationSource> m_imageRefresh;
    std::unique_ptr<CancellationSource> m_rendering;
    std::optional<MarkdownPreviewText::Output> m_output;
    // The model the shown output was built from; `m_preview` may be newer while a whole build runs.
    std::optional<MarkdownPreview> m_outputPreview;
    // Counts the changes of `m_outputPreview`: a render compares against the one it began with.
    int m_outputSerial = 0;
    // The shown text is a long document's first screens while the whole of it is built.
    bool m_outputPartial = false;
    std::unique_ptr<CancellationSource> m_building;
    qint64 m_renderedRevision = -1;
    double m_renderedSize = 0;
    bool m_renderStarted = false;
    std::optional<int> m_pendingLine;
    bool m_tracksScrolling = false;
    std::optional<int> m_lastReportedLine;
    bool m_personScrolled = false;
    int m_findSerial = 0;
    bool m_tornDown = false;
    int m_draws = 0;
    int m_wholeBuilds = 0;
    int m_parses = 0;
    QPropertyNotifier m_revisionNotifier;
    QPropertyNotifier m_fontNotifier;

    // Last: ends the coroutines' hold on the view before anything they read goes.
    LifetimeGuard m_lifetime;
};

} // namespace corvane
