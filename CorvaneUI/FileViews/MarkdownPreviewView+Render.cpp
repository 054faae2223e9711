/*
 * Turns the buffer's text into the shown document in stages, with the heavy work on workers and
 * each change to the view on the main thread. A render waits out the pause, parses, gathers images
 * and then draws. A draw first tries to edit the shown document in place and otherwise builds a
 * whole new one, which is installed when ready. Because the view can change or go at any co_await,
 * each stage checks again before touching members. Scroll tracking is off while text is swapped
 * and comes back when the place has been settled.
 */
#include "CorvaneCore/Concurrency/ReleaseOnWorker.h"
#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneUI/Editors/EditorBuffer.h"
#include "CorvaneUI/FileViews/MarkdownPreviewTextView.h"
#include "CorvaneUI/FileViews/MarkdownPreviewView.h"

#include <QTextDocument>
#include <QThread>
#include <QTimer>

namespace corvane {

namespace {

// What the parsing worker hands back in one piece. For a buffer on another machine `files` and
// `images` come back empty and are filled after the parse, through that machine's file system.
struct ParsedPreview {
    MarkdownPreview preview;
    QHash<QString, MarkdownPreviewImages::File> files;
    QHash<QString, QImage> images;
    // With the shown text's document, when there was one.
    std::optional<MarkdownPreviewText::Common> common;
};


// A document built on a worker and already moved to the main thread; whoever resumes with it owns it.
struct BuiltDocument {
    QTextDocument* document = nullptr;
    MarkdownPreviewText::Output output;
};

} // namespace

// Decides by revision and font size. An unchanged revision is never parsed again: a new size alone
// redraws the model at hand, and without a model there is nothing to do.
void MarkdownPreviewView::render(bool immediately) {
    if (!m_buffer || m_tornDown) return;
    const double size = m_buffer->textFont().pointSizeF();
    const qint64 revision = m_buffer->textRevision();
    if (revision == m_renderedRevision) {
        if (size != m_renderedSize && m_preview) draw(*m_preview, true, std::nullopt);
        return;
    }
    m_rendering = std::make_unique<CancellationSource>(m_lifetime.token());
    if (m_buffer->length() > MarkdownPreview::sizeLimit) {
        // Noting the revision keeps the notice from being set again for the same text. With model
        // and output gone, a later theme or font change finds nothing to redraw, and the next text
        // that fits is treated as shown for the first time.
        m_renderedRevision = revision;
        m_building.reset();
        m_preview.reset();
        m_output.reset();
        releaseOnWorker(std::exchange(m_outputPreview, std::nullopt));
        m_outputPartial = false;
        ++m_outputSerial;
        style().tooLong(*m_textView->document());
        // The notice's new text reset the column's insets.
        m_textView->fitInset();
        return;
    }
    m_imageRefresh.reset(); // the render looks at the images itself
    m_renderStarted = true;
    rendering(immediately, m_rendering->token());
}

QCoro::Task<> MarkdownPreviewView::rendering(bool immediately, CancellationToken cancelled) {
    const auto alive = m_lifetime.watch();
    const QPointer<EditorBuffer> buffer = m_buffer;
    const qint64 revision = buffer->textRevision();
    const std::optional<MachineID> machine = buffer->machine();
    const std::optional<QString> folder = style().folder;
    const QHash<QString, MarkdownPreviewImages::Stamp> known = knownStamps();
    const QSet<QString> fresh = freshImages();
    const int lookedAt = m_imageEventSerial;
    const QString folderThere = machineFolder();
    const FileSystems fileSystems = buffer->fileSystems();
    // The order matters: `alive` is asked first, so that `m_buffer` is not read through a view
    // that has gone. The revision is compared too, because the text may have moved on while a
    // worker was busy.
    auto stale = [&] {
        return alive.isGone() || cancelled.isCancelled() || !buffer || m_buffer != buffer ||
               buffer->textRevision() != revision;
    };

    if (!immediately) {
        auto sleeping = m_clock.sleep(pause, cancelled);
        co_await std::move(sleeping);
    }
    if (stale()) co_return;
    ++m_parses;
    // Remembers which shown text the worker compares against. If the serial is 4 here and a theme
    // redraw installs its document meanwhile, it is 5 at the draw, and the worker's `common` is
    // dropped as describing a text no longer shown.
    const int shownSerial = m_outputSerial;
    // The shown text's document is compared there too, and let go there.
    auto parsing = runOnWorker(
        [text = buffer->text(), folder, known, local = !machine, shown = m_outputPreview]() mutable {
            ParsedPreview parsed{MarkdownPreview::parsing(text), {}, {}, {}};
            if (shown) parsed.common = MarkdownPreviewText::common(*shown, parsed.preview);
            shown.reset();
            if (local) {
                parsed.files = MarkdownPreviewImages::read(parsed.preview, folder, known);
                parsed.images = MarkdownPreviewImages::decoded(parsed.files);
            }
            return parsed;
        });
    ParsedPreview parsed = co_await std::move(parsing);
    if (stale()) co_return;

    QHash<QString, MarkdownPreviewImages::File> files = std::move(parsed.files);
    QHash<QString, QImage> images = std::move(parsed.images);
    QSet<QString> answered;
    if (machine && !parsed.preview.imageSources().isEmpty()) {
        std::shared_ptr<const ProjectFileSystem> fileSystem;
        try {
            auto finding = fileSystems.fileSystem(*machine);
            fileSystem = co_await std::move(finding);
        } catch (const std::exception&) {
            fileSystem.reset();
        }
        // Weaker than stale() on purpose of the watch below: a superseded render still goes on as
        // far as watchImages, and the full check follows once the images are done.
        if (alive.isGone() || m_tornDown) co_return;
        if (fileSystem) {
            auto looking =
                MarkdownPreviewImages::look(parsed.preview, folderThere, *fileSystem, known, fresh);
            MarkdownPreviewImages::MachineLook look = co_await std::move(looking);
            auto decoding =
                runOnWorker([files = look.files] { return MarkdownPreviewImages::decoded(files); });
            images = co_await std::move(decoding);
            if (alive.isGone() || m_tornDown) co_return;
            // Even for a render that turns out stale: the files to watch are known now.
            watchImages(parsed.preview, folderThere, fileSystem);
            files = std::move(look.files);
            answered = std::move(look.answered);
        } else {
            // Not connected: every cached image stays.
            for (auto it = known.begin(); it != known.end(); ++it)
                files.insert(it.key(), MarkdownPreviewImages::File{it.value(), std::nullopt});
        }
    }
    if (stale()) co_return;

    // Copies, since the draw overwrites the members they come from. First screens do not qualify:
    // their output covers only the head of the document, so the whole is built instead.
    std::optional<Replacing> replacing;
    if (m_outputPreview && m_output && !m_outputPartial)
        replacing = Replacing{*m_outputPreview, *m_output,
                              shownSerial == m_outputSerial ? parsed.common : std::nullopt};
    keep(files, answered, lookedAt, images);
    releaseOnWorker(std::exchange(m_preview, std::move(parsed.preview)));
    m_renderedRevision = revision;
    draw(*m_preview, m_output.has_value(), replacing);
    releaseOnWorker(std::move(replacing));
    refreshImagesChanged(lookedAt);
}

void MarkdownPreviewView::draw(const MarkdownPreview& preview, bool keepingPlace,
                               const std::optional<Replacing>& replacing) {
    m_building.reset();
    const MarkdownPreviewText with = style();
    QTextDocument* document = m_textView->document();
    // characterCount() includes the final paragraph separator, so an output of 500 characters
    // belongs to a document of 501. Any other count means the output does not describe this
    // document, and positions taken from it would be wrong.
    if (replacing && document->characterCount() == replacing->output.length + 1) {
        const std::optional<int> place = keepingPlace ? topLine() : std::nullopt;
        const bool tracked = m_tracksScrolling;
        // The edit can move the scroll bar, which must not be reported as the person's scrolling.
        // drawn() restores the flag through settle(); when no update was possible it is put back
        // below, before the whole build starts.
        m_tracksScrolling = false;
        // A copied cursor follows edits of its document, so the anchor and position read after the
        // update still point at the same text.
        const QTextCursor noted = m_textView->textCursor();
        // The change and the column's inset in one edit, so that the text is laid out once.
        QTextCursor batch(document);
        batch.beginEditBlock();
        std::optional<MarkdownPreviewText::Update> change =
            with.update(replacing->output, replacing->preview, preview, *document, replacing->common);
        if (change) {
            m_output = std::move(change->output);
            releaseOnWorker(std::exchange(m_outputPreview, preview));
            ++m_outputSerial;
            m_renderedSize = with.size;
            m_textView->bodySize = with.bodySize();
            m_textView->extraBottom = 0;
            m_textView->fitInset();
        }
        batch.endEditBlock();
        if (change) {
            ++m_draws;
            return drawn(place, tracked, noted.anchor(), noted.position());
        }
        m_tracksScrolling = tracked;
    }
    m_building = std::make_unique<CancellationSource>(m_lifetime.token());
    building(preview, with, keepingPlace, m_building->token());
}

// Takes the model and style by value, because the coroutine outlives the call and `m_preview` may
// be replaced while it waits.
QCoro::Task<> MarkdownPreviewView::building(MarkdownPreview preview, MarkdownPreviewText with,
                                            bool keepingPlace, CancellationToken cancelled) {
    const auto alive = m_lifetime.watch();
    auto stale = [&] { return alive.isGone() || cancelled.isCancelled() || m_tornDown; };
    // Made without a parent and moved to the main thread before the worker lets go of it: the main thread
    // makes its layout when it shows it.
    auto made = [with, insets = m_textView->insetsFor(with.bodySize()),
                 main = thread()](MarkdownPreview part) {
        return runOnWorker([part = std::move(part), with, insets, main] {
            auto document = std::make_unique<QTextDocument>();
            MarkdownPreviewText::setUp(*document);
            BuiltDocument built{nullptr, with.output(part, *document)};
            MarkdownPreviewTextView::setInsets(*document, insets);
            // Qt lets an object be moved only from the thread it lives in, so the worker does it,
            // as its last touch of the document.
            document->moveToThread(main);
            built.document = document.release();
            return built;
        });
    };
    // A long document shown for the first time shows its first screens while the whole of it is built.
    std::optional<MarkdownPreview> head;
    // With `headFrom` at 1000, a document of 1001 blocks gets a head of 200 and one of exactly
    // 1000 does not. Once there is an output, even a partial one, the old text stays up instead.
    if (!m_output && preview.blocks.size() > headFrom) {
        head.emplace();
        head->blocks = preview.blocks.mid(0, headBlocks);
    }
    std::optional<QCoro::Task<BuiltDocument>> first;
    if (head) first.emplace(made(*head));
    auto whole = made(preview);
    if (first) {
        BuiltDocument built = co_await std::move(*first);
        std::unique_ptr<QTextDocument> document(built.document);
        if (!stale()) {
            // Stays off for as long as the first screens are shown, so scrolling in them is not
            // reported at once. `tracked` below turns it on again with the whole text.
            m_tracksScrolling = false;
            install(std::move(document), std::move(built.output), std::move(*head), with);
            m_outputPartial = true;
        }
    }
    // Awaited also when stale: its document is ours to let go.
    BuiltDocument built = co_await std::move(whole);
    std::unique_ptr<QTextDocument> document(built.document);
    if (stale()) co_return;

    // After the first screens: the start line still to go to, or the place the person scrolled to.
    const bool afterHead = m_outputPartial;
    std::optional<int> place;
    if (afterHead ? !m_pendingLine : keepingPlace) place = topLine();
    const bool tracked = afterHead || m_tracksScrolling;
    m_tracksScrolling = false;
    // Plain numbers, since a cursor would belong to the document that install() replaces.
    const int anchor = m_textView->textCursor().anchor();
    const int position = m_textView->textCursor().position();
    install(std::move(document), std::move(built.output), std::move(preview), with);
    m_outputPartial = false;
    drawn(place, tracked, anchor, position);
}

// Callers turn `m_tracksScrolling` off first: between setDocument() and the new `m_output`,
// topLine() would look up the old marks in the new text. A long document's first showing passes
// here twice, for head and whole, and so adds two to both counters.
void MarkdownPreviewView::install(std::unique_ptr<QTextDocument> document, MarkdownPreviewText::Output output,
                                  MarkdownPreview preview, const MarkdownPreviewText& with) {
    // The text view's first document is its own and goes with the call; later ones are ours.
    QTextDocument* shown = m_textView->document();
    const bool ours = shown->parent() == m_textView;
    // This parent is also the mark by which the next install recognises the document as ours. The
    // old one is deleted only after the view has let go of it.
    document->setParent(m_textView);
    MarkdownPreviewText::registerObjects(*document);
    m_textView->bodySize = with.bodySize();
    m_textView->extraBottom = 0;
    m_textView->setDocument(document.release());
    if (ours) delete shown;
    m_textView->fitInset();
    m_output = std::move(output);
    releaseOnWorker(std::exchange(m_outputPreview, std::move(preview)));
    ++m_outputSerial;
    m_renderedSize = with.size;
    ++m_draws;
    ++m_wholeBuilds;
}

// Expects `m_output` to describe the shown document already. A selection reaching past the new
// text is not restored: with a length of 300, one from 280 to 320 is dropped rather than cut
// short.
void MarkdownPreviewView::drawn(const std::optional<int>& place, bool tracked, int anchor, int position) {
    if (std::max(anchor, position) <= m_output->length) {
        QTextCursor selection(m_textView->document());
        selection.setPosition(anchor);
        selection.setPosition(position, QTextCursor::KeepAnchor);
        m_textView->setTextCursor(selection);
    }
    if (place) {
        scrollToLocation(locationOfLine(*place).value_or(0), false);
        settle(tracked);
    } else if (m_pendingLine) {
        const int line = *m_pendingLine;
        // Cleared before the timer runs, so the start line is gone to once and later draws keep
        // the reader's place.
        m_pendingLine.reset();
        // After the text system has laid the new text out.
        QTimer::singleShot(0, this, [this, line] {
            // A render may have replaced the text with the size notice before this turn came. The
            // timer's context object already covers a view that was destroyed.
            if (!m_output) return;
            scrollToLocation(locationOfLine(line).value_or(0), false);
            settle(true);
        });
    } else {
        settle(true);
    }
}

} // namespace corvane
