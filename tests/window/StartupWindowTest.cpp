// The main window at start: layout, anchors, caption, focus and the scratch folder.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "TestPaths.h"
#include "Unit1.h"
#include "VersionInfo.h"
#include "WindowTestSupport.h"
#include "view/Centring.h"

namespace fs = std::filesystem;

namespace {

// Each test fills a temporary folder, opens the real TForm1 with the path of a small copied
// program in it, and checks the window and the files left behind. StartupWindow carries the shared
// state: the folder, and the window, which open() builds after placing the executable if none is
// there yet. Whatever the start is to find, such as files, links or permissions in "Tempt", must
// be set up before open(), because the window handles the scratch folder while it is being built.
// A MessageBoxAnswerer is likewise created before open(), so that the boxes raised meanwhile can
// be counted and read. Tests of focus or of the frame also show the window and wait for the
// platform.
const QString DesignCaption = QStringLiteral("ОТСЛЕЖИВАНИЕ РЕГИСТРИРУЕМЫХ ПОЧТОВЫХ ОТПРАВЛЕНИЙ");

// The stream is a temporary, so the file is flushed and closed before the function returns and the
// window finds it complete. The parent folder must exist already, as a stream does not create one.
void writeFile(const fs::path& file, const std::string& content = "x") {
    std::ofstream(file) << content;
}

// A folder standing for the one that holds the executable, with a copy of a small program that carries
// the version data as ours does; the copy's version section can be removed or spoilt.
class StartupWindow : public testing::Test {
protected:
    // The order matters: CaptionCase holds these as plain integers, 0 for Present, 1 for Absent
    // and 2 for Garbage, and the Caption test casts them back.
    enum class Version { Present, Absent, Garbage };

    fs::path folder() const { return fs::path(Folder.path().toStdString()); }
    fs::path scratch() const { return folder() / "Tempt"; }
    QString executable() const { return Folder.filePath(QStringLiteral("rpo-tracker")); }

    // Builds one objcopy command: options first, then the source and the destination. Present adds
    // no option and so gives a plain copy. It returns void because the ASSERT macros can only be
    // used in functions that return nothing.
    void placeExecutable(Version version) {
        const QString carrier = QString::fromUtf8(TestPaths::VersionCarrier);
        QStringList arguments;
        if (version == Version::Absent)
            arguments << QStringLiteral("--remove-section") << QString::fromLatin1(version_info::SectionName);
        if (version == Version::Garbage) {
            // The real section is read for its size alone: the spoilt one has the same length, so
            // that only its contents differ.
            const auto block = version_info::readElfSection(carrier.toStdString(), version_info::SectionName);
            ASSERT_TRUE(block);
            const fs::path garbage = folder() / "garbage.bin";
            writeFile(garbage, std::string(block->size(), '\x7f'));
            // objcopy wants the section and the file as one argument, "name=file". The + binds
            // tighter than the <<, so the joined text is appended as a single list item.
            arguments << QStringLiteral("--update-section")
                      << QString::fromLatin1(version_info::SectionName) + QLatin1Char('=') +
                             QString::fromStdString(garbage.string());
        }
        arguments << carrier << executable();
        // objcopy must be on the PATH. QProcess::execute gives a negative number when the program
        // cannot be started or crashes, so comparing with 0 covers that as well as an exit with an
        // error.
        ASSERT_EQ(QProcess::execute(QStringLiteral("objcopy"), arguments), 0);
    }

    // The version counts only for the first call in a test: once the executable exists, a later
    // call reuses it. The reference is good until Window is reset or replaced.
    TForm1& open(Version version = Version::Present) {
        if (!QFile::exists(executable()))
            placeExecutable(version);
        // The new window is built before the assignment destroys an old one, so a test that opens
        // twice resets Window first to keep the two from living together.
        Window = std::make_unique<TForm1>(executable());
        return *Window;
    }

    // Declared before Window and therefore destroyed after it: the folder is still there while the
    // window closes.
    QTemporaryDir Folder;
    std::unique_ptr<TForm1> Window;
};

TEST(Centring, HalvesAreTakenSeparatelyAndTheCornerStaysOnTheScreen) {
    // Each half is rounded down by itself: 1366 / 2 - 801 / 2 = 683 - 400 = 283, where halving the
    // difference of 565 would give 282. Down the screen it is 384 - 300 = 84.
    EXPECT_EQ(centredWindowPosition({1366, 768}, {801, 600}), QPoint(283, 84));
    EXPECT_EQ(centredWindowPosition({800, 600}, {801, 601}), QPoint(0, 0));
    // A window wider than the screen would start at 320 - 500 = -180 and is held at 0; the height
    // is reckoned independently, 240 - 50 = 190.
    EXPECT_EQ(centredWindowPosition({640, 480}, {1000, 100}), QPoint(0, 190));
    EXPECT_EQ(centredOver({107, 23, 677, 538}, {369, 41}), QPoint(107 + 338 - 184, 23 + 269 - 20));
    // An area smaller than what is centred over it is no limit: 10 + 2 - 3 = 9 lies one pixel
    // outside the area's own corner.
    EXPECT_EQ(centredOver({10, 10, 5, 5}, {7, 7}), QPoint(9, 9));
}

TEST_F(StartupWindow, ControlsAreLaidOutAsDesigned) {
    TForm1& form = open();
    // Opening the window also leaves the global Form1 pointing at it.
    EXPECT_EQ(Form1, &form);
    EXPECT_EQ(form.size(), QSize(784, 562));
    EXPECT_EQ(form.Splitter1->geometry(), QRect(0, 0, 784, 23));
    EXPECT_EQ(form.Label1->geometry(), QRect(128, 0, 641, 22));
    EXPECT_EQ(form.SpeedButton1->geometry(), QRect(760, 1, 23, 22));
    // The panel begins one pixel to the right of the list, which is 106 wide, and reaches the
    // window's edge: 107 + 677 = 784. Downwards it ends at 23 + 538 = 561, one pixel short of the
    // height of 562.
    EXPECT_EQ(form.Panel2->geometry(), QRect(107, 23, 677, 538));
    EXPECT_EQ(form.CppWebBrowser1->geometry(), QRect(0, 0, 677, 538));
    EXPECT_EQ(form.BitBtn1->geometry(), QRect(106, 1, 21, 21));
    EXPECT_EQ(form.Edit1->geometry(), QRect(1, 1, 105, 21));
    EXPECT_EQ(form.ListBox1->geometry(), QRect(0, 23, 106, 538));

    // Only the beginning is compared here; the ending is checked in the next test, and only where
    // the narrow font is installed.
    EXPECT_TRUE(
        form.Label1->text().startsWith(QStringLiteral("Введите почтовый идентификатор отправления, 14-")));
    EXPECT_TRUE(form.Label1->wordWrap());
    EXPECT_EQ(form.Label1->font().pixelSize(), 11);
    EXPECT_EQ(form.Panel1->text(), QStringLiteral("Ждите идет поиск..."));
    EXPECT_EQ(form.Panel1->font().pixelSize(), 13);
    EXPECT_EQ(form.font().pixelSize(), 11);
    EXPECT_TRUE(form.Panel1->isHidden());
    EXPECT_FALSE(form.SpeedButton1->isEnabled());
    EXPECT_EQ(form.SpeedButton1->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(form.SpeedButton1->icon().isNull());
    EXPECT_FALSE(form.BitBtn1->icon().isNull());
    EXPECT_EQ(form.ListBox1->count(), 0);
    EXPECT_TRUE(form.Edit1->text().isEmpty());

    // The three list commands first, in their order; the batch commands after a separator.
    const auto items = form.PopupMenu1->actions();
    // Three list commands, a separator and eight batch commands make 12, so the indices used
    // below, up to 4 + 7 = 11, exist. Further items may follow them.
    ASSERT_GE(items.size(), 12);
    EXPECT_EQ(items[0], form.N1);
    EXPECT_EQ(items[1], form.N2);
    EXPECT_EQ(items[2], form.N3);
    EXPECT_EQ(form.N1->text(), QStringLiteral("Обновить"));
    EXPECT_EQ(form.N2->text(), QStringLiteral("Удалить"));
    EXPECT_EQ(form.N3->text(), QStringLiteral("Очистить"));
    for (const QAction* item : {form.N1, form.N2, form.N3})
        EXPECT_FALSE(item->icon().isNull());
    EXPECT_TRUE(items[3]->isSeparator());
    const QStringList batchCommands{QStringLiteral("Сводка"),
                                    QStringLiteral("Обновить все"),
                                    QStringLiteral("Обновить с ошибками"),
                                    QStringLiteral("Заметка…"),
                                    QStringLiteral("Убрать вручённые"),
                                    QStringLiteral("Сохранить список…"),
                                    QStringLiteral("Копировать все"),
                                    QStringLiteral("Добавить из файла…")};
    for (int index = 0; index < batchCommands.size(); ++index)
        EXPECT_EQ(items[4 + index]->text(), batchCommands[index]);
    // The commands are enabled even though the list is still empty.
    for (const QAction* item : items)
        EXPECT_TRUE(item->isEnabled());
    EXPECT_EQ(form.NSummary->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    EXPECT_EQ(form.NNote->shortcut(), QKeySequence(Qt::Key_F2));

    form.show();
    // Focus and the Tab key work only in the active window, hence the wait before the checks
    // below.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // The notice centred over Panel2, each half rounded down: 677 / 2 = 338 less 369 / 2 = 184,
    // and 538 / 2 = 269 less 41 / 2 = 20, which puts its corner at 261, 272.
    EXPECT_EQ(form.Panel1->geometry(), QRect(107 + 338 - 184, 23 + 269 - 20, 369, 41));
    // The entry field has the focus at start, so the focus is put on the search button first to
    // walk the Tab order from there.
    form.BitBtn1->setFocus();
    QTest::keyClick(form.BitBtn1, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form.Edit1);
    QTest::keyClick(form.Edit1, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form.ListBox1);
}

TEST_F(StartupWindow, TheInstructionFitsItsBoxAndThePictureButtonsSayWhatTheyDo) {
    TForm1& form = open();
    const QFontMetrics metrics(form.Label1->font());
    // The width is that of the whole text on one line, so the label's word wrap has nothing to
    // break; a second line would not fit the height of 22.
    EXPECT_LE(metrics.horizontalAdvance(form.Label1->text()), form.Label1->width());
    EXPECT_LE(metrics.height(), form.Label1->height());
    // Which fonts are installed depends on the machine. Without this family only the fit above is
    // checked, not the font chosen or the text's ending.
    if (QFontDatabase::hasFamily(QStringLiteral("Liberation Sans Narrow"))) {
        // The metric-compatible stand-in for Arial Narrow fits the whole text.
        EXPECT_EQ(QFontInfo(form.Label1->font()).family(), QStringLiteral("Liberation Sans Narrow"));
        EXPECT_TRUE(form.Label1->text().endsWith(QStringLiteral("13- символьный для международных РПО.")));
    }
    EXPECT_EQ(form.BitBtn1->toolTip(), QStringLiteral("Найти"));
    EXPECT_EQ(form.BitBtn1->accessibleName(), QStringLiteral("Найти"));
    EXPECT_EQ(form.SpeedButton1->toolTip(), QStringLiteral("Печать"));
    EXPECT_EQ(form.SpeedButton1->accessibleName(), QStringLiteral("Печать"));
    // The pictures come with the program, whatever the desktop's icon theme.
    EXPECT_EQ(form.SpeedButton1->icon().pixmap(16).toImage().convertToFormat(QImage::Format_ARGB32),
              QImage(QStringLiteral(":/icons/print.png")).convertToFormat(QImage::Format_ARGB32));
    // Both images are brought to one pixel format first, because QImage counts images of different
    // formats as unequal even when they look the same.
    EXPECT_EQ(form.BitBtn1->icon().pixmap(16).toImage().convertToFormat(QImage::Format_ARGB32),
              QImage(QStringLiteral(":/icons/search.png")).convertToFormat(QImage::Format_ARGB32));
}

TEST_F(StartupWindow, AnchorsFollowAResizeAndTheHiddenNoticeIsCentredAgain) {
    TForm1& form = open();
    form.show();
    form.resize(1000, 700);
    // The window system may answer a resize later, so the geometries are read only once the new
    // size has arrived.
    ASSERT_TRUE(waitUntil([&] { return form.size() == QSize(1000, 700); }));
    // The window grew by 216 across and 138 down. What is anchored to both sides stretches (784 +
    // 216 = 1000), the print button keeps its distance from the right edge (760 + 216 = 976), and
    // the list grows only downwards (538 + 138 = 676).
    EXPECT_EQ(form.Splitter1->geometry(), QRect(0, 0, 1000, 23));
    EXPECT_EQ(form.Label1->geometry(), QRect(128, 0, 641, 22));
    EXPECT_EQ(form.SpeedButton1->geometry(), QRect(976, 1, 23, 22));
    EXPECT_EQ(form.Panel2->geometry(), QRect(107, 23, 893, 676));
    EXPECT_EQ(form.CppWebBrowser1->geometry(), QRect(0, 0, 893, 676));
    EXPECT_EQ(form.ListBox1->geometry(), QRect(0, 23, 106, 676));
    EXPECT_EQ(form.Edit1->geometry(), QRect(1, 1, 105, 21));
    EXPECT_EQ(form.BitBtn1->geometry(), QRect(106, 1, 21, 21));
    EXPECT_TRUE(form.Panel1->isHidden());
    // Centred over the enlarged panel: 893 / 2 = 446 and 676 / 2 = 338, so the corner moves to
    // 369, 341 although the notice is not shown.
    EXPECT_EQ(form.Panel1->geometry(), QRect(107 + 446 - 184, 23 + 338 - 20, 369, 41));
}

TEST_F(StartupWindow, OpensCentredOnThePrimaryScreenByItsOuterFrameOnceTheFrameIsKnown) {
    TForm1& form = open();
    // The full geometry of the screen is the measure, not the part left free by desktop panels.
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    // Before the window is shown Qt knows no frame, so frameGeometry() equals the client's
    // rectangle here.
    EXPECT_EQ(form.frameGeometry().topLeft(), centredWindowPosition(screen, form.frameGeometry().size()));

    // The platform gives the shown window a frame; the window then centres the frame, not the client.
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // This needs a window manager that decorates windows; where none runs, the test stops with "no
    // frame".
    ASSERT_TRUE(waitUntil([&] { return form.frameGeometry().size() != form.size(); })) << "no frame";
    EXPECT_TRUE(waitUntil([&] {
        return form.frameGeometry().topLeft() == centredWindowPosition(screen, form.frameGeometry().size());
    })) << "frame at "
        << form.frameGeometry().x() << ", " << form.frameGeometry().y();

    // Once: a move of the user's stands.
    form.move(10, 20);
    ASSERT_TRUE(waitUntil([&] { return form.pos() == QPoint(10, 20); }));
    // Lets the events already queued run, so that a second centring waiting among them would move
    // the window before the last check.
    QTest::qWait(0);
    EXPECT_EQ(form.pos(), QPoint(10, 20));
}

struct CaptionCase {
    const char* name;
    // An integer, because the Version enumeration is protected in StartupWindow and cannot be
    // named out here. The test, being a member of a derived class, can cast it back.
    int version;
    QString caption;

    // CTest lists the case by its name rather than its bytes.
    friend void PrintTo(const CaptionCase& c, std::ostream* os) { *os << c.name; }
};

class Caption : public StartupWindow, public testing::WithParamInterface<CaptionCase> {};

TEST_P(Caption, ShowsTheExecutablesFileVersion) {
    TForm1& form = open(static_cast<Version>(GetParam().version));
    EXPECT_EQ(form.windowTitle(), GetParam().caption);
}

// A readable version is added after a space, a missing section adds nothing, and a section that is
// there but unreadable leaves the space alone. The lambda makes each case's name part of its
// test's name, so the names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(VersionData, Caption,
                         testing::Values(CaptionCase{"Present", 0,
                                                     DesignCaption + QStringLiteral(" 1.0.0.12")},
                                         CaptionCase{"Absent", 1, DesignCaption},
                                         CaptionCase{"Unreadable", 2, DesignCaption + QStringLiteral(" ")}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(StartupWindow, TheEntryFieldHasTheFocus) {
    TForm1& form = open();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_EQ(QApplication::focusWidget(), form.Edit1);
}

TEST_F(StartupWindow, EmptiesTheScratchFolderButKeepsSubFolders) {
    fs::create_directories(scratch() / "sub" / "deeper");
    // A hidden file and a name with a space are included, so that neither is passed over.
    for (const char* name : {"a.html", ".hidden", "b 1.pdf"})
        writeFile(scratch() / name);
    writeFile(scratch() / "sub" / "kept.html");
    writeFile(scratch() / "sub" / "deeper" / "kept.txt");
    MessageBoxAnswerer boxes;
    TForm1& form = open();

    EXPECT_EQ(form.TempDir, Folder.filePath(QStringLiteral("Tempt")));
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(scratch()))
        left.push_back(fs::relative(entry.path(), scratch()).string());
    // The iterator promises no order, so the names are sorted before they are compared with the
    // sorted list.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"sub", "sub/deeper", "sub/deeper/kept.txt", "sub/kept.html"}));
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(StartupWindow, CreatesAMissingScratchFolderSilently) {
    MessageBoxAnswerer boxes;
    open();
    EXPECT_TRUE(fs::is_directory(scratch()));
    EXPECT_TRUE(fs::is_empty(scratch()));
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(StartupWindow, KeepsFilesThatCannotBeDeletedSilently) {
    fs::create_directory(scratch());
    writeFile(scratch() / "locked.html");
    // Deleting a file needs write permission on its folder, not on the file, so taking that from
    // the folder is what keeps locked.html in place.
    fs::permissions(scratch(), fs::perms::owner_read | fs::perms::owner_exec);
    std::error_code probe;
    // Tries the deletion itself first. If it succeeds the file is gone and the test could prove
    // nothing, so it is skipped; the overload with an error code reports the expected refusal
    // without throwing.
    if (fs::remove(scratch() / "locked.html", probe)) // permissions do not bind root
        GTEST_SKIP() << "files in a read-only folder can be deleted by this user";
    MessageBoxAnswerer boxes;
    open();
    // Write access comes back before the checks, so that the temporary folder can be removed
    // whatever they find.
    fs::permissions(scratch(), fs::perms::owner_all);
    EXPECT_TRUE(fs::exists(scratch() / "locked.html"));
    EXPECT_TRUE(boxes.boxes().empty());
}

// Looks at the path itself without following a link, and masks out the set-user, set-group and
// sticky bits, leaving the nine access bits to compare.
fs::perms accessOf(const fs::path& path) {
    return fs::symlink_status(path).permissions() & fs::perms::all;
}

TEST_F(StartupWindow, ScratchFolderIsPrivateToItsOwner) {
    MessageBoxAnswerer boxes;
    open();
    EXPECT_EQ(accessOf(scratch()), fs::perms::owner_all);

    // A folder left by an earlier version with the default mode loses group and other access.
    Window.reset();
    // Mode 0755, on a folder that now exists: the second open() must tighten it, not merely create
    // it with the right mode.
    fs::permissions(scratch(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
    open();
    EXPECT_EQ(accessOf(scratch()), fs::perms::owner_all);
    EXPECT_TRUE(boxes.boxes().empty());
}

// "Tempt" made a symbolic link, to a folder of someone's files, to a file, or to nothing.
struct LinkedScratch {
    const char* name;
    // A plain function pointer, which lambdas without captures convert to. The folder above target
    // exists when it is called; making nothing leaves the link dangling.
    void (*makeTarget)(const fs::path& target);
};

void PrintTo(const LinkedScratch& linked, std::ostream* out) {
    *out << linked.name;
}

class StartupWithLinkedScratch : public StartupWindow, public testing::WithParamInterface<LinkedScratch> {};

TEST_P(StartupWithLinkedScratch, DeletesNothingWhereTheLinkPointsAndUsesARealFolder) {
    const fs::path elsewhere = folder() / "elsewhere";
    fs::create_directory(elsewhere);
    const fs::path target = elsewhere / "target";
    GetParam().makeTarget(target);
    // Lies beside the target rather than in it, so the listing has something to lose even when the
    // link points to nothing.
    writeFile(elsewhere / "precious.txt");
    fs::create_symlink(target, scratch());
    std::vector<std::string> before;
    for (const auto& entry : fs::recursive_directory_iterator(elsewhere))
        before.push_back(entry.path().string());

    MessageBoxAnswerer boxes;
    TForm1& form = open();

    std::vector<std::string> after;
    for (const auto& entry : fs::recursive_directory_iterator(elsewhere))
        after.push_back(entry.path().string());
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    // The full paths are compared, so a file that was deleted, added or renamed shows; the
    // contents are not read.
    EXPECT_EQ(after, before);
    // The link itself has been replaced: "Tempt" is now a real folder, empty and open to its owner
    // alone.
    EXPECT_FALSE(fs::is_symlink(scratch()));
    EXPECT_TRUE(fs::is_directory(scratch()));
    EXPECT_TRUE(fs::is_empty(scratch()));
    EXPECT_EQ(accessOf(scratch()), fs::perms::owner_all);
    EXPECT_EQ(form.TempDir, Folder.filePath(QStringLiteral("Tempt")));

    // One box, not several, and its text must name both the link and the place it points to.
    ASSERT_EQ(boxes.boxes().size(), 1u);
    const auto& box = boxes.boxes().front();
    EXPECT_EQ(box.icon, QMessageBox::NoIcon);
    EXPECT_TRUE(box.text.contains(QStringLiteral("символической ссылкой"))) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(form.TempDir)) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(QString::fromStdString(target.string()))) << box.text.toStdString();

    // This message leaves the focus in the entry field, unlike the error for a plain file named
    // "Tempt".
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_EQ(QApplication::focusWidget(), form.Edit1);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, StartupWithLinkedScratch,
    testing::Values(LinkedScratch{"AFolderOfFiles",
                                  [](const fs::path& target) {
                                      // Makes target and its sub-folder in one call. The files
                                      // cover an ordinary name, a hidden one and one a level down.
                                      fs::create_directories(target / "sub");
                                      writeFile(target / "report.doc");
                                      writeFile(target / ".hidden");
                                      writeFile(target / "sub" / "kept.txt");
                                  }},
                    LinkedScratch{"AFile", [](const fs::path& target) { writeFile(target); }},
                    LinkedScratch{"Nothing", [](const fs::path&) {}}),
    [](const testing::TestParamInfo<LinkedScratch>& param) { return std::string(param.param.name); });

TEST_F(StartupWindow, LinksInsideTheScratchFolderGoButNotWhatTheyName) {
    const fs::path elsewhere = folder() / "elsewhere";
    fs::create_directories(elsewhere / "folder");
    writeFile(elsewhere / "file.txt");
    fs::create_directory(scratch());
    fs::create_symlink(elsewhere / "file.txt", scratch() / "to-file");
    fs::create_symlink(elsewhere / "folder", scratch() / "to-folder");
    MessageBoxAnswerer boxes;
    open();

    EXPECT_TRUE(fs::exists(elsewhere / "file.txt"));
    // Asks about the link itself, so the answer does not depend on whether the file it names still
    // exists.
    EXPECT_FALSE(fs::exists(fs::symlink_status(scratch() / "to-file")));
    // A link to a folder counts as a folder and stays, as sub-folders do.
    EXPECT_TRUE(fs::is_symlink(scratch() / "to-folder"));
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(StartupWindow, APlainFileNamedTemptGivesTheErrorAndTheWindowStillOpens) {
    writeFile(scratch(), "not a folder");
    MessageBoxAnswerer boxes;
    TForm1& form = open();

    // ASSERT rather than EXPECT, as front() on an empty list would be undefined.
    ASSERT_EQ(boxes.boxes().size(), 1u);
    const auto& box = boxes.boxes().front();
    EXPECT_EQ(box.text,
              QStringLiteral("Cannot create") + Folder.filePath(QStringLiteral("Tempt")) + QLatin1Char('.'));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.title, QCoreApplication::applicationName());
    // The file in the way is neither deleted nor replaced by a folder.
    EXPECT_TRUE(fs::is_regular_file(scratch()));

    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // After this error the focus is on the search button, not in the entry field as on an ordinary
    // start.
    EXPECT_EQ(QApplication::focusWidget(), form.BitBtn1);
    // The caption has its version all the same, so the failure does not cut the start short.
    EXPECT_EQ(form.windowTitle(), DesignCaption + QStringLiteral(" 1.0.0.12"));
}

// The interface is Russian, Qt's own words too: the entry field's menu is Qt's.
TEST_F(StartupWindow, QtsOwnWordsInTheEntryFieldsMenuAreRussian) {
    TForm1& form = open();
    // Qt hands the menu over to the caller, so the unique_ptr deletes it.
    const std::unique_ptr<QMenu> menu(form.Edit1->createStandardContextMenu());
    const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    const QRegularExpression cyrillic(QStringLiteral("\\p{Cyrillic}"));
    // Counted so that an empty menu, for which the loop checks nothing, cannot pass.
    int commands = 0;
    for (const QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        ++commands;
        // The words, without the mnemonic's mark and the shortcut after the tab.
        const QString words = action->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&'));
        // For a text such as "&Вырезать\tCtrl+X" the word left is "Вырезать"; with the shortcut
        // still on it, the Latin letters of "Ctrl" would fail the second check.
        EXPECT_TRUE(words.contains(cyrillic)) << words.toStdString();
        EXPECT_FALSE(words.contains(latin)) << words.toStdString();
    }
    EXPECT_GE(commands, 5); // undo, redo, cut, copy, paste, delete, select all
}

} // namespace
