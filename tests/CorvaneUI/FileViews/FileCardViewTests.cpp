/*
 * Checks the card that stands in for a file: the text that sums the file up and the buttons that
 * act on it. The summary is a static function of a card and a locale, so it is tested without a
 * widget. The buttons are clicked on real cards whose callbacks write into lists, once for a local
 * file and once for one on another machine.
 */
#include "CorvaneUI/FileViews/FileCardView.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// `fromRaw` gives an optional, so the raw text has to be one it accepts for the dereference to
// hold.
const MachineID cardMachine = *MachineID::fromRaw(QStringLiteral("0123456789ab"));

QStringList titles(const FileCardView& view) {
    QStringList found;
    for (QPushButton* button : view.buttons())
        found.append(button->text());
    return found;
}

TEST(FileCardView, SummaryLinesByKind) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QDateTime modified(QDate(2026, 3, 4), QTime(9, 5));
    // Sizes go in steps of 1000, so 8388608 bytes read 8.4 MB and 1200 read 1.2 kB. A missing time
    // drops its line, a missing type drops the part after the dot, and a text file gets no closing
    // explanation.
    const struct {
        FileCard card;
        QString summary;
    } cases[] = {
        {{QUrl::fromLocalFile("/p/a.png"), std::nullopt, FileContentKind::binary, 8388608, modified,
          "PNG image"},
         "8.4 MB · PNG image\nModified Mar 4, 2026 at 9:05 AM\nNot a text file, so it is not shown here."},
        {{QUrl::fromLocalFile("/p/a.bin"), std::nullopt, FileContentKind::binary, 512, std::nullopt,
          std::nullopt},
         "512 bytes\nNot a text file, so it is not shown here."},
        {{QUrl::fromLocalFile("/p/big.log"), std::nullopt, FileContentKind::tooLarge, 9000000, std::nullopt,
          std::nullopt},
         "9.0 MB\nLarger than the 8.4 MB the editor opens."},
        {{QUrl::fromLocalFile("/p/t.txt"), std::nullopt, FileContentKind::text, 1200, modified, std::nullopt},
         "1.2 kB\nModified Mar 4, 2026 at 9:05 AM"},
        {{QUrl::fromLocalFile("/p/one"), std::nullopt, FileContentKind::text, 1, std::nullopt, std::nullopt},
         "1 byte"},
        {{QUrl::fromLocalFile("/p/empty"), std::nullopt, FileContentKind::text, 0, std::nullopt,
          std::nullopt},
         "0 bytes"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileCardView::summary(c.card, english), c.summary);
}

TEST(FileCardView, ButtonsHereAndOnAnotherComputer) {
    QList<QUrl> opened;
    QList<QUrl> revealed;
    QStringList copied;
    QList<std::optional<MachineID>> noted;
    const FileCardView::Window window{
        .openWithDefaultApp = [&](const QUrl& url) { opened.append(url); },
        .revealExternally = [&](const QUrl& url) { revealed.append(url); },
        .copyToPasteboard = [&](const QString& text) { copied.append(text); },
        .onCopiedPath = [&](const std::optional<MachineID>& machine) { noted.append(machine); },
    };
    // The name holds a tag and an entity. A QLabel left to detect the format could take it as rich
    // text, so the format has to be plain for the name to show unchanged.
    const QUrl here = QUrl::fromLocalFile("/p/<i>a&amp; b.png");
    FileCardView local({here, std::nullopt, FileContentKind::binary, 10, std::nullopt, std::nullopt}, window);
    EXPECT_EQ(titles(local), (QStringList{"Open with Default App", "Reveal in the File Manager"}));
    EXPECT_EQ(local.findChild<QLabel*>("fileCardName")->text(), "<i>a&amp; b.png");
    EXPECT_EQ(local.findChild<QLabel*>("fileCardName")->textFormat(), Qt::PlainText);
    local.buttons()[0]->click();
    local.buttons()[1]->click();
    EXPECT_EQ(opened, QList<QUrl>{here});
    EXPECT_EQ(revealed, QList<QUrl>{here});

    QUrl there;
    there.setScheme("file");
    // The path has a real space and a literal `%20`. The copy must keep both, neither encoding nor
    // decoding them, and drop the trailing slash.
    there.setPath("/srv/data/a b%20c.bin/");
    FileCardView remote({there, cardMachine, FileContentKind::binary, 10, std::nullopt, std::nullopt},
                        window);
    EXPECT_EQ(titles(remote), QStringList{"Copy Path"});
    remote.buttons()[0]->click();
    EXPECT_EQ(copied, QStringList{"/srv/data/a b%20c.bin"});
    EXPECT_EQ(noted, (QList<std::optional<MachineID>>{cardMachine}));
}

} // namespace
} // namespace corvane
