#pragma once

#include "CorvaneModel/Files/FileLocation.h"
#include "CorvaneModel/Identity/CorvaneError.h"
#include "CorvaneModel/Projects/GitDiffTarget.h"
#include "CorvaneUI/Editors/BufferStore.h"

#include <QList>
#include <QUrl>
#include <QUuid>

#include <memory>
#include <optional>
#include <variant>

namespace corvane {

class DiffTab;

// The editor tabs of a window's files, by folder: what each tab shows and each folder's strip.
namespace workspacefiles {

// What a tab shows.
class EditorContent {
public:
    enum class Kind { text, card, failed, diff, loading };

    static EditorContent loading() { return EditorContent(Loading{}); }
    static EditorContent text(std::shared_ptr<EditorBuffer> buffer) {
        return EditorContent(std::move(buffer));
    }
    static EditorContent card(FileCard card) { return EditorContent(std::move(card)); }
    static EditorContent failed(CorvaneError error) { return EditorContent(std::move(error)); }
    static EditorContent diff(std::shared_ptr<DiffTab> diff) { return EditorContent(std::move(diff)); }

    Kind kind() const;
    // The buffer of `text`; none otherwise.
    std::shared_ptr<EditorBuffer> buffer() const;
    const FileCard* fileCard() const { return std::get_if<FileCard>(&m_value); }
    const CorvaneError* error() const { return std::get_if<CorvaneError>(&m_value); }
    std::shared_ptr<DiffTab> diffTab() const;
    // Text, diff and loading tabs take the keyboard; cards and failures never do.
    bool takesKeyboard() const { return kind() != Kind::card && kind() != Kind::failed; }
    // Buffers and diff tabs compare as objects.
    bool operator==(const EditorContent&) const = default;

private:
    struct Loading {
        bool operator==(const Loading&) const = default;
    };
    using Value = std::variant<Loading, std::shared_ptr<EditorBuffer>, FileCard, CorvaneError,
                               std::shared_ptr<DiffTab>>;
    explicit EditorContent(Value value)
        : m_value(std::move(value)) {}
    Value m_value;
};

// One tab.
struct Editor {
    QUuid id;
    // None for a file tab; a diff tab's target.
    std::optional<GitDiffTarget> diffTarget;
    FileLocation location;
    QUrl url;
    EditorContent content = EditorContent::loading();
    bool showsPreview = false;
    // By which an open tab is found for a file.
    FileKey fileKey;

    std::optional<MachineID> machine() const { return location.machine; }
    bool isFile() const { return !diffTarget.has_value(); }
    bool hasFailed() const { return content.kind() == EditorContent::Kind::failed; }
    std::shared_ptr<EditorBuffer> buffer() const { return content.buffer(); }
    std::shared_ptr<DiffTab> diff() const { return content.diffTab(); }
    QString title() const;
    bool operator==(const Editor&) const = default;
};

// The tab strip of one folder.
struct Tabs {
    QList<Editor> files;
    // May name a tab no longer in `files`: then the strip has no front tab.
    QUuid selected;
    // Most recently selected first, each id once.
    QList<QUuid> used;

    const Editor* front() const;
    std::optional<qsizetype> indexShowing(const FileKey& key) const;
    // Unstaged and untracked count as one side.
    std::optional<qsizetype> indexShowingDiff(const GitDiffTarget& target) const;
    const Editor* find(const QUuid& id) const;
    bool contains(const QUuid& id) const { return find(id) != nullptr; }
    void select(const QUuid& id);
    void replace(const QUuid& id, Editor editor);
    void setPreview(bool on, const QUuid& id);
    // Another computer's buffer gives the tab its own key; this computer's never does.
    void setContent(EditorContent content, const QUuid& id);
    void remove(const QUuid& id);
    void move(const QUuid& id, const QUuid& toPositionOf);
    bool operator==(const Tabs&) const = default;
};

} // namespace workspacefiles
} // namespace corvane
