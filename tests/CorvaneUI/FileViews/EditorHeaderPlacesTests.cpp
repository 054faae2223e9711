/*
 * Checks the texts an editor header shows for a tab: where the file lies, how it is encoded, the
 * help text, and what a link leads to. The helpers build a fixed set of open folders on this
 * computer and on two others, together with tabs that carry no buffer, so the table tests need
 * neither files nor a window. The last test opens real buffers through BufferFixture, since the
 * link and the read-only reason come from the buffer. Expected strings are written out in full,
 * separators and line breaks included, so a change of wording in the header has to be made here
 * too.
 */
#include "../Editors/BufferFixture.h"

#include "CorvaneUI/Editors/FileBelonging.h"
#include "CorvaneUI/FileViews/EditorHeader.h"

#include <gtest/gtest.h>

namespace corvane {

// GoogleTest finds this by argument-dependent lookup in the namespace of EditorHeader, so it stays
// outside the unnamed namespace below; in there it would not be found and a failure would print
// raw bytes. A "-" stands for a field that is not set.
void PrintTo(const EditorHeader::Place& place, std::ostream* out) {
    *out << "{" << place.text.toStdString() << " | " << place.elsewhere.value_or("-").toStdString() << " | "
         << place.project.value_or("-").toStdString() << " | " << place.folder.value_or("-").toStdString()
         << "}";
}

namespace {

// fromRaw returns an optional that is dereferenced unchecked while the program starts, so both
// strings must be ones it accepts. The two IDs differ so that placesOwners can name one computer
// and not the other.
const MachineID placesStudio = *MachineID::fromRaw(QStringLiteral("0123456789ab"));
const MachineID placesUnnamed = *MachineID::fromRaw(QStringLiteral("ba9876543210"));

// Without a machine the folder lies on this computer. The resolved location and the name are both
// derived from the same root, so they cannot drift apart from the path.
OpenFolder placesFolder(const QString& path, std::optional<MachineID> machine = std::nullopt) {
    const FileLocation root{std::move(machine), path};
    return OpenFolder{root, FileBelonging::resolved(root), FileBelonging::name(root), {}};
}

// The project in front is /p/app. Three other folders are all called tools, and two of them share
// the path /srv/tools, so only the machine tells those apart.
FileOwners placesOwners() {
    return FileOwners{
        .front = FileLocation{std::nullopt, "/p/app"},
        .folders = {placesFolder("/p/app"), placesFolder("/p/tools"),
                    placesFolder("/srv/tools", placesStudio), placesFolder("/srv/tools", placesUnnamed)},
        .machineHome = [](const MachineID&) { return std::optional<QString>("/home/build"); },
        .machineName =
            [](const MachineID& machine) {
                // Studio alone gets a name; for the second machine the empty result leads to the
                // wording "on its computer".
                return machine == placesStudio ? std::optional<QString>("Studio") : std::nullopt;
            },
        .localHome = QStringLiteral("/home/me"),
    };
}

// The last member is the tab's buffer. It is null here because place and help can work from the
// location alone.
EditorHeader::TabFile localTab(const QString& path) {
    return {FileLocation{std::nullopt, path}, QUrl::fromLocalFile(path), nullptr};
}

EditorHeader::TabFile remoteTab(const MachineID& machine, const QString& path) {
    return {FileLocation{machine, path}, QUrl(), nullptr};
}

TEST(EditorHeaderPlaces, WhereATabsFileLies) {
    using Place = EditorHeader::Place;
    const QString inTools = QStringLiteral("This file is in tools, not in the project in front.");
    // Place fields left out of a row are empty optionals and are compared as well, so a row also
    // checks that nothing extra is filled in. For example, /p/tools/x.md must give a project but
    // no folder, while /p/tools/lib/x.md gives both and joins them as "tools · lib/".
    const struct {
        const char* what;
        EditorHeader::TabFile tab;
        // Empty means the header shows no place at all, as for a file directly in the front
        // project's root.
        std::optional<Place> place;
    } cases[] = {
        {"top of the front project", localTab("/p/app/README.md"), std::nullopt},
        {"a folder of the front project", localTab("/p/app/src/app/main.cpp"), Place{.text = "src/app/"}},
        {"top of another project", localTab("/p/tools/x.md"),
         Place{.text = "tools", .elsewhere = inTools, .project = "tools"}},
        {"a folder of another project", localTab("/p/tools/lib/x.md"),
         Place{.text = "tools · lib/", .elsewhere = inTools, .project = "tools", .folder = "lib/"}},
        {"another project on a named computer", remoteTab(placesStudio, "/srv/tools/lib/x.md"),
         Place{.text = "tools on Studio · lib/",
               .elsewhere = "This file is in tools on Studio, not in the project in front.",
               .project = "tools on Studio",
               .folder = "lib/"}},
        {"on a computer without a name", remoteTab(placesUnnamed, "/srv/tools/x.md"),
         Place{.text = "tools on its computer",
               .elsewhere = "This file is in tools on its computer, not in the project in front.",
               .project = "tools on its computer"}},
        {"nowhere, at the top of the home folder", localTab("/home/me/notes.txt"),
         Place{.text = "~/", .elsewhere = EditorHeader::notInFront()}},
        {"nowhere, deeper in the home folder", localTab("/home/me/a/b/notes.txt"),
         Place{.text = "~/a/b/", .elsewhere = EditorHeader::notInFront()}},
        {"nowhere, outside the home folder", localTab("/etc/x.conf"),
         Place{.text = "/etc", .elsewhere = EditorHeader::notInFront()}},
        {"nowhere on another computer", remoteTab(placesStudio, "/var/log/x.log"),
         Place{.text = "/var/log/", .elsewhere = EditorHeader::notInFront()}},
        {"markup in a name is text", localTab("/p/app/<b>&amp;/x"), Place{.text = "<b>&amp;/"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EditorHeader::place(c.tab, placesOwners()), c.place) << c.what;
}

TEST(EditorHeaderPlaces, FormatLabels) {
    using E = TextFormat::Encoding;
    using L = TextFormat::LineEnding;
    // Only what departs from plain UTF-8 with LF is named, and the parts are joined by " · ". The
    // byte order mark is named for UTF-8 but not for UTF-16: the little-endian row has one and its
    // label still leaves it out.
    const struct {
        TextFormat format;
        std::optional<QString> label;
    } cases[] = {
        {{E::utf8, false, L::lf}, std::nullopt},
        {{E::utf8, true, L::crlf}, "BOM · CRLF"},
        {{E::utf16LittleEndian, true, L::asFound}, "UTF-16 (little-endian) · Mixed"},
        {{E::utf16BigEndian, false, L::lf}, "UTF-16 (big-endian)"},
        {{E::unknown, false, L::crlf}, "not UTF-8 · CRLF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EditorHeader::formatLabel(c.format), c.label);
}

TEST(EditorHeaderPlaces, HelpTexts) {
    const FileLocation root{std::nullopt, "/p/app"};
    // A clean tab with nothing to say has its path alone.
    EXPECT_EQ(EditorHeader::help(localTab("/p/app/src/a.txt"), root, TextFormat{}, false, std::nullopt,
                                 std::nullopt),
              "/p/app/src/a.txt");
    // Help puts each remark on its own line in a fixed order: path, place, format, unsaved
    // changes. The place argument is an optional within an optional. Left empty, as here, help
    // works out the place itself; the next call fills the outer one with an empty inner one, and
    // the remark about the project disappears for the same file.
    EXPECT_EQ(EditorHeader::help(localTab("/etc/x.conf"), root, TextFormat{TextFormat::Encoding::utf8, true},
                                 true, std::nullopt, std::nullopt, std::nullopt, "/home/me"),
              "/etc/x.conf\nThis file is not in the project in front.\nBOM\nUnsaved changes — Ctrl+S saves.");
    // A place handed in is used as it is, none included.
    EXPECT_EQ(EditorHeader::help(localTab("/etc/x.conf"), root, std::nullopt, false, std::nullopt,
                                 std::nullopt, std::make_optional(std::optional<EditorHeader::Place>())),
              "/etc/x.conf");
    // With no project in front the file still counts as not being in it. The computer's name goes
    // before the path.
    EXPECT_EQ(EditorHeader::help(remoteTab(placesStudio, "/srv/x"), std::nullopt, std::nullopt, false,
                                 "Studio", std::nullopt),
              "Studio: /srv/x\nThis file is not in the project in front.");
}

TEST(EditorHeaderPlaces, AnotherComputersTabShowsItsLinkAndItsReadOnlyReason) {
    // Declared before the buffers so that it is destroyed after them: each buffer is given a
    // pointer to the fixture's clock.
    test::BufferFixture files;
    const QByteArray bytes = "text";
    // Opens a buffer as if through a link: `as` is the path the tab shows, `resolved` the file
    // behind it. The location takes the first and the key the second, and the difference between
    // them is what linkTarget reports.
    auto opened = [&](const QString& as, const QString& resolved) {
        auto buffer = std::make_unique<EditorBuffer>(EditorBuffer::Opening{
            .location = {files.remote->machine(), as},
            .resolvedPath = resolved,
            .key = {files.remote->machine(), resolved},
            .fileSystems = files.fileSystems(),
            .fontSize = 12,
            .data = bytes,
            .decoded = TextFile::decode(bytes),
            .writable = false,
            .clock = &files.clock,
        });
        buffer->setMachineName([](const MachineID&) { return std::optional<QString>("Studio"); });
        buffer->setOpensThroughLink(true);
        return buffer;
    };
    const FileLocation root{files.remote->machine(), "/srv/app"};
    auto under = opened("/srv/app/link.md", "/srv/app/lib/real.md");
    // The tab gets a plain pointer while `under` keeps ownership, so the buffer has to live as
    // long as the tab is used.
    const EditorHeader::TabFile tab{under->location(), QUrl(QStringLiteral("file:///srv/app/link.md")),
                                    under.get()};
    // A target below the root is shown relative to it: /srv/app/lib/real.md without /srv/app/ is
    // lib/real.md.
    EXPECT_EQ(EditorHeader::linkTarget(tab, *under, root, "/home/build"), "lib/real.md");
    const QString help = EditorHeader::help(tab, root, std::nullopt, false, "Studio", "/home/build",
                                            std::make_optional(std::optional<EditorHeader::Place>()));
    // The read-only reason is taken from the buffer instead of being spelled out, so this checks
    // its position after the link's line and not its wording. It is there to dereference because
    // the buffer was opened as not writable.
    EXPECT_EQ(help, "Studio: /srv/app/link.md\n"
                    "“link.md” is a link to lib/real.md. Edits are saved to lib/real.md.\n" +
                        *under->readOnlyReason());

    auto away = opened("/srv/app/link.md", "/home/build/notes/real.md");
    // Outside the root the other computer's home folder is shortened to "~".
    EXPECT_EQ(EditorHeader::linkTarget(tab, *away, root, "/home/build"), "~/notes/real.md");
    // A tab that shows the file under another name than the buffer's says nothing of the link.
    const EditorHeader::TabFile other{FileLocation{files.remote->machine(), "/srv/app/other.md"}, QUrl(),
                                      away.get()};
    EXPECT_EQ(EditorHeader::linkTarget(other, *away, root, "/home/build"), std::nullopt);
}

} // namespace
} // namespace corvane
