#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneUI/Editors/EditorBuffer.h"
#include "CorvaneUI/FileViews/MarkdownPreviewTextView.h"
#include "CorvaneUI/FileViews/MarkdownPreviewView.h"

#include <QTextDocument>
#include <QTimer>

namespace corvane {

namespace {

struct ParsedPreview {
    MarkdownPreview preview;
    QHash<QString, MarkdownPreviewImages::File> files;
    QHash<QString, QImage> images;
};

} // namespace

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
        m_renderedRevision = revision;
        m_preview.reset();
        m_output.reset();
        style().tooLong(*m_textView->document());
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
    auto parsing = runOnWorker([text = buffer->text(), folder, known, local = !machine] {
        ParsedPreview parsed{MarkdownPreview::parsing(text), {}, {}};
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

    std::optional<Replacing> replacing;
    if (m_preview && m_output) replacing = Replacing{*m_preview, *m_output};
    keep(files, answered, lookedAt, images);
    m_preview = std::move(parsed.preview);
    m_renderedRevision = revision;
    draw(*m_preview, m_output.has_value(), replacing);
    refreshImagesChanged(lookedAt);
}

void MarkdownPreviewView::draw(const MarkdownPreview& preview, bool keepingPlace,
                               const std::optional<Replacing>& replacing) {
    QTextDocument* document = m_textView->document();
    const MarkdownPreviewText with = style();
    const std::optional<int> place = keepingPlace ? topLine() : std::nullopt;
    const bool tracked = m_tracksScrolling;
    m_tracksScrolling = false;
    ++m_draws;

    const QTextCursor noted = m_textView->textCursor();
    const int anchor = noted.anchor();
    const int position = noted.position();
    std::optional<MarkdownPreviewText::Output> built;
    // The text and the column's inset in one edit, so that the document is laid out once, not again
    // for the inset that a whole build resets.
    QTextCursor batch(document);
    batch.beginEditBlock();
    if (replacing && document->characterCount() == replacing->output.length + 1)
        if (auto change = with.update(replacing->output, replacing->preview, preview, *document))
            built = std::move(change->output);
    if (!built) built = with.output(preview, *document);
    m_output = std::move(built);
    m_renderedSize = with.size;
    m_textView->bodySize = with.bodySize();
    m_textView->extraBottom = 0;
    m_textView->fitInset();
    batch.endEditBlock();
    if (std::max(anchor, position) <= m_output->length) {
        QTextCursor selection(document);
        selection.setPosition(anchor);
        selection.setPosition(position, QTextCursor::KeepAnchor);
        m_textView->setTextCursor(selection);
    }

    if (place) {
        scrollToLocation(locationOfLine(*place).value_or(0), false);
        settle(tracked);
    } else if (m_pendingLine) {
        const int line = *m_pendingLine;
        m_pendingLine.reset();
        // After the text system has laid the new text out.
        QTimer::singleShot(0, this, [this, line] {
            if (!m_output) return;
            scrollToLocation(locationOfLine(line).value_or(0), false);
            settle(true);
        });
    } else {
        settle(true);
    }
}

} // namespace corvane
