// Feeds arbitrary bytes to the readers of dragged data: a session tab under its own type, files of
// another computer under theirs, and a URL list as a drop on a terminal reads it. Besides crashes and
// sanitizer reports it stops on a reading that does not survive writing and reading again, and on a
// file of another computer with no path or a computer that is not one.

#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneUI/Drags/MachineFileDrag.h"
#include "CorvaneUI/SessionRows/DraggedTab.h"
#include "tests/fuzz/FuzzCheck.h"

#include <QMimeData>
#include <QUrl>

using namespace corvane;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = fuzz::bytesOf(data, size);

    QMimeData tab;
    tab.setData(DraggedTab::type(), bytes);
    if (const auto dragged = DraggedTab::from(tab)) {
        check(DraggedTab::decoded(dragged->encoded()) == dragged, "tab round trip", bytes);
        if (const auto key = SessionKey::fromRaw(dragged->key))
            check(SessionKey::fromRaw(key->rawValue()) == key, "session key round trip", bytes);
    }

    QMimeData files;
    files.setData(MachineFileDrag::type(), bytes);
    const QList<MachineFileDrag::File> read = MachineFileDrag::files(files);
    for (const auto& file : read) {
        check(!file.path.isEmpty(), "file without a path", bytes);
        check(MachineID::fromRaw(file.machine).has_value(), "no computer", bytes);
    }
    QMimeData written;
    MachineFileDrag::write(written, read);
    check(MachineFileDrag::files(written) == read, "files round trip", bytes);

    QMimeData urls;
    urls.setData(QStringLiteral("text/uri-list"), bytes);
    for (const QUrl& url : urls.urls()) {
        if (url.isLocalFile()) (void)url.toLocalFile();
    }
    return 0;
}
