#pragma once

#include "CorvaneCore/ProjectFiles/MarkdownSpan.h"
#include "CorvaneCore/ProjectFiles/TextFile.h"
#include "CorvaneCore/ProjectFiles/TextFormat.h"
#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Files/FileLocation.h"
#include "CorvaneModel/Files/FileReading.h"
#include "CorvaneModel/Files/ProjectFileError.h"
#include "CorvaneModel/Files/ReadOnlyCause.h"
#include "CorvaneModel/Files/SaveLoss.h"
#include "CorvaneModel/Identity/CorvaneError.h"
#include "CorvaneUI/Editors/EditorRange.h"
#include "CorvaneUI/Editors/FileSystems.h"

#include <QCoro/QCoroTask>
#include <QFont>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProperty>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QPlainTextEdit;
class QTextDocument;
class QUndoStack;

namespace corvane {

class WallClock;

// One open text file: the single copy of its text that every editor view in every window shows and
// edits, with its undo history, its dirty state against the text last loaded or saved, its disk checks
// and conflicts, its saves and its Markdown colouring. Main thread only. Observable fields notify only
// when their value really changes.
//
// The text lives in one QTextDocument with a plain-text layout that every view shows; the document is
// laid out at the width of the narrowest view showing it. Offsets are UTF-16 units of `text()`, in
// which every block break is a line feed.
class EditorBuffer : public QObject {
    Q_OBJECT

public:
    // An outside change met unsaved edits (`changed`, with the bytes now on disk) or the file went.
    struct Conflict {
        enum class Kind { changed, deleted };
        Kind kind = Kind::deleted;
        // Only for `changed`.
        QByteArray bytes;

        static Conflict changed(QByteArray bytes) { return {Kind::changed, std::move(bytes)}; }
        static Conflict deleted() { return {Kind::deleted, {}}; }
        bool operator==(const Conflict&) const = default;
    };

    // The answer of a save.
    struct SaveResult {
        enum class Kind {
            needsHardLinkConfirmation,
            failed,
            unreachable,
            saved,
            needsOverwriteConfirmation,
            notEditable,
            needsACLConfirmation,
            unknown,
        };
        Kind kind = Kind::saved;
        // For `needsHardLinkConfirmation`.
        qint64 linkCount = 0;
        // For `failed`: always fileNotSaved.
        std::optional<CorvaneError> error;
        // For `unreachable`.
        std::optional<ProjectFileError> unreachableError;

        static SaveResult of(Kind kind) { return {kind, 0, std::nullopt, std::nullopt}; }
        static SaveResult hardLink(qint64 count) { return {Kind::needsHardLinkConfirmation, count, {}, {}}; }
        static SaveResult failure(CorvaneError error) { return {Kind::failed, 0, std::move(error), {}}; }
        static SaveResult away(ProjectFileError error) {
            return {Kind::unreachable, 0, {}, std::move(error)};
        }
        bool operator==(const SaveResult&) const = default;
    };

    // The short cue shown after a save of a file on another computer.
    struct SaveCue {
        enum class Kind { saved, notSaved, checking, didNotLand, changedSince };
        Kind kind = Kind::checking;
        // For `saved`: only what was not told before.
        SaveLoss newlyLost;
        // For `notSaved`.
        std::optional<ProjectFileError> error;

        static SaveCue saved(SaveLoss newlyLost) { return {Kind::saved, newlyLost, {}}; }
        static SaveCue notSaved(ProjectFileError error) { return {Kind::notSaved, {}, std::move(error)}; }
        static SaveCue of(Kind kind) { return {kind, {}, {}}; }
        bool operator==(const SaveCue&) const = default;
    };

    // A save on another computer that got no answer: the bytes sent and the text they encode.
    struct SubmittedRevision {
        QByteArray data;
        QString text;
        bool operator==(const SubmittedRevision&) const = default;
    };

    // What changed since a revision of the text.
    struct EditedSince {
        enum class Kind { edited, unchanged, everything };
        Kind kind = Kind::everything;
        // For `edited`: covers every character changed since, in the current text.
        EditorRange range;
        bool operator==(const EditedSince&) const = default;
    };

    // One change of characters: the changed range in the text after it and the change of length.
    struct Edit {
        qint64 revision = 0;
        EditorRange range;
        qint64 delta = 0;
        bool operator==(const Edit&) const = default;
    };

    // What the store hands a new buffer after reading and decoding the file.
    struct Opening {
        // The file as the person named it, and its URL when one was asked for.
        FileLocation location;
        std::optional<QUrl> url;
        // The path with its links followed.
        QString resolvedPath;
        FileKey key;
        FileSystems fileSystems;
        qreal fontSize = 0;
        QByteArray data;
        // `TextFile::decode(data)`: a reload then decodes only the bytes that changed since, when it can.
        TextFile decoded;
        // The read's `FileStat::isWritable`; none when the read did not say.
        std::optional<bool> writable;
        // The timers' clock; none: the system's.
        WallClock* clock = nullptr;
        // The Markdown parse, run on a worker; none: MarkdownHighlighter::spans.
        std::function<QList<MarkdownSpan>(const QString&)> highlighter;
    };

    static constexpr qsizetype editLogLimit = 512;
    static constexpr std::chrono::milliseconds heardDelay{120};
    static constexpr std::chrono::milliseconds highlightPause{60};
    // The largest file the store opens; a check reads at most this or twice the known bytes.
    static constexpr qint64 openLimit = 8388608;

    static const QString& readOnlyOnDisk();
    static const QString& protectedHere();
    static const QString& unkeepableText();
    static const QString& reloadActionName();

    explicit EditorBuffer(Opening opening, QObject* parent = nullptr);
    ~EditorBuffer() override;

    // Identity and location.
    const FileKey& id() const { return m_id; }
    std::optional<MachineID> machine() const { return m_id.machine; }
    QString displayName() const;
    FileLocation location() const { return m_location.value(); }
    FileLocation resolvedLocation() const { return m_resolvedLocation.value(); }
    QUrl url() const { return m_url.value(); }
    QUrl resolvedURL() const { return m_resolvedURL.value(); }
    const std::optional<FileLocation>& project() const { return m_project; }
    void setProject(std::optional<FileLocation> project) { m_project = std::move(project); }
    // The project folder's URL on this computer; none for another computer's project or none.
    std::optional<QUrl> projectURL() const;
    const FileSystems& fileSystems() const { return m_fileSystems; }

    // The text and its state.
    QTextDocument* textStorage() const { return m_storage; }
    QUndoStack* undoManager() const { return m_undo; }
    QString text() const;
    qint64 length() const;
    qint64 textRevision() const { return m_textRevision.value(); }
    bool isDirty() const { return m_isDirty.value(); }
    TextFormat format() const { return m_format.value(); }
    std::optional<Conflict> conflict() const { return m_conflict.value(); }
    bool conflictKept() const { return m_conflictKept.value(); }
    bool isSaving() const { return m_isSaving.value(); }
    std::optional<SubmittedRevision> submitted() const { return m_submitted.value(); }
    SaveLoss lostOnLastSave() const { return m_lostOnLastSave.value(); }
    std::optional<SaveCue> saveCue() const { return m_saveCue.value(); }
    bool showsOutsideReload() const { return m_showsOutsideReload.value(); }
    bool opensThroughLink() const { return m_opensThroughLink.value(); }
    bool isMarkdown() const { return m_isMarkdown.value(); }
    QList<MarkdownSpan> spans() const { return m_spans.value(); }
    qint64 spansRevision() const { return m_spansRevision.value(); }
    QFont textFont() const { return m_textFont.value(); }
    const QList<Edit>& edits() const { return m_edits; }
    const std::optional<QByteArray>& diskData() const { return m_diskData; }
    const QString& savedText() const { return m_savedText; }

    // Why the file may not be edited; none when it may.
    std::optional<QString> readOnlyReason() const;
    bool isEditable() const { return !readOnlyReason().has_value(); }
    std::optional<QString> formatReason() const { return m_formatReason.value(); }
    std::optional<QString> protectedReason() const { return m_protectedReason.value(); }
    bool isProtectedThere() const { return m_isProtectedThere.value(); }
    std::optional<ReadOnlyCause> readOnlyCause() const { return m_readOnlyCause.value(); }

    // Filled by the store after creation.
    void setProtectedReason(std::optional<QString> reason) { m_protectedReason = std::move(reason); }
    void setProtectedThere(bool protectedThere) { m_isProtectedThere = protectedThere; }
    void setReadOnlyCause(std::optional<ReadOnlyCause> cause) { m_readOnlyCause = cause; }
    void setOpensThroughLink(bool throughLink) { m_opensThroughLink = throughLink; }
    // A computer's display name; none when unknown.
    void setMachineName(std::function<std::optional<QString>(const MachineID&)> name);
    // Called whenever the buffer turns clean.
    void setOnSaved(std::function<void()> onSaved) { m_onSaved = std::move(onSaved); }
    // What the read found on another computer: a stamp, or none for no file.
    void setSeenOnDisk(std::optional<FileStamp> stamp);
    void setLossesSaid(SaveLoss said) { m_lossesSaid = said; }
    SaveLoss lossesSaid() const { return m_lossesSaid; }

    // The reason a file's permissions call for: with the writability given, "This file is read-only on
    // disk." when it is false; without it, the kept reason for another computer's file and none here.
    static std::optional<QString> permissionReason(const FileLocation& location, std::optional<bool> writable,
                                                   std::optional<QString> keeping);
    // The reason for a path of this computer by the system's access tests. Blocking: call on a worker.
    static std::optional<QString> permissionReason(const QString& localPath);

    // Views. A view attaches when it starts to show the buffer; gone views are skipped and pruned.
    void attach(QPlainTextEdit* view);
    void detach(QPlainTextEdit* view);
    QList<QPlainTextEdit*> liveViews() const;
    // Some view holds an input method's unfinished text.
    bool isComposing() const;
    // The view's property that holds the right margin it added to narrow its viewport (an int).
    static constexpr char layoutMarginProperty[] = "corvaneLayoutMargin";
    // Works out the narrowest width among the views showing the buffer (a viewport's width with the
    // margin it added); a view calls it when it resizes, shows or hides. Announcing tells every view to
    // lay the text out again even when the width stays.
    void relayout(bool announcing = false);
    // The width every view lays the text out at: a view narrows its viewport to it with a right margin.
    std::optional<int> layoutWidth() const { return m_layoutWidth; }

    // Fonts: the monospaced system font at the terminals' default size, and at any size.
    static QFont font();
    static QFont font(qreal size);
    void setFontSize(qreal size);

    // Makes the text equal to `text` by replacing only the part that differs.
    void replaceAll(const QString& text, const QString& actionName, bool undoable);
    // Replaces one range, keeping every view's selections in place.
    void replace(EditorRange range, const QString& text, const QString& actionName, bool undoable);

    // Text rules.
    // A range of the text before an edit carried through it and joined with the edited range.
    static EditorRange span(EditorRange range, EditorRange edited, qint64 changeInLength);
    // The stretch of `a` that differs from `b`.
    static EditorRange differingSpan(const QString& a, const QString& b);
    // Within `range` of two texts of equal length, the stretch that differs; none when nothing does.
    static std::optional<EditorRange> differingSpan(const QString& a, const QString& b, EditorRange range);

    // Cues.
    void show(const SaveCue& cue);
    void hideSaveCue();
    void showOutsideReloadCue();
    void hideOutsideReloadCue();
    void setCueDurations(std::chrono::milliseconds saveCue, std::chrono::milliseconds outsideReload);

    // Outside changes.
    // A disk check after the delay, replacing one still waiting.
    void scheduleCheckAfter(std::chrono::milliseconds delay);
    // A file event with the stamp it carries, if any.
    void scheduleCheckHeard(std::optional<FileStamp> heard);
    // The light check, without delay, replacing one still waiting.
    void scheduleStatCheck();
    QCoro::Task<> checkIfMoved();
    QCoro::Task<> checkDisk();
    // Reads the file and replaces the text with it, whatever the buffer holds.
    QCoro::Task<> reloadFromDisk();
    // Marks the current conflict as kept; it stays, so a save still asks first.
    void keepMine();
    // Follows a move: the resolved location, the location as opened, the new identity.
    void move(FileLocation resolved, FileLocation openedAs, FileKey key);

    // Saving: never overwrites a change the buffer has not seen.
    QCoro::Task<SaveResult> save(bool overwritingOutsideChange = false, bool splittingHardLink = false,
                                 bool droppingAccessList = false);
    // Waits until no save is under way.
    QCoro::Task<> saveSettled();
    // Waits until no save is under way, then holds every later save back until the answer goes: a move
    // that copies the file elsewhere and then removes it must not remove a save made meanwhile.
    QCoro::Task<std::shared_ptr<void>> holdSaves();

    // Colouring: which part of the text may have changed since a revision.
    EditedSince editedSpan(qint64 since) const;

    // Bindables of the observed fields.
    QBindable<FileLocation> bindableLocation() { return &m_location; }
    QBindable<FileLocation> bindableResolvedLocation() { return &m_resolvedLocation; }
    QBindable<QUrl> bindableUrl() { return &m_url; }
    QBindable<QUrl> bindableResolvedURL() { return &m_resolvedURL; }
    QBindable<bool> bindableIsMarkdown() { return &m_isMarkdown; }
    QBindable<TextFormat> bindableFormat() { return &m_format; }
    QBindable<std::optional<QString>> bindableFormatReason() { return &m_formatReason; }
    QBindable<std::optional<QString>> bindableProtectedReason() { return &m_protectedReason; }
    QBindable<bool> bindableIsProtectedThere() { return &m_isProtectedThere; }
    QBindable<std::optional<ReadOnlyCause>> bindableReadOnlyCause() { return &m_readOnlyCause; }
    QBindable<bool> bindableIsDirty() { return &m_isDirty; }
    QBindable<std::optional<Conflict>> bindableConflict() { return &m_conflict; }
    QBindable<bool> bindableConflictKept() { return &m_conflictKept; }
    QBindable<bool> bindableIsSaving() { return &m_isSaving; }
    QBindable<qint64> bindableTextRevision() { return &m_textRevision; }
    QBindable<QList<MarkdownSpan>> bindableSpans() { return &m_spans; }
    QBindable<qint64> bindableSpansRevision() { return &m_spansRevision; }
    QBindable<std::optional<SubmittedRevision>> bindableSubmitted() { return &m_submitted; }
    QBindable<SaveLoss> bindableLostOnLastSave() { return &m_lostOnLastSave; }
    QBindable<std::optional<SaveCue>> bindableSaveCue() { return &m_saveCue; }
    QBindable<bool> bindableOpensThroughLink() { return &m_opensThroughLink; }
    QBindable<bool> bindableShowsOutsideReload() { return &m_showsOutsideReload; }
    QBindable<QFont> bindableTextFont() { return &m_textFont; }

Q_SIGNALS:
    void locationChanged();
    void resolvedLocationChanged();
    void urlChanged();
    void resolvedURLChanged();
    void isMarkdownChanged();
    void formatChanged();
    void formatReasonChanged();
    void protectedReasonChanged();
    void isProtectedThereChanged();
    void readOnlyCauseChanged();
    void isDirtyChanged();
    void conflictChanged();
    void conflictKeptChanged();
    void isSavingChanged();
    void textRevisionChanged();
    void spansChanged();
    void spansRevisionChanged();
    void submittedChanged();
    void lostOnLastSaveChanged();
    void saveCueChanged();
    void opensThroughLinkChanged();
    void showsOutsideReloadChanged();
    void textFontChanged();
    void layoutWidthChanged();

private:
    struct SeenOnDisk {
        // None: no file.
        std::optional<FileStamp> file;
        bool operator==(const SeenOnDisk&) const = default;
    };
    // The stretch of an old text that a replacement by a new one changes: `removed` units at
    // `location` become the new text's `inserted` units there.
    struct Middle {
        qint64 location = 0;
        qint64 removed = 0;
        qint64 inserted = 0;
    };
    // The saved text a read is compared with: its generation and, when the text is the whole decoding
    // of the known bytes, those bytes and their format.
    struct Basis {
        QString text;
        qint64 generation = 0;
        std::optional<QByteArray> decodedFrom;
        TextFormat format;
    };
    // A file's bytes decoded away from the main thread: against a basis, either only the change of its
    // text (`decoded` then holds the format alone) or the whole text with the stretch that differs;
    // without one, the whole text. With the whole text comes the text the document keeps of it.
    struct Prepared {
        QByteArray bytes;
        TextFile decoded;
        QString kept;
        bool same = true;
        // The generation of the saved text the stretch or change was found against.
        std::optional<qint64> basisGeneration;
        std::optional<Middle> middle;
        std::optional<TextFile::Change> change;
    };
    class SaveFlight;
    class DocumentStep;
    using Reading = std::variant<std::optional<FileReading>, std::exception_ptr>;
    // Room for the next read's bytes and their text.
    struct ReadStorage {
        QByteArray bytes;
        QString text;
    };
    // A read of this computer's file and, when its bytes changed, their decoding.
    struct LocalRead {
        std::optional<FileReading> reading;
        std::optional<Prepared> prepared;
    };

    // Changes of the text.
    void contentsChanged(int position, int removed, int added);
    void textDidChange(EditorRange edited, qint64 delta);
    void updateFlags();
    void setDirty(bool dirty);
    void undoLevelAdded();
    QChar characterAt(qint64 position) const;
    std::optional<EditorRange> differingInStorage(EditorRange range) const;
    // `decodesDisk`: the text is the whole decoding of the known bytes.
    void setSavedText(QString text, bool decodesDisk = false);
    // The text as the document keeps it, and whether that is the text itself.
    static QString keptByDocument(const QString& text, bool* same);
    static bool touchesDocument(QStringView text);
    // Decodes into `storage`'s allocation when it holds enough. Against a basis, a saved text (which
    // the document keeps as it is), only the stretch that differs is searched for what it would not keep,
    // and when the basis is the known bytes' decoding, only the bytes that differ are decoded if they can be.
    static Prepared prepare(QByteArray bytes, QString storage = {}, std::optional<Basis> basis = {});
    static std::optional<TextFile::Change> changeFrom(const QByteArray& bytes,
                                                      const std::optional<Basis>& basis);
    static Prepared prepare(QByteArray bytes, QString storage, std::optional<Basis> basis,
                            std::optional<TextFile::Change> change);
    // A read's bytes, compared with the known ones, and their decoding when they differ. None when they
    // are the same; the read then holds the known bytes themselves, which compare by their address.
    static std::optional<Prepared> prepareRead(QByteArray& bytes, const std::optional<QByteArray>& known,
                                               QString storage, std::optional<Basis> basis);
    Basis basis() const;
    static Middle differingMiddle(QStringView old, QStringView text);
    void replaceDiffering(const QString& old, const QString& text, const QString& actionName, bool undoable);
    void replaceMiddle(const Middle& middle, const QString& text, const QString& actionName, bool undoable);

    // Outside changes.
    QCoro::Task<> waitThenCheck(std::chrono::milliseconds delay, CancellationToken cancelled);
    QCoro::Task<> statCheck(CancellationToken cancelled);
    QCoro::Task<Reading> readDisk();
    QCoro::Task<Reading> readThere();
    ReadStorage readStorage() const;
    static Reading tooLarge();
    QCoro::Task<std::shared_ptr<const ProjectFileSystem>> currentFileSystem();
    void notice(const ProjectFileSystem& fileSystem);
    void apply(const std::optional<QByteArray>& bytes, std::optional<bool> writable);
    void takeWritability(std::optional<bool> writable);
    // The bytes are the known ones.
    bool isKnown(const QByteArray& bytes) const;
    void reload(const QByteArray& bytes, std::optional<bool> writable);
    void clearConflict();
    bool settleSubmitted(const std::optional<QByteArray>& bytes, bool quietly);
    void noteSeen(const std::optional<FileReading>& reading);
    qint64 readLimit() const;

    // Saving.
    QCoro::Task<SaveResult> write(bool overwritingOutsideChange, bool splittingHardLink,
                                  bool droppingAccessList);
    void endWriting();
    SaveResult failedSave(const std::exception_ptr& error);
    QString nameOfMachine() const;

    // Colouring.
    void scheduleHighlight(bool immediately);
    QCoro::Task<> highlight(qint64 revision, bool immediately, CancellationToken cancelled);
    void stopColouring();
    QString rawTextForParse();

    // Cues.
    QCoro::Task<> hideSaveCueLater(SaveCue cue, CancellationToken cancelled);
    QCoro::Task<> hideOutsideReloadCueLater(CancellationToken cancelled);

    FileKey m_id;
    FileSystems m_fileSystems;
    std::optional<FileLocation> m_project;
    WallClock* m_clock;
    std::function<QList<MarkdownSpan>(const QString&)> m_highlighter;
    QTextDocument* m_storage;
    QUndoStack* m_undo;
    std::function<std::optional<QString>(const MachineID&)> m_machineName;
    std::function<void()> m_onSaved;

    std::optional<QByteArray> m_diskData;
    // The last read's decoding, made on a worker for the reload that may follow.
    std::optional<Prepared> m_prepared;
    QString m_savedText;
    // Counts the saved text's changes; a worker's comparison holds for the generation it was made against.
    qint64 m_savedGeneration = 0;
    bool m_savedTextDecodesDisk = false;
    qint64 m_savedLength = 0;
    std::optional<EditorRange> m_unsavedSpan;
    bool m_adoptingSavedText = false;
    // The document's undo levels come from the buffer's own replacement, not from a view.
    std::optional<QString> m_stepName;
    bool m_ignoringUndoLevels = false;
    qint64 m_length = 0;
    QList<Edit> m_edits;
    bool m_hardLinkSplitConfirmed = false;
    QList<QPointer<QPlainTextEdit>> m_views;
    std::optional<int> m_layoutWidth;

    bool m_checking = false;
    bool m_checkAgain = false;
    std::unique_ptr<CancellationSource> m_pendingCheck;
    std::unique_ptr<CancellationSource> m_pendingStatCheck;
    std::unique_ptr<CancellationSource> m_highlighting;
    // The raw text the last parse was handed, at its revision: the next is made from it and the edits since.
    QString m_parsedText;
    qint64 m_parsedRevision = -1;
    qint64 m_diskGeneration = 0;
    bool m_checkAfterSave = false;
    std::optional<SeenOnDisk> m_seenOnDisk;
    std::optional<FileStamp> m_heardDuringSave;
    std::shared_ptr<SaveFlight> m_inFlightSave;
    SaveLoss m_lossesSaid;
    std::chrono::milliseconds m_saveCueDuration{4000};
    std::unique_ptr<CancellationSource> m_saveCueHide;
    std::chrono::milliseconds m_outsideReloadCueDuration{4000};
    std::unique_ptr<CancellationSource> m_outsideReloadCue;

    Q_OBJECT_BINDABLE_PROPERTY(EditorBuffer, FileLocation, m_location, &EditorBuffer::locationChanged)
    Q_OBJECT_BINDABLE_PROPERTY(EditorBuffer, FileLocation, m_resolvedLocation,
                               &EditorBuffer::resolvedLocationChanged)
    Q_OBJECT_BINDABLE_PROPERTY(EditorBuffer, QUrl, m_url, &EditorBuffer::urlChanged)
    Q_OBJECT_BINDABLE_PROPERTY(EditorBuffer, QUrl, m_resolvedURL, &EditorBuffer::resolvedURLChanged)
    Q_OBJECT_BINDABLE_PROPERTY(EditorBuffer, bool, m_isMarkdown, &EditorBuffer::isMarkdownChanged)
    Q_OBJECT_BINDABLE_PROPERTY(EditorBuffer, TextFormat, m_format, &EditorBuffer::formatChanged)
    Q_OBJECT_BINDABLE_PROPERTY(EditorBuffer, std::optional<QString>, m_formatReason,
                               &EditorBuffer::formatReasonChanged)
    Q_OBJECT_BINDABLE_PROPERTY(EditorBuffer, std::optional<QString>, m_protectedReason,
                               &EditorBuffer::protectedReasonChanged)
    Q_OBJECT_BINDABLE_PROPERTY(EditorBuffer, bool, m_isProtectedThere, &EditorBuffer::isProtectedThereChanged)
    Q_OBJECT_BINDABLE_PROPERTY(EditorBuffer, std::optional<ReadOnlyCause>, m_readOnlyCause,
                               &EditorBuffer::readOnlyCauseChanged)
    Q_OBJECT_BINDABLE_PROPERTY(EditorBuffer, bool, m_isDirty, &EditorBuffer::isDirtyChanged)
    Q_OBJECT_BINDABLE_PROPERTY(EditorBuffer, std::optional<Conflict>, m_conflict,
                               &EditorBuffer::conflictChanged)
    Q_OBJECT_BINDABLE_PROPERTY(EditorBuffer, bool, m_conflictKept, &EditorBuffer::conflictKeptChanged)
    Q_OBJECT_BINDABLE_PROPERTY(EditorBuffer, bool, m_isSaving, &EditorBuffer::isSavingChanged)
    Q_OBJECT_BINDABLE_PROPERTY(EditorBuffer, qint64, m_textRevision, &EditorBuffer::textRevisionChanged)
    Q_OBJECT_BINDABLE_PROPERTY(EditorBuffer, QList<MarkdownSpan>, m_spans, &EditorBuffer::spansChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(EditorBuffer, qint64, m_spansRevision, -1,
                                         &EditorBuffer::spansRevisionChanged)
    Q_OBJECT_BINDABLE_PROPERTY(EditorBuffer, std::optional<SubmittedRevision>, m_submitted,
                               &EditorBuffer::submittedChanged)
    Q_OBJECT_BINDABLE_PROPERTY(EditorBuffer, SaveLoss, m_lostOnLastSave, &EditorBuffer::lostOnLastSaveChanged)
    Q_OBJECT_BINDABLE_PROPERTY(EditorBuffer, std::optional<SaveCue>, m_saveCue, &EditorBuffer::saveCueChanged)
    Q_OBJECT_BINDABLE_PROPERTY(EditorBuffer, bool, m_opensThroughLink, &EditorBuffer::opensThroughLinkChanged)
    Q_OBJECT_BINDABLE_PROPERTY(EditorBuffer, bool, m_showsOutsideReload,
                               &EditorBuffer::showsOutsideReloadChanged)
    Q_OBJECT_BINDABLE_PROPERTY(EditorBuffer, QFont, m_textFont, &EditorBuffer::textFontChanged)

    // Last: cancels the buffer's coroutines before anything they read goes.
    LifetimeGuard m_lifetime;
};

} // namespace corvane
