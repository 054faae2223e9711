/*
 * Builds editor buffers directly, without a store, over real files in a temporary folder or over a
 * fake other computer, and gives tests the means to edit them and let their work run. A buffer
 * gets its bytes and their decoded form from one reading, and later goes to its file through
 * fileSystems(), which picks the real or the fake side by machine. Buffers hold a pointer to the
 * fixture's clock, so the fixture must outlive them.
 */
#pragma once

#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/ProjectFiles/TextFile.h"
#include "CorvaneUI/Editors/EditorBuffer.h"
#include "support/Coroutines.h"
#include "support/TestSupport.h"
#include "support/files/FakeProjectFileSystem.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextCursor>

#include <memory>

namespace corvane::test {

// Types as a view does: through a cursor on the shared document.
inline void typeInto(EditorBuffer& buffer, qint64 at, const QString& text) {
    QTextCursor cursor(buffer.textStorage());
    cursor.setPosition(static_cast<int>(at));
    cursor.insertText(text);
}

// Selects from `at` to `at + count` by moving the cursor while its anchor stays, then removes the
// selection. Both ends must lie within the document.
inline void eraseFrom(EditorBuffer& buffer, qint64 at, qint64 count) {
    QTextCursor cursor(buffer.textStorage());
    cursor.setPosition(static_cast<int>(at));
    cursor.setPosition(static_cast<int>(at + count), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

// Lets posted resumptions and workers run for a moment, for the cases where nothing must happen.
inline void spinLoop() {
    // The condition is never true, so this runs for the full 30 ms, and the result is ignored.
    runUntil([] { return false; }, std::chrono::milliseconds(30));
}

// Buffers over real files in a temporary folder, or over another computer's files in a fake, with their
// timers on a virtual clock.
class BufferFixture {
public:
    explicit BufferFixture(FakeProjectFileSystem::Setup there = {})
        : remote(std::make_shared<FakeProjectFileSystem>(std::move(there))) {}

    QString path(const QString& name) const { return folder.filePath(name); }

    QString write(const QString& name, const QByteArray& bytes) const {
        const QString file = path(name);
        writeFile(file, bytes);
        return file;
    }

    // A file that cannot be opened gives empty bytes, just as an empty file does.
    QByteArray contents(const QString& name) const {
        QFile file(path(name));
        if (!file.open(QIODevice::ReadOnly)) return {};
        return file.readAll();
    }

    FileSystems fileSystems() const {
        // The lookup keeps its own share of the fake instead of the fixture, so it does not depend
        // on the fixture's lifetime.
        auto fake = remote;
        return FileSystems(
            LocalProjectFileSystem(),
            [fake](MachineID machine) -> QCoro::Task<std::shared_ptr<const ProjectFileSystem>> {
                // Any machine but the fake's gets a null file system, not an error.
                if (fake->machine() != machine) co_return std::shared_ptr<const ProjectFileSystem>();
                co_return fake;
            });
    }

    // A buffer of this computer's file, as the store would open it.
    std::unique_ptr<EditorBuffer> open(const QString& name, std::optional<bool> writable = true) {
        // The file must exist already. If it does not, the test is marked as failed but goes on
        // with empty bytes. The path serves unresolved as location, resolved path and key alike,
        // so a link would be keyed by its own path.
        const QString file = path(name);
        QFile reading(file);
        EXPECT_TRUE(reading.open(QIODevice::ReadOnly)) << file.toStdString();
        const QByteArray bytes = reading.readAll();
        return std::make_unique<EditorBuffer>(EditorBuffer::Opening{
            .location = {std::nullopt, file},
            .resolvedPath = file,
            .key = {std::nullopt, file},
            .fileSystems = fileSystems(),
            .fontSize = 12,
            .data = bytes,
            .decoded = TextFile::decode(bytes),
            .writable = writable,
            .clock = &clock,
            .highlighter = highlighter,
        });
    }

    // A buffer of the fake computer's file.
    std::unique_ptr<EditorBuffer>
    openRemote(const QString& path, const QString& name = QStringLiteral("Studio"), bool writable = true) {
        // A path the fake does not have opens as an empty buffer.
        const QByteArray bytes = remote->contents(path).value_or(QByteArray());
        auto buffer = std::make_unique<EditorBuffer>(EditorBuffer::Opening{
            .location = {remote->machine(), path},
            .resolvedPath = path,
            .key = {remote->machine(), path},
            .fileSystems = fileSystems(),
            .fontSize = 12,
            .data = bytes,
            .decoded = TextFile::decode(bytes),
            .writable = writable,
            .clock = &clock,
            .highlighter = highlighter,
        });
        // An empty name stands for a computer whose name is not known.
        buffer->setMachineName(
            [name](const MachineID&) { return name.isEmpty() ? std::nullopt : std::optional(name); });
        // Tells the buffer which state of the file its text came from; open() above leaves this
        // unset.
        buffer->setSeenOnDisk(remote->stampOf(path));
        return buffer;
    }

    QTemporaryDir folder;
    VirtualClock clock;
    std::shared_ptr<FakeProjectFileSystem> remote;
    // Handed to a buffer when it is opened, so a test sets it beforehand. It is empty by default.
    std::function<QList<MarkdownSpan>(const QString&)> highlighter;
};

} // namespace corvane::test
