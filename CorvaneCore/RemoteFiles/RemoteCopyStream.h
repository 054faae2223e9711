#pragma once

// A copy into another computer as one archive stream over one channel, as a tar pipe does: the archive is made
// here from the copy's plan while the files are read, and the other computer's tar unpacks it into the staging
// folder.

#include "CorvaneCore/ProjectFiles/FileCopyPlan.h"
#include "CorvaneCore/ProjectFiles/ProjectFileSystem.h"
#include "CorvaneCore/RemoteFiles/OutputPacing.h"
#include "CorvaneModel/Processes/Command.h"
#include "CorvaneModel/Processes/OutputPace.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

namespace corvane {

// The archive's pieces: ustar entries, with GNU long-name entries before a name or link target that does not fit.
namespace CopyArchive {
constexpr qsizetype block = 512;
// The archive ends on a whole record of this many bytes, as tar writes them.
constexpr qsizetype record = 10240;

enum class Type : char { file = '0', link = '2', folder = '5' };

// The blocks before an entry's data. `size` is written in octal, or in base 256 past what octal holds.
QByteArray header(const QByteArray& name, Type type, quint16 mode, qint64 size, qint64 mtime,
                  const QByteArray& linkTarget = {});
// The zero bytes that fill an entry's data of `size` bytes to its last block.
qsizetype padding(qint64 size);
// Two zero blocks and the zero bytes that fill the archive of `written` bytes so far to a whole record.
QByteArray ending(qint64 written);
} // namespace CopyArchive

// The feed of one streamed copy: it waits until the script there has said it is ready for the archive (the line
// "send" after the start mark), then writes the plan's entries and, last, the end marker that tells the script
// the whole archive came. It stops at once when the script answers early, the run ends or the copy is cancelled,
// leaving the archive unfinished.
class CopyStream final : public CommandInputFeed, public CommandOutputSink {
public:
    struct Options {
        FileCopyPlan plan;
        QString startMark;
        // The empty file written last, in the staging folder beside the copy's entry.
        QString marker;
        // Called on the feed's thread as file bytes are written, at most every mebibyte.
        FileCopyProgressHandler progress;
        // The mirror's pace for this copy, or none.
        std::shared_ptr<OutputPace> pace;
        std::chrono::milliseconds stall{60000};
    };

    explicit CopyStream(Options options);

    // Waits at most the stall limit for the script's word; false when it never came.
    bool feed(const std::function<bool(QByteArrayView)>& write) override;
    void stop() override;
    std::chrono::milliseconds stallLimit() const override { return m_options.stall; }
    void take(QByteArrayView bytes) override;

    // Any thread: the feed stops before its next write.
    void cancel();

    // Once the run has ended.
    // The script asked for the archive.
    bool wasAsked() const;
    // The archive was written to its end.
    bool isComplete() const { return m_complete; }
    // What stopped the feed here: a source that could not be read, or one that got shorter meanwhile.
    std::exception_ptr failure() const;
    qint64 fileBytes() const { return m_fileBytes; }
    // The archive's length in all.
    qint64 archiveBytes() const { return m_archiveBytes; }

    // Throws `ProjectFileError` when an entry's path could leave the staging folder, names an entry twice or lies
    // in anything but a folder of the plan: tar would write through or over it.
    static void check(const FileCopyPlan& plan);
    // The bytes the archive of the plan takes, files at their planned sizes.
    static qint64 plannedBytes(const FileCopyPlan& plan, const QString& marker);

private:
    bool halted() const { return m_stopped || m_cancelled || m_answered; }
    bool paced(const std::function<bool(QByteArrayView)>& write, QByteArrayView bytes);
    void report(bool always);

    const Options m_options;
    const QByteArray m_ready;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    QByteArray m_seen;
    bool m_asked = false;
    std::atomic<bool> m_answered = false;
    std::atomic<bool> m_stopped = false;
    std::atomic<bool> m_cancelled = false;
    std::atomic<bool> m_complete = false;
    std::exception_ptr m_failure;
    std::atomic<qint64> m_fileBytes = 0;
    std::atomic<qint64> m_archiveBytes = 0;
    qint64 m_reported = 0;
    // The pace's state on the feed's thread.
    OutputPacing m_pacing;
};

} // namespace corvane
