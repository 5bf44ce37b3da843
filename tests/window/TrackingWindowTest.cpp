// The whole window against the tracking-site simulator: entry, list commands, the result view with its
// waits, nested calls and printing, with the real web view on the offscreen platform.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMap>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QWindow>

#include "SiteSimulator.h"
#include "TestPaths.h"
#include "Unit1.h"
#include "WindowTestSupport.h"
#include "job/FailureNote.h"
#include "job/ResultFile.h"
#include "list/ItemStatuses.h"
#include "list/ListXlsx.h"
#include "search/ResultFileName.h"

namespace fs = std::filesystem;

namespace {

// A home folder of the test's own while it lives, so that a PDF saved into the documents folder never
// lands in the real one.
class ScopedHome {
public:
    // The members take the old values in the initialiser list, before the body overwrites the
    // environment. qgetenv gives a null array for a variable that is not set, which the destructor
    // relies on for XDG_CONFIG_HOME.
    explicit ScopedHome(const QString& folder) : Home(qgetenv("HOME")), Config(qgetenv("XDG_CONFIG_HOME")) {
        qputenv("HOME", folder.toLocal8Bit());
        // Moving HOME alone would not be enough: Qt looks up the documents folder in
        // user-dirs.dirs under XDG_CONFIG_HOME, so a value left from the real session could still
        // lead to the real folder. With no such file in the new place, Qt falls back to Documents
        // under HOME.
        qputenv("XDG_CONFIG_HOME", (folder + QStringLiteral("/.config")).toLocal8Bit());
    }
    ~ScopedHome() {
        qputenv("HOME", Home);
        // Null means the variable did not exist before, so it is removed again. Setting it to an
        // empty value would leave the process with a different environment than it had.
        Config.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", Config);
    }
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

private:
    const QByteArray Home;
    const QByteArray Config;
};

// Compared whole with the box's text, so the blanks before and after "14-" and "13-", the line
// breaks and the spelling all count. A change to the wording in the window has to be made here
// too.
const QString WrongLengthMessage = QStringLiteral("Не верный почтовый идентификатор отправления.\n"
                                                  "Почтовый идентификатор должен быть:\n"
                                                  " 14- символьный для внутрироссийских РПО\n"
                                                  "или 13- символьный для международных РПО.");

// Gives each test a simulator, a folder and a shown window of its own. Tests act through real key
// and mouse events; a submission or click that has to wait for a page returns after the wait, so
// anything that must happen during it is set up beforehand with whenTrue. Jobs can outlive their
// entries, which is why items are tracked by weak pointers and TearDown waits for them to expire.
class TrackingWindow : public testing::Test {
protected:
    // A failed ASSERT here makes gtest skip the test body but still run TearDown, possibly with no
    // window made yet. TearDown and recordItems therefore cope with a null Form.
    void SetUp() override {
        ASSERT_TRUE(QFile::copy(QString::fromUtf8(TestPaths::VersionCarrier),
                                Folder.filePath(QStringLiteral("rpo-tracker"))));
        // The settings have to be in place before the window is made. They lie beside the copied
        // program file, whose path is what the window is given, so each test has its own settings
        // and kept list.
        writeSettings(QString::fromStdString(Simulator.host()));
        Form = std::make_unique<TForm1>(Folder.filePath(QStringLiteral("rpo-tracker")));
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
        // Remember every item the list ever holds, to let their jobs end before the test does.
        Recorder.setInterval(5);
        // Polling catches entries that are added and removed again inside a nested wait, where no
        // helper gets a chance to record them. One missed here could leave a job running into the
        // next test unnoticed.
        QObject::connect(&Recorder, &QTimer::timeout, [this] { recordItems(); });
        Recorder.start();
    }

    // The order matters. Items are recorded while the window still has them, held answers are
    // released so that blocked jobs can end, and the triggers go before the window because their
    // lambdas use it and locals of the finished test body. Only with the window gone can the items
    // expire, as its entries hold them.
    void TearDown() override {
        recordItems();
        Simulator.releaseAll();
        Triggers.clear();
        Form.reset();
        // An item expires once its entry and whatever job works on it have let go of it. With no
        // items recorded the condition holds at once, so tests that added nothing do not wait
        // here.
        EXPECT_TRUE(waitUntil([&] {
            return std::all_of(Items.begin(), Items.end(), [](const auto& item) { return item.expired(); });
        })) << "a job did not end";
    }

    // more: further lines of the [Site] section.
    void writeSettings(const QString& host, const std::string& more = {}) {
        // Rewrites the whole file, so a call in the middle of a test replaces the earlier
        // settings, including any extra lines given then. Searches started afterwards follow the
        // new contents without a new window being made; several tests switch the host or MaxJobs
        // this way.
        const fs::path file = Folder.filePath(QStringLiteral("rpo-tracker.ini")).toStdString();
        // The stream is a temporary and closes at the end of the statement, so the contents are
        // complete before the permissions are set. The extra lines fall into [Site] because it is
        // the one section written, as with "MaxJobs=2\n".
        std::ofstream(file) << "[Site]\nHost=" << host.toStdString() << "\nLogin=demo\nPassword=Demo1234\n"
                            << more;
        // Replaces the permissions with 0600. A settings file that others can read is reported in
        // a message box, which would upset the tests that count boxes.
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    }

    // Keeps weak pointers, so that recording an item does not itself keep it alive. An item that
    // has already expired locks to null and so cannot match a live one, even at a reused address.
    void recordItems() {
        // Form is null while a window is being replaced and during the wait at the end of
        // TearDown, and the recording timer may fire in both.
        if (!Form)
            return;
        for (int index = 0; index < Form->ListBox1->count(); ++index) {
            const auto& item = Form->ListBox1->Entry(index)->Item();
            if (std::none_of(Items.begin(), Items.end(),
                             [&](const auto& known) { return known.lock() == item; }))
                Items.push_back(item);
        }
    }

    // Types the text and Enter; returns once the window has shown the entry (or stopped waiting).
    void submit(const QString& text) {
        // The keys are added to whatever the field already holds, so an empty text presses Return
        // on the present contents. The Return is handled inside keyClick, which therefore comes
        // back only after the window's own wait for the result.
        QTest::keyClicks(Form->Edit1, text);
        QTest::keyClick(Form->Edit1, Qt::Key_Return);
        recordItems();
    }

    // Runs action once, from inside whatever waits, as soon as condition holds.
    void whenTrue(std::function<bool()> condition, std::function<void()> action) {
        // A polling timer works because the waits under test run the event loop. The two functions
        // are moved into the lambda, but what they capture by reference stays in the caller, so
        // those locals must live until the wait is over.
        auto timer = std::make_unique<QTimer>();
        QTimer* raw = timer.get();
        raw->setInterval(5);
        QObject::connect(raw, &QTimer::timeout,
                         [raw, condition = std::move(condition), action = std::move(action)] {
                             if (!condition())
                                 return;
                             // Stopped before the action runs, because the action may itself wait
                             // in a nested event loop. A timer still running would then fire again
                             // and start the action a second time.
                             raw->stop();
                             action();
                         });
        raw->start();
        // The timer stays owned here until TearDown, so it is not destroyed while its own lambda
        // is running. Actions may call whenTrue again: growing the vector moves the pointers, not
        // the timers.
        Triggers.push_back(std::move(timer));
    }

    // Exactly this many, not at least. Nested tests rely on it to tell the moment of the first
    // held search from that of the second.
    bool heldSearches(std::size_t count) const { return Simulator.heldSearches() == count; }

    QStringList entries() const {
        QStringList texts;
        for (int index = 0; index < Form->ListBox1->count(); ++index)
            texts << Form->ListBox1->item(index)->text();
        return texts;
    }

    // Returns a strong reference. A test that wants to see an item go, or that keeps it past the
    // end of its body, must hold a weak pointer instead, or the item cannot expire.
    std::shared_ptr<TBarcods> item(int index) const { return Form->ListBox1->Entry(index)->Item(); }
    QString fileOf(int index) const { return QString::fromStdU16String(item(index)->FileName); }
    QString shownFile() const { return Form->CppWebBrowser1->LocalFile(); }
    // Both signs are needed: the notice is up while some call still waits for a page, and the
    // print button is off during a wait and while a print runs.
    bool pageShown() const { return !Form->Panel1->isVisible() && Form->SpeedButton1->isEnabled(); }

    // The view hands over its text through a callback, so the helper runs the event loop until it
    // has come. The separate flag is needed because an empty text is a valid answer.
    QString shownText() {
        QString result;
        bool delivered = false;
        Form->CppWebBrowser1->RequestPlainText([&](const QString& text) {
            result = text;
            delivered = true;
        });
        EXPECT_TRUE(waitUntil([&] { return delivered; }));
        return result;
    }

    // The result files of the searches. Superseded ones disappear some time after a search ends,
    // so tests that expect a certain number after repeated searches wait for it.
    QStringList scratchFiles() const {
        QStringList names = QDir(Form->TempDir).entryList(QDir::Files);
        names.sort();
        return names;
    }

    // The event goes to the viewport, since that is the widget an item view gets its mouse events
    // on and the one whose coordinates visualItemRect uses. If the entry's page is not ready, the
    // click returns only after the wait for it.
    void clickEntry(int index) {
        const QRect place = Form->ListBox1->visualItemRect(Form->ListBox1->item(index));
        QTest::mouseClick(Form->ListBox1->viewport(), Qt::LeftButton, {}, place.center());
    }

    QPoint entryCentre(int index) const {
        return Form->ListBox1->visualItemRect(Form->ListBox1->item(index)).center();
    }

    // Presses the left button on one entry, moves with it held and releases it elsewhere.
    void slip(int from, QPoint to) {
        QWidget* viewport = Form->ListBox1->viewport();
        QTest::mousePress(viewport, Qt::LeftButton, {}, entryCentre(from));
        // Built by hand so that it states the left button as held while no button changes, which
        // is what makes it a drag and not a mere hover. The target may lie outside the viewport.
        QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &move);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
    }

    // Runs the code in the shown page and waits for the callback, as shownText does. A script that
    // yields nothing gives an invalid QVariant, which toInt and toBool turn into 0 and false, so
    // such calls can be polled.
    QVariant script(const QString& code) {
        QVariant result;
        bool delivered = false;
        Form->CppWebBrowser1->RunScript(code, [&](const QVariant& value) {
            result = value;
            delivered = true;
        });
        EXPECT_TRUE(waitUntil([&] { return delivered; }));
        return result;
    }

    // An entry whose job has ended and whose result file holds the given page.
    void addEndedEntry(const QString& identifier, const std::string& page) {
        // Builds the entry by hand with no job behind it, so nothing is asked of the simulator.
        // The page lies in the test's folder and not among the scratch files, so it does not count
        // in scratchFiles.
        const QString file = Folder.filePath(identifier + QStringLiteral(".html"));
        std::ofstream(file.toStdString()) << page;
        auto item = std::make_shared<TBarcods>();
        item->Barcode = identifier.toStdU16String();
        item->FileName = file.toStdU16String();
        item->Status = bsDone;
        Form->ListBox1->addItem(new TListEntry(identifier, item));
    }

    // Printers as the test sets them; the print goes to a PDF file at printerOutput.
    void standInPrinters(const QString& defaultName, const QStringList& names, const QString& printerOutput) {
        // Replaces the window's three ways of reaching printers, so the result does not depend on
        // the machine. Opened collects the names asked for, in order. Tests that expect no printer
        // to be opened pass an empty output path.
        Form->Printers.DefaultName = [defaultName] { return defaultName; };
        Form->Printers.Names = [names] { return names; };
        Form->Printers.Open = [this, printerOutput](const QString& name) {
            Opened << name;
            // Made by the program's own makePrinter and only then turned to PDF output, so the
            // printout keeps the resolution the program chooses, and that resolution can be
            // measured in the file.
            auto printer = makePrinter(QPrinterInfo());
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(printerOutput);
            return printer;
        };
    }

    QStringList Opened;
    // Members are destroyed in reverse order: the timers first, then the window, then its folder,
    // and the simulator after them. That way nothing that still runs refers to a member that has
    // already gone.
    SiteSimulator Simulator;
    QTemporaryDir Folder;
    std::unique_ptr<TForm1> Form;
    std::vector<std::weak_ptr<TBarcods>> Items;
    std::vector<std::unique_ptr<QTimer>> Triggers;
    QTimer Recorder;
};

TEST(ResultFileNames, KeepTheIdentifierAsTypedButNothingThatChangesThePath) {
    // The name is folder, identifier and number joined, then ".html". The blanks on both sides of
    // the identifier stay, so 42 follows a blank: " RA123456789RU 42.html".
    EXPECT_EQ(resultFileName(QStringLiteral("/t/Tempt"), QStringLiteral(" RA123456789RU "), 42),
              QStringLiteral("/t/Tempt/ RA123456789RU 42.html"));
    // Slash, backslash, tab, the delete character and the zero character each become one
    // underscore: "../x\y", tab, "z", delete, zero, "q" with number 0 gives ".._x_y_z__q0.html".
    // The two dots may stay, since without a slash after them they do not lead to another folder.
    EXPECT_EQ(
        resultFileName(QStringLiteral("/t/Tempt"), QStringLiteral("../x\\y\tz\x7f") + QChar(0) + "q", 0),
        QStringLiteral("/t/Tempt/.._x_y_z__q0.html"));
}

TEST_F(TrackingWindow, EnterShowsTheItemsPage) {
    submit(QStringLiteral("RA123456789RU"));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("RA123456789RU")});
    EXPECT_EQ(Form->ListBox1->ItemIndex(), 0);
    EXPECT_TRUE(Form->Edit1->text().isEmpty());
    EXPECT_TRUE(pageShown());
    EXPECT_EQ(item(0)->Status.load(), bsDone);
    EXPECT_EQ(shownFile(), fileOf(0));
    EXPECT_TRUE(shownText().contains(QStringLiteral("Вручение адресату")));
    const QStringList files = scratchFiles();
    ASSERT_EQ(files.size(), 1);
    // One to four digits follow the identifier directly. They set the files of repeated searches
    // apart, and tests that look for a file by identifier have to allow for them.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^RA123456789RU\\d{1,4}\\.html$")).match(files[0]).hasMatch());
    EXPECT_EQ(Form->TempDir + QLatin1Char('/') + files[0], fileOf(0));
}

// A Return as the window system gives it, typed at once after the program starts: through the window,
// to whatever has the focus, before anything at start has had its turn, and with or without its text (a
// key read while the keyboard map is read again has none).
struct ReturnCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char* name;
    Qt::Key key;
    // The text the key event carries. It is given apart from the key because the two can disagree,
    // as in the case with an empty text.
    const char* text;
};

// gtest finds this by argument lookup when it reports a parameter. Without it the struct would be
// printed as raw bytes.
void PrintTo(const ReturnCase& key, std::ostream* out) {
    *out << key.name;
}

// Not built on TrackingWindow, whose SetUp waits for the window to be exposed and so lets the
// start-up work run. Here the keys must arrive directly after show.
class ReturnAtStart : public testing::TestWithParam<ReturnCase> {};

TEST_P(ReturnAtStart, AddsTheTypedIdentifierAndSearchesIt) {
    // One path serves both sides: the simulator gets it as its caFile and the settings name it as
    // CAFile. The folder is made first because the path lies in it, and being declared before the
    // simulator it also outlives it.
    SimulatorOptions options;
    options.tls = "on";
    QTemporaryDir folder;
    options.caFile = folder.filePath(QStringLiteral("ca.pem")).toStdString();
    SiteSimulator site(options);
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(TestPaths::VersionCarrier),
                            folder.filePath(QStringLiteral("rpo-tracker"))));
    const fs::path settings = folder.filePath(QStringLiteral("rpo-tracker.ini")).toStdString();
    std::ofstream(settings) << "[Site]\nHost=" << site.host()
                            << "\nLogin=demo\nPassword=Demo1234\nCAFile=" << options.caFile << '\n';
    fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_write);
    std::weak_ptr<TBarcods> added;
    {
        // The window lives in a block of its own so that it is gone before the item's expiry is
        // awaited. While it lived, its entry would keep the item alive.
        TForm1 form(folder.filePath(QStringLiteral("rpo-tracker")));
        form.show();
        // Keys sent to the window handle take the way real ones do, by way of the focus, instead
        // of going to a chosen widget. The handle exists because show has created the native
        // window.
        QWindow* window = form.windowHandle();
        ASSERT_NE(window, nullptr);
        for (const char typed : std::string("RA123456782RU"))
            QTest::keyClick(window, typed);
        // sendKeyEvent lets the test give the text itself, where keyClick would work it out from
        // the key. That is how a Return without text is made.
        QTest::sendKeyEvent(QTest::Press, window, GetParam().key, QString::fromLatin1(GetParam().text),
                            Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, window, GetParam().key, QString::fromLatin1(GetParam().text),
                            Qt::NoModifier);
        ASSERT_TRUE(waitUntil([&] { return form.ListBox1->count() == 1; }))
            << "the field holds \"" << form.Edit1->text().toStdString() << '"';
        EXPECT_EQ(form.ListBox1->item(0)->text(), QStringLiteral("RA123456782RU"));
        EXPECT_TRUE(form.Edit1->text().isEmpty());
        // The weak pointer is taken while the entry still exists. The search is then awaited
        // before the window goes, since closing drops searches that still wait for their turn.
        added = form.ListBox1->Entry(0)->Item();
        EXPECT_TRUE(waitUntil([&] { return site.searchesOf("RA123456782RU") == 1; }));
    }
    EXPECT_TRUE(waitUntil([&] { return added.expired(); })) << "a job did not end";
}

INSTANTIATE_TEST_SUITE_P(Keys, ReturnAtStart,
                         testing::Values(ReturnCase{"Return", Qt::Key_Return, "\r"},
                                         ReturnCase{"ReturnWithoutText", Qt::Key_Return, ""},
                                         ReturnCase{"KeypadEnter", Qt::Key_Enter, "\r"}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(TrackingWindow, EnterInAnEmptyFieldDoesNothing) {
    // Has to exist before the action that might open a box, since it is what answers the boxes and
    // records them. Here the recorded list must stay empty.
    MessageBoxAnswerer boxes;
    QTest::keyClick(Form->Edit1, Qt::Key_Return);
    QTest::mouseClick(Form->BitBtn1, Qt::LeftButton);
    EXPECT_EQ(Form->ListBox1->count(), 0);
    // Still at the value of a view that was given nothing to load. Together with the login count
    // this shows that neither the view nor the site was touched.
    EXPECT_EQ(Form->CppWebBrowser1->ReadyState(), 0);
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_EQ(Simulator.logins(), 0u);
}

// Adds the parameter through WithParamInterface, because the fixture already derives from
// testing::Test and TestWithParam would bring in a second copy of that base.
class WrongLength : public TrackingWindow, public testing::WithParamInterface<const char*> {};

TEST_P(WrongLength, GivesTheMessageAndEmptiesTheField) {
    MessageBoxAnswerer boxes;
    submit(QString::fromUtf8(GetParam()));
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, WrongLengthMessage);
    EXPECT_EQ(boxes.boxes()[0].icon, QMessageBox::NoIcon);
    EXPECT_EQ(boxes.boxes()[0].title, QCoreApplication::applicationName());
    EXPECT_TRUE(Form->Edit1->text().isEmpty());
    EXPECT_EQ(Form->ListBox1->count(), 0);
    EXPECT_EQ(Simulator.logins(), 0u);
}

// Lengths next to the allowed 13 and 14: twelve characters, fifteen, and twelve between blanks.
// The five blanks show that a field holding blanks counts as filled and gets the message, while an
// empty one is silently ignored.
INSTANTIATE_TEST_SUITE_P(Identifiers, WrongLength,
                         testing::Values("     ", "RA12345678RU", "RA1234567890RU1", "  RA12345678RU  "));

// The two texts differ only in outer blanks and so name the same entry, which keeps the text and
// Barcode of the first submission. The second search still names its file after what was typed
// that time, with its two trailing blanks.
TEST_F(TrackingWindow, TheSameIdentifierAgainSearchesAgainUnderOneEntry) {
    submit(QStringLiteral(" RA123456789RU"));
    submit(QStringLiteral("RA123456789RU  "));
    EXPECT_EQ(entries(), QStringList{QStringLiteral(" RA123456789RU")});
    EXPECT_EQ(item(0)->Barcode, u" RA123456789RU");
    EXPECT_EQ(Simulator.searches(), 2u);
    // Each search has a file of its own; the earlier one goes once nothing shows it.
    ASSERT_TRUE(waitUntil([&] { return scratchFiles().size() == 1; }))
        << scratchFiles().join(' ').toStdString();
    EXPECT_TRUE(scratchFiles()[0].startsWith(QStringLiteral("RA123456789RU  ")));
    EXPECT_EQ(shownFile(), fileOf(0));
    EXPECT_TRUE(fileOf(0).contains(QStringLiteral("RA123456789RU  ")));
    EXPECT_TRUE(pageShown());
}

TEST_F(TrackingWindow, AnotherLetterCaseOrLengthIsAnotherEntry) {
    submit(QStringLiteral("RA123456789RU"));
    submit(QStringLiteral("ra123456789ru"));
    submit(QStringLiteral("12345678901234"));
    // Latin letter case sets entries apart, so "RA" and "ra" with the same digits make two. The
    // last one submitted is the selected one.
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("RA123456789RU"), QStringLiteral("ra123456789ru"),
                                      QStringLiteral("12345678901234")}));
    EXPECT_EQ(Form->ListBox1->ItemIndex(), 2);
    EXPECT_TRUE(pageShown());
}

TEST_F(TrackingWindow, DeleteSelectsTheNeighbourAndShowsIt) {
    for (const char* identifier : {"RA000000001RU", "RA000000002RU", "RA000000003RU"})
        submit(QString::fromLatin1(identifier));
    // Selecting by code does not show the entry, so the view still holds the third one's page when
    // the command runs. The file checked below is therefore the result of the deletion.
    Form->ListBox1->SetItemIndex(1);
    Form->N2->trigger(); // the middle one: the one that followed takes its place
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("RA000000001RU"), QStringLiteral("RA000000003RU")}));
    EXPECT_EQ(Form->ListBox1->ItemIndex(), 1);
    EXPECT_EQ(shownFile(), fileOf(1));
    EXPECT_TRUE(pageShown());

    Form->N2->trigger(); // the last one: its predecessor
    EXPECT_EQ(entries(), QStringList{QStringLiteral("RA000000001RU")});
    EXPECT_EQ(Form->ListBox1->ItemIndex(), 0);
    EXPECT_EQ(shownFile(), fileOf(0));

    // Moves the focus away from the entry field, where submissions leave it. Otherwise the focus
    // check at the end would hold without the window doing anything.
    Form->ListBox1->setFocus();
    Form->N2->trigger(); // the only one
    EXPECT_EQ(Form->ListBox1->count(), 0);
    EXPECT_TRUE(shownFile().isEmpty());
    // The blank page loads like any other, a little later, so its end has to be awaited. The empty
    // file name above is already true before that.
    EXPECT_TRUE(
        waitUntil([&] { return Form->CppWebBrowser1->ReadyState() == TWebBrowser::ReadyStateComplete; }));
    EXPECT_EQ(Form->focusWidget(), Form->Edit1);
}

TEST_F(TrackingWindow, ClearEmptiesTheListAndThePrintButtonKeepsItsState) {
    submit(QStringLiteral("RA000000001RU"));
    submit(QStringLiteral("RA000000002RU"));
    Form->ListBox1->setFocus();
    Form->N3->trigger();
    EXPECT_EQ(Form->ListBox1->count(), 0);
    EXPECT_TRUE(shownFile().isEmpty());
    EXPECT_EQ(Form->focusWidget(), Form->Edit1);
    EXPECT_TRUE(Form->SpeedButton1->isEnabled());

    Form->ListBox1Click(nullptr); // nothing selected: nothing changes
    EXPECT_TRUE(Form->SpeedButton1->isEnabled());
}

TEST_F(TrackingWindow, RefreshAndDeleteWithNothingSelectedDoNothing) {
    submit(QStringLiteral("RA000000001RU"));
    // Takes the selection away without changing the view, so the first entry's page must still be
    // shown after both commands and no second search may have gone out.
    Form->ListBox1->SetItemIndex(-1);
    Form->N1->trigger();
    Form->N2->trigger();
    EXPECT_EQ(Form->ListBox1->count(), 1);
    EXPECT_EQ(Simulator.searches(), 1u);
    EXPECT_EQ(shownFile(), fileOf(0));
}

TEST_F(TrackingWindow, RefreshSearchesTheSelectedEntryAgain) {
    submit(QStringLiteral(" RA000000001RU"));
    const QString first = fileOf(0);
    Form->N1->trigger();
    EXPECT_EQ(Simulator.searches(), 2u);
    EXPECT_EQ(entries(), QStringList{QStringLiteral(" RA000000001RU")});
    EXPECT_NE(fileOf(0), first);
    // The blank after the slash is the one typed before the identifier: the repeated search uses
    // the entry's text as it stands, not a trimmed form.
    EXPECT_TRUE(fileOf(0).contains(QStringLiteral("/ RA000000001RU")));
    EXPECT_EQ(shownFile(), fileOf(0));
    EXPECT_TRUE(Form->Edit1->text().isEmpty());
}

TEST_F(TrackingWindow, AFailedJobShowsItsNoteAndSelectingItAgainSearchesAnew) {
    // A host with blanks and an exclamation mark cannot be looked up, so the search fails without
    // reaching any server, and the simulator's login count stays at zero.
    writeSettings(QStringLiteral("no such host!"));
    submit(QStringLiteral("RA000000001RU"));
    EXPECT_EQ(item(0)->Status.load(), bsFailed);
    EXPECT_TRUE(pageShown());
    EXPECT_EQ(shownFile(), fileOf(0));
    EXPECT_FALSE(shownText().trimmed().isEmpty());
    EXPECT_EQ(Simulator.logins(), 0u);
    EXPECT_EQ(scratchFiles().size(), 1); // a job that fails at once is shown, not re-run
    // Held as a shared pointer so that the old object stays alive. Otherwise a new one could be
    // made at the same address and the comparison below would take it for the old one.
    const std::shared_ptr<const TJobEnd> failedJob = item(0)->LatestJob;

    writeSettings(QString::fromStdString(Simulator.host()));
    // The entry is already selected, so this is a click without a change of selection. It still
    // has to start a new search because the last one failed, and that search uses the corrected
    // host.
    clickEntry(0);
    EXPECT_EQ(item(0)->Status.load(), bsDone);
    EXPECT_NE(item(0)->LatestJob, failedJob);
    EXPECT_EQ(Simulator.searches(), 1u);
    EXPECT_TRUE(shownText().contains(QStringLiteral("Вручение адресату")));
    EXPECT_TRUE(Form->Edit1->text().isEmpty());
}

TEST_F(TrackingWindow, AMissingResultFileLeavesTheNoticeAndNoPrinting) {
    // Without its folder the job can store neither a page nor a note. It ends as failed with no
    // file to show, so the notice stays up and there is nothing to print.
    fs::remove_all(Form->TempDir.toStdString());
    submit(QStringLiteral("RA000000001RU"));
    EXPECT_EQ(item(0)->Status.load(), bsFailed);
    EXPECT_TRUE(Form->Panel1->isVisible());
    EXPECT_FALSE(Form->SpeedButton1->isEnabled());
    EXPECT_TRUE(shownFile().isEmpty());
}

TEST_F(TrackingWindow, UserSelectionShowsTheEntrySelectionByCodeDoesNot) {
    submit(QStringLiteral("RA000000001RU"));
    submit(QStringLiteral("RA000000002RU"));
    Form->ListBox1->setFocus();
    QTest::keyClick(Form->ListBox1, Qt::Key_Up);
    EXPECT_EQ(Form->ListBox1->ItemIndex(), 0);
    EXPECT_EQ(shownFile(), fileOf(0));
    // Only the selection moves: the view keeps the first entry's page until the user's click. Both
    // searches had ended well, so showing either entry again sends nothing to the site, and the
    // count stays at two.
    Form->ListBox1->SetItemIndex(1);
    EXPECT_EQ(shownFile(), fileOf(0));
    clickEntry(1);
    EXPECT_EQ(shownFile(), fileOf(1));
    EXPECT_EQ(Simulator.searches(), 2u);
}

// A right-click selects the entry under the pointer, as a left click would, so that the menu acts on the
// entry it was opened on; on the empty part of the list it acts on the selection.
TEST_F(TrackingWindow, TheMenuActsOnTheEntryItWasOpenedOn) {
    for (const char* identifier : {"RA000000001RU", "RA000000002RU", "RA000000003RU"})
        submit(QString::fromLatin1(identifier));
    clickEntry(0);
    // Sends press, context menu event and release in turn, since a simulated press does not bring
    // the menu event that a window system would add. A failed ASSERT leaves this lambda alone, not
    // the test; the checks after each call then report the difference.
    const auto deleteFromMenuAt = [&](QPoint at) {
        QWidget* viewport = Form->ListBox1->viewport();
        QTest::mousePress(viewport, Qt::RightButton, {}, at);
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &menu);
        QTest::mouseRelease(viewport, Qt::RightButton, {}, at);
        ASSERT_TRUE(waitUntil([&] { return Form->PopupMenu1->isVisible(); }));
        QTest::mouseClick(Form->PopupMenu1, Qt::LeftButton, {},
                          Form->PopupMenu1->actionGeometry(Form->N2).center());
    };

    deleteFromMenuAt(entryCentre(1));
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("RA000000001RU"), QStringLiteral("RA000000003RU")}));
    ASSERT_EQ(Form->ListBox1->ItemIndex(), 1) << "the neighbour of the deleted entry";
    EXPECT_EQ(shownFile(), fileOf(1));

    const QRect last = Form->ListBox1->visualItemRect(Form->ListBox1->item(1));
    // Two row heights below the last entry, measured after the first deletion. The check that no
    // item lies there guards the premise, since a change of row height or window size could put
    // one under the point.
    const QPoint empty(last.center().x(), last.bottom() + 2 * last.height());
    ASSERT_EQ(Form->ListBox1->itemAt(empty), nullptr);
    deleteFromMenuAt(empty);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("RA000000001RU")});
    EXPECT_EQ(Simulator.searches(), 3u);
}

TEST_F(TrackingWindow, ASelectionDuringAWaitIsShownThenTheOuterPageReplacesIt) {
    // This entry's page is ready before the held search starts, so the click inside the wait can
    // show it at once without a second wait.
    submit(QStringLiteral("RA000000002RU"));
    Simulator.hold("RA000000001RU");
    QString nestedFile;
    bool nestedShown = false;
    // Runs inside the submission further down. While that waits for the held search, the first
    // entry is clicked and shown; after the release, the outer call goes on and loads its own page
    // over it. The selection stays on the first entry, so at the end selection and shown page
    // belong to different entries.
    whenTrue([&] { return heldSearches(1); },
             [&] {
                 EXPECT_TRUE(Form->Panel1->isVisible());
                 EXPECT_FALSE(Form->SpeedButton1->isEnabled());
                 QTest::keyClicks(Form->Edit1, QStringLiteral("abc")); // the window takes input meanwhile
                 EXPECT_EQ(Form->Edit1->text(), QStringLiteral("abc"));
                 Form->Edit1->clear();
                 clickEntry(0);
                 nestedFile = shownFile();
                 nestedShown = pageShown();
                 Simulator.release("RA000000001RU");
             });
    submit(QStringLiteral("RA000000001RU"));
    EXPECT_EQ(nestedFile, fileOf(0));
    EXPECT_TRUE(nestedShown);
    EXPECT_EQ(Form->ListBox1->ItemIndex(), 0);
    EXPECT_EQ(shownFile(), fileOf(1));
    EXPECT_TRUE(pageShown());
}

TEST_F(TrackingWindow, DeletingTheAwaitedEntryEndsItsWaitWithoutLoading) {
    submit(QStringLiteral("RA000000002RU"));
    Simulator.hold("RA000000001RU");
    std::weak_ptr<TBarcods> awaited;
    whenTrue([&] { return heldSearches(1); },
             [&] {
                 // Only a weak pointer is kept, so the test itself does not prolong the item's
                 // life. Once the entry is deleted, what still holds the item is its job, and that
                 // ends after the release.
                 awaited = item(1);
                 Form->N2->trigger(); // selects and shows the neighbour
                 Simulator.release("RA000000001RU");
             });
    submit(QStringLiteral("RA000000001RU"));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("RA000000002RU")});
    EXPECT_EQ(shownFile(), fileOf(0));
    EXPECT_TRUE(pageShown());
    EXPECT_TRUE(waitUntil([&] { return awaited.expired(); })); // the job let go of it when it ended
}

TEST_F(TrackingWindow, ClearingTheListWhileAnEntryIsAwaitedBlanksTheView) {
    Simulator.hold("RA000000001RU");
    whenTrue([&] { return heldSearches(1); },
             [&] {
                 Form->N3->trigger();
                 Simulator.release("RA000000001RU");
             });
    // The trigger empties the list while this call waits on its entry. The call has to notice that
    // the entry has gone and return without touching it or loading its page.
    submit(QStringLiteral("RA000000001RU"));
    EXPECT_EQ(Form->ListBox1->count(), 0);
    EXPECT_TRUE(shownFile().isEmpty());
    EXPECT_FALSE(Form->Panel1->isVisible()); // no call waits any more
}

TEST_F(TrackingWindow, DeletingTheOnlyEntryWhileItIsAwaitedHidesTheNotice) {
    Simulator.hold("RA000000001RU");
    whenTrue([&] { return heldSearches(1); },
             [&] {
                 Form->N2->trigger();
                 Simulator.release("RA000000001RU");
             });
    submit(QStringLiteral("RA000000001RU"));
    EXPECT_EQ(Form->ListBox1->count(), 0);
    EXPECT_FALSE(Form->Panel1->isVisible());
}

TEST_F(TrackingWindow, ClearingWhileTwoEntriesAreAwaitedHidesTheNoticeWhenTheLastWaitEnds) {
    Simulator.hold("RA000000001RU");
    Simulator.hold("RA000000002RU");
    bool visibleWhileOuterWaits = false;
    whenTrue([&] { return heldSearches(1); },
             [&] {
                 // Set up from inside the first trigger. The first submission waits, then the
                 // second one waits within it, which makes two held searches and fires this
                 // action. It empties the list and releases the inner search, so the inner call
                 // returns while the outer one still waits and the notice must stay up. The outer
                 // search is released last.
                 whenTrue([&] { return heldSearches(2); },
                          [&] {
                              Form->N3->trigger();
                              Simulator.release("RA000000002RU");
                          });
                 submit(QStringLiteral("RA000000002RU")); // nested: returns before the outer call
                 visibleWhileOuterWaits = Form->Panel1->isVisible();
                 Simulator.release("RA000000001RU");
             });
    submit(QStringLiteral("RA000000001RU"));
    EXPECT_TRUE(visibleWhileOuterWaits);
    EXPECT_FALSE(Form->Panel1->isVisible());
}

TEST_F(TrackingWindow, APressReleasedOnAnotherEntryOrOutsideShowsTheEntryThatEndsSelected) {
    for (const char* identifier : {"RA000000001RU", "RA000000002RU", "RA000000003RU"})
        submit(QString::fromLatin1(identifier));
    clickEntry(0);
    ASSERT_EQ(shownFile(), fileOf(0));

    slip(1, entryCentre(2)); // rows are 13 px high: a small slip reaches the next one
    EXPECT_EQ(Form->ListBox1->ItemIndex(), 2);
    EXPECT_EQ(shownFile(), fileOf(2));
    EXPECT_TRUE(pageShown());

    // Released 40 pixels to the right of the list, at the height of the pressed row. That row
    // stays selected and its page is shown, although the release lies over no entry.
    slip(1, QPoint(Form->ListBox1->viewport()->width() + 40, entryCentre(1).y()));
    EXPECT_EQ(Form->ListBox1->ItemIndex(), 1);
    EXPECT_EQ(shownFile(), fileOf(1));
    EXPECT_EQ(Simulator.searches(), 3u);
}

TEST_F(TrackingWindow, TheResultPageShowsTheSitesImagesFromTheSiteAlone) {
    submit(QStringLiteral("RA000000001RU"));
    ASSERT_TRUE(pageShown());
    const QString site = QStringLiteral("http://") + QString::fromStdString(Simulator.host()) + "/images/";
    ASSERT_TRUE(waitUntil([&] {
        // Counts the images that come from the site and have really arrived. complete is true for
        // a broken image as well, but its naturalWidth is 0, so both conditions are needed.
        return script(QStringLiteral("Array.from(document.images).filter(i => i.src.startsWith('%1') && "
                                     "i.complete && i.naturalWidth > 0).length")
                          .arg(site))
                   .toInt() >= 2;
    }));
    EXPECT_GE(Simulator.requests("/images/rates.gif"), 1u);
    EXPECT_GE(Simulator.requests("/images/spacer.gif"), 1u);
    // The site saw both pictures asked for, but without a cookie: the view loads them outside the
    // session that the search uses.
    EXPECT_EQ(Simulator.requestsWithCookie("/images/rates.gif") +
                  Simulator.requestsWithCookie("/images/spacer.gif"),
              0u);
}

TEST_F(TrackingWindow, APageThatNeverFinishesLoadingEndsTheWaitAtItsBound) {
    // The normal limit is checked before it is shortened, so the test runs in about a second and
    // still notices a changed default.
    EXPECT_EQ(Form->PageWaitLimit, std::chrono::seconds(20));
    Form->PageWaitLimit = std::chrono::seconds(1);
    // The endless script keeps the page from finishing its load. The wait must end by its time
    // limit, with the view counted as complete and the window free to close.
    addEndedEntry(QStringLiteral("RA000000001RU"), "<p>page</p><script>while (true) {}</script>");
    Form->ListBox1->SetItemIndex(0);
    // Selecting by code shows nothing, so the handler is called directly, as a click on the entry
    // would do.
    Form->ListBox1Click(nullptr);
    EXPECT_TRUE(pageShown());
    EXPECT_EQ(Form->CppWebBrowser1->ReadyState(), TWebBrowser::ReadyStateComplete);
    EXPECT_TRUE(Form->close());
}

TEST_F(TrackingWindow, AnOlderJobsLateEndDoesNotEndTheWaitForTheNewerOne) {
    const QString page = Folder.filePath(QStringLiteral("page.html"));
    std::ofstream(page.toStdString()) << "<p>newer</p>";
    // Put together by hand to fix a moment that is hard to hit with real jobs: the item's own
    // Status already says done, while LatestJob belongs to a job that has not ended. A wait that
    // looked at the item's Status would load the page too early.
    auto item = std::make_shared<TBarcods>();
    item->Barcode = u"RA000000001RU";
    item->FileName = page.toStdU16String();
    auto newer = std::make_shared<TJobEnd>(); // a newer job is running...
    item->LatestJob = newer;
    item->Status = bsDone; // ...while the older one has just ended
    Form->ListBox1->addItem(new TListEntry(QStringLiteral("RA000000001RU"), item));
    Form->ListBox1->SetItemIndex(0);
    bool waited = false;
    whenTrue([&] { return Form->Panel1->isVisible(); },
             [&] {
                 // The notice is up and no page is loaded yet, so the click is really waiting in
                 // spite of the item's Status.
                 waited = shownFile().isEmpty();
                 // Ends the newer job. With release order, whoever reads the status with acquire
                 // order also sees everything written before it, as when a real job ends on its
                 // own thread.
                 newer->Status.store(bsDone, std::memory_order_release);
             });
    Form->ListBox1Click(nullptr);
    EXPECT_TRUE(waited);
    EXPECT_EQ(shownFile(), page);
    EXPECT_TRUE(pageShown());
}

TEST_F(TrackingWindow, ClosingDuringAWaitTakesEffectOnceTheWaitHasReturned) {
    Simulator.hold("RA000000001RU");
    bool closedAtOnce = true;
    whenTrue([&] { return heldSearches(1); },
             [&] {
                 // During the wait close answers false and the window stays, because the waiting
                 // call still uses it. The request is remembered: the page is loaded first, then
                 // the window goes without being asked again, a moment after the submission
                 // returns.
                 closedAtOnce = Form->close();
                 EXPECT_TRUE(Form->isVisible());
                 Simulator.release("RA000000001RU");
             });
    submit(QStringLiteral("RA000000001RU"));
    EXPECT_FALSE(closedAtOnce);
    EXPECT_EQ(shownFile(), fileOf(0));
    EXPECT_TRUE(waitUntil([&] { return !Form->isVisible(); }));
}

// Counts the paint events each widget of a window receives while it lives.
class PaintCount : public QObject {
public:
    // A filter on the application sees the events of all its widgets, including children made
    // later, so nothing has to be installed on each one. It is removed in the destructor, before
    // the counters go.
    explicit PaintCount(QWidget& window) : Window(window) {
        QApplication::instance()->installEventFilter(this);
    }
    ~PaintCount() override { QApplication::instance()->removeEventFilter(this); }
    PaintCount(const PaintCount&) = delete;
    PaintCount& operator=(const PaintCount&) = delete;

    int total() const { return Total; }
    // The widgets painted, by class and name, with their counts.
    QString painted() const {
        QStringList words;
        for (auto widget = Counts.cbegin(); widget != Counts.cend(); ++widget)
            words << QStringLiteral("%1 %2").arg(widget.key()).arg(widget.value());
        return words.join(QStringLiteral(", "));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // isAncestorOf is false for the window itself, hence the separate comparison, and also
        // false for widgets in other top-level windows, whose painting does not count. The cast is
        // valid once isWidgetType has held.
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            (watched == &Window || Window.isAncestorOf(static_cast<QWidget*>(watched)))) {
            // The key is the class and the object name, so unnamed widgets of one class share a
            // count. It is meant for the failure message, to point at what was painted.
            ++Counts[QString::fromLatin1(watched->metaObject()->className()) + QLatin1Char(' ') +
                     watched->objectName()];
            ++Total;
        }
        // The base class answers false, so the event goes on to its widget. Answering true would
        // suppress the painting that is being counted.
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget& Window;
    QMap<QString, int> Counts;
    int Total = 0;
};

// While a search is held, nothing the window shows changes: the marks, the caption, the busy notice and
// the blank view stay as they are, and nothing is painted again. The entry field's blinking cursor,
// which does change, is switched off for the test.
TEST_F(TrackingWindow, AWaitingWindowPaintsNothingWhileNothingChanges) {
    const int flashTime = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);
    // The flash time belongs to the whole application, so it is put back however the test ends, a
    // failed ASSERT included.
    const auto restore = qScopeGuard([flashTime] { QApplication::setCursorFlashTime(flashTime); });
    Simulator.hold("RA000000001RU");
    // The value -1 means that the action never ran. Both expectations at the end compare with 0,
    // so a trigger that did not fire fails the test and does not pass for a quiet window.
    int settling = -1;
    int waiting = -1;
    QString painted;
    whenTrue([&] { return heldSearches(1) && Form->Panel1->isVisible(); },
             [&] {
                 // The notice and the blank view are painted once they show; then the wait goes on
                 // with nothing new to show, long enough for any timer of the window's to come round.
                 const auto quietFor = [&](std::chrono::milliseconds span) {
                     const PaintCount count(*Form);
                     QTest::qWait(static_cast<int>(span.count()));
                     return count.total();
                 };
                 settling = quietFor(std::chrono::milliseconds(300));
                 // Up to 21 spans of 300 ms, about 6.3 seconds, until one passes with no painting.
                 // The measurement below starts after such a span, so late painting from the start
                 // of the wait is not blamed on it.
                 for (int round = 0; round < 20 && settling > 0; ++round)
                     settling = quietFor(std::chrono::milliseconds(300));
                 const PaintCount count(*Form);
                 QTest::qWait(1500);
                 waiting = count.total();
                 painted = count.painted();
                 Simulator.release("RA000000001RU");
             });
    submit(QStringLiteral("RA000000001RU"));
    EXPECT_EQ(settling, 0) << "the window never stopped painting";
    EXPECT_EQ(waiting, 0) << painted.toStdString();
    EXPECT_EQ(shownFile(), fileOf(0));
}

// The resolution of the pictures in a PDF file, as poppler's pdfimages lists them; empty without it.
std::vector<int> pictureResolutions(const QString& pdf) {
    QProcess lister;
    lister.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    // A program that is not installed, runs too long or ends with an error all give an empty list,
    // which the caller takes as a reason to skip and not as a failure.
    if (!lister.waitForFinished(60'000) || lister.exitCode() != 0)
        return {};
    std::vector<int> resolutions;
    // Columns: page num type width height color comp bpc enc interp object ID x-ppi y-ppi size ratio.
    for (const QString& line : QString::fromLocal8Bit(lister.readAllStandardOutput()).split('\n').mid(2)) {
        // The first two lines, the headings and the rule under them, are dropped by mid(2).
        // simplified folds the padding into single blanks, so splitting gives one field per
        // column.
        const QStringList columns = line.simplified().split(' ');
        // "object ID" makes two columns, so x-ppi is field 12 and y-ppi field 13. The trailing
        // empty line has too few fields and is passed over. The smaller value counts: 300 by 312
        // is taken as 300.
        if (columns.size() >= 14)
            resolutions.push_back(std::min(columns[12].toInt(), columns[13].toInt()));
    }
    return resolutions;
}

TEST(PrintTargets, TheDefaultPrinterElseTheOnlyOneElseAskElseAPdf) {
    const QStringList two{QStringLiteral("A"), QStringLiteral("B")};
    struct Case {
        QString defaultPrinter;
        QStringList printers;
        TPrintTarget::Kind kind;
        QString name;
    } cases[] = {
        {QStringLiteral("B"), two, TPrintTarget::Kind::Printer, QStringLiteral("B")},
        {QString(), {QStringLiteral("A")}, TPrintTarget::Kind::Printer, QStringLiteral("A")},
        {QString(), two, TPrintTarget::Kind::Ask, QString()},
        {QString(), {}, TPrintTarget::Kind::Pdf, QString()},
    };
    // The rows follow the order of choice: a default wins even though it is second in the list, a
    // single printer is taken without asking, two without a default lead to a question, and none
    // leads to a PDF. The last two carry no printer name.
    for (const Case& c : cases) {
        const TPrintTarget target = choosePrintTarget(c.defaultPrinter, c.printers);
        EXPECT_EQ(target.kind, c.kind) << c.printers.join(',').toStdString();
        EXPECT_EQ(target.printerName, c.name);
    }
    EXPECT_GE(makePrinter(QPrinterInfo())->resolution(), 300);
}

TEST_F(TrackingWindow, PrintsOnTheDefaultPrinterAtPaperResolutionAndHoldsTheButtonAndACloseMeanwhile) {
    const QString output = Folder.filePath(QStringLiteral("printed.pdf"));
    // The default stands second among the names, so taking the first one in the list would show in
    // Opened.
    standInPrinters(QStringLiteral("Office"), {QStringLiteral("Other"), QStringLiteral("Office")}, output);
    submit(QStringLiteral("RA000000001RU"));
    MessageBoxAnswerer boxes;
    // The click returns while the print is still running, which is what lets the following lines
    // see the button off and the close refused.
    QTest::mouseClick(Form->SpeedButton1, Qt::LeftButton);
    EXPECT_EQ(Opened, QStringList{QStringLiteral("Office")});
    EXPECT_FALSE(Form->SpeedButton1->isEnabled()); // no second print while this one runs
    EXPECT_FALSE(Form->close());                   // held back until the print has ended
    EXPECT_TRUE(Form->isVisible());
    // The window disappears once the delayed close takes effect, after the print has ended. From
    // then on the file is complete and can be measured.
    ASSERT_TRUE(waitUntil([&] { return !Form->isVisible(); }, std::chrono::seconds(120)));
    EXPECT_TRUE(boxes.boxes().empty());
    ASSERT_TRUE(QFileInfo(output).size() > 0);
    const std::vector<int> resolutions = pictureResolutions(output);
    // Skipped only after the other checks have run, so a machine without pdfimages still tests all
    // but the resolution.
    if (resolutions.empty())
        GTEST_SKIP() << "pdfimages lists nothing";
    for (int resolution : resolutions)
        EXPECT_GE(resolution, 300);
}

TEST_F(TrackingWindow, TheOnlyPrinterIsUsedWhereNoneIsTheDefaultAndAFailedPrintIsReported) {
    // The printer cannot be opened: its output goes to a folder that does not exist.
    standInPrinters(QString(), {QStringLiteral("Only")},
                    Folder.filePath(QStringLiteral("missing/printed.pdf")));
    submit(QStringLiteral("RA000000001RU"));
    MessageBoxAnswerer boxes;
    QTest::mouseClick(Form->SpeedButton1, Qt::LeftButton);
    // The failure shows up some time after the click, so the box is awaited and not expected at
    // once. Its text names the printer, and the button is on again afterwards.
    ASSERT_TRUE(waitUntil([&] { return boxes.boxes().size() == 1; }, std::chrono::seconds(120)));
    EXPECT_EQ(Opened, QStringList{QStringLiteral("Only")});
    EXPECT_EQ(boxes.boxes()[0].text, QStringLiteral("Не удалось напечатать страницу на принтере «Only»."));
    EXPECT_EQ(boxes.boxes()[0].icon, QMessageBox::NoIcon);
    EXPECT_TRUE(Form->SpeedButton1->isEnabled());
}

TEST_F(TrackingWindow, SeveralPrintersWithoutADefaultAskWithThePrintDialog) {
    standInPrinters(QString(), {QStringLiteral("A"), QStringLiteral("B")}, QString());
    submit(QStringLiteral("RA000000001RU"));
    bool asked = false;
    // The print dialog is modal and holds the click until it closes, so it has to be answered from
    // a trigger set up beforehand. With no modal widget the cast gets null and gives null, and the
    // polling goes on.
    whenTrue([&] { return qobject_cast<QPrintDialog*>(QApplication::activeModalWidget()) != nullptr; },
             [&] {
                 asked = true;
                 QApplication::activeModalWidget()->close(); // the user cancels
             });
    QTest::mouseClick(Form->SpeedButton1, Qt::LeftButton);
    EXPECT_TRUE(asked);
    // Cancelling must not open any printer, neither the first of the two nor a default one.
    EXPECT_TRUE(Opened.isEmpty());
    EXPECT_TRUE(Form->SpeedButton1->isEnabled());
}

// Each printout is a file of its own, named after the page and the time, and an entry's carries its note.
TEST_F(TrackingWindow, WithoutAnyPrinterEachPrintoutGoesToAPdfOfItsOwnInTheDocumentsFolder) {
    standInPrinters(QString(), {}, QString());
    const ScopedHome home(Folder.filePath(QStringLiteral("home")));
    Form->AddIdentifiers(QStringLiteral("RA000000001RU; Иванов, заказ 1543"));
    // The note goes by way of the store and reaches the entry's Record a little later. Printing
    // before that would give a page without it.
    ASSERT_TRUE(waitUntil([&] {
        const TListEntry* entry = Form->ListBox1->Entry(0);
        return entry->Record && entry->Record->note == u"Иванов, заказ 1543";
    }));

    // The same identifier again adds no second entry. It makes the window show the page, which
    // adding the identifiers in a batch does not do.
    submit(QStringLiteral("RA000000001RU"));
    ASSERT_TRUE(pageShown());
    const QString folder =
        Folder.filePath(QStringLiteral("home/Documents/")) + QCoreApplication::applicationName();
    // The result file's name without ".html", thus the identifier with its number. The printout's
    // name begins with it.
    const QString base = QFileInfo(fileOf(0)).completeBaseName();
    QStringList printed;
    for (int print = 0; print < 2; ++print) {
        // A new answerer in each round, so the count starts at zero again and one box means one
        // box for this printout.
        MessageBoxAnswerer boxes;
        QTest::mouseClick(Form->SpeedButton1, Qt::LeftButton);
        EXPECT_FALSE(Form->SpeedButton1->isEnabled());
        ASSERT_TRUE(waitUntil([&] { return boxes.boxes().size() == 1; }));
        const QString text = boxes.boxes()[0].text;
        const QString said = QStringLiteral("Принтер по умолчанию не задан. Страница сохранена в файл:\n");
        ASSERT_TRUE(text.startsWith(said)) << text.toStdString();
        printed << text.mid(said.size());
        EXPECT_EQ(boxes.boxes()[0].icon, QMessageBox::NoIcon);
        EXPECT_TRUE(Form->SpeedButton1->isEnabled());
    }
    // After the page's name come a blank, the date and the time, all written with hyphens. Two
    // printouts can fall within the same second, in which case the second gets " (2)" before
    // ".pdf". The path is escaped because its dots and other signs would otherwise act as part of
    // the pattern.
    const QRegularExpression name(
        QRegularExpression::escape(folder + QLatin1Char('/') + base) +
        QStringLiteral(" \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d( \\(2\\))?\\.pdf"));
    ASSERT_NE(printed[0], printed[1]);
    for (const QString& pdf : printed) {
        EXPECT_TRUE(name.match(pdf).hasMatch()) << pdf.toStdString();
        EXPECT_GT(QFileInfo(pdf).size(), 0);
        QProcess text;
        // The hyphen sends the text to standard output, so the note can be looked for without
        // another file.
        text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        ASSERT_TRUE(text.waitForFinished(30000));
        EXPECT_TRUE(
            QString::fromUtf8(text.readAllStandardOutput()).contains(QStringLiteral("Иванов, заказ 1543")));
    }
    EXPECT_EQ(scratchFiles().filter(QStringLiteral(".pdf")), QStringList());
}

TEST_F(TrackingWindow, ASettingsFileOthersCanReadIsReportedOnce) {
    writeSettings(QString::fromStdString(Simulator.host()));
    // Adds one right to the 0600 just written, which gives 0604. Reading by others is enough to be
    // reported.
    fs::permissions(Folder.filePath(QStringLiteral("rpo-tracker.ini")).toStdString(), fs::perms::others_read,
                    fs::perm_options::add);
    MessageBoxAnswerer boxes;
    submit(QStringLiteral("RA000000001RU"));
    submit(QStringLiteral("RA000000002RU"));
    // Two searches ran under the same settings, yet there is one box: the warning is not repeated
    // for each search.
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_TRUE(boxes.boxes()[0].text.endsWith(QStringLiteral("chmod 600 ") +
                                               Folder.filePath(QStringLiteral("rpo-tracker.ini"))));
}

// --- Lists at once: batches, marks, commands, the queue and the kept list

const QString Summary =
    QStringLiteral("Добавлено 3, уже в списке 1, заметок 1, повторов 1, пропущено 2 (Трек, Сумма), "
                   "контрольная цифра не сходится у 1");
// Mixes the separators semicolon, tab, bar, blank-free quotes and line breaks. With AA473124829GB
// already listed it gives the counts of Summary: three new identifiers, one already there,
// RA123456785RU once more as a repeat, the two heading words skipped, and "12.50" as a note.
// RA000000001RU has the wrong check digit: its first eight digits are zeros, for which the postal
// rule gives 5, not 1.
const QString Batch =
    QStringLiteral("Трек;Сумма\r\nRA123456785RU;12.50\r\n\"10100012345674\"|RA000000001RU\r\n"
                   "AA473124829GB\tRA123456785RU\r\n");
// AA473124829GB comes first because the test adds it before the batch, and finding it again in the
// text does not move it. The others follow in the order in which the text first names them.
const QStringList BatchEntries{QStringLiteral("AA473124829GB"), QStringLiteral("RA123456785RU"),
                               QStringLiteral("10100012345674"), QStringLiteral("RA000000001RU")};

class ListBatches : public TrackingWindow {
protected:
    TEntryState state(int index) const {
        // State is empty until the entry has been given a mark. Such an entry counts as waiting
        // here, so it cannot pass for one that has ended.
        return Form->ListBox1->Entry(index)->State.value_or(TEntryState::Waiting);
    }
    std::vector<TEntryState> states() const {
        std::vector<TEntryState> result;
        for (int index = 0; index < Form->ListBox1->count(); ++index)
            result.push_back(state(index));
        return result;
    }
    QString tip(int index) const { return Form->ListBox1->item(index)->toolTip(); }
    // Looks at the marks in the list, not at the jobs. It also holds for an empty list, so it says
    // something only once the entries are there.
    bool allEnded() const {
        return std::ranges::all_of(
            states(), [](TEntryState s) { return s == TEntryState::Done || s == TEntryState::Failed; });
    }
    // Returns as soon as the entries are added, unlike submit, since a batch shows no page. What
    // the searches do afterwards has to be awaited.
    void pasteOnTheList(const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        Form->ListBox1->setFocus();
        QTest::keyClick(Form->ListBox1, Qt::Key_V, Qt::ControlModifier);
        recordItems();
    }
    // Answers the next file dialog with path.
    void answerFileDialog(const QString& path) {
        // To be called before the command that opens the dialog: the command does not return until
        // the dialog closes, so the answer has to come from a trigger inside it.
        whenTrue([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; },
                 [path] {
                     auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                     dialog->selectFile(path);
                     // Called by name because accept is protected in QFileDialog. Accepting, and
                     // not merely closing, is what hands the selected path back to the command.
                     QMetaObject::invokeMethod(dialog, "accept");
                 });
    }
    QString keptList() const { return Folder.filePath(QStringLiteral("rpo-tracker.list")); }
    static QByteArray bytesOf(const QString& path) {
        QFile file(path);
        // A file that cannot be opened gives "(none)", so a missing kept list is told apart from
        // one that is there but empty, which is what clearing leaves.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
    }
    static void write(const QString& path, const QByteArray& bytes) {
        // Opened without text mode, so line ends and marks reach the disk byte for byte. The file
        // is closed when the object goes, before the program reads it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    void reopen() {
        recordItems();
        // The old window goes completely before the new one is made on the same files, as in a
        // real restart. Its items were recorded just before, since their jobs may still be
        // running.
        Form.reset();
        Form = std::make_unique<TForm1>(Folder.filePath(QStringLiteral("rpo-tracker")));
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
        recordItems();
    }
};

enum class PasteWay { CtrlV, ShiftInsert, ContextMenu };

class FieldPaste : public ListBatches, public testing::WithParamInterface<PasteWay> {};

TEST_P(FieldPaste, AddsEveryIdentifierOnceInOrderWithoutFillingTheField) {
    submit(QStringLiteral("AA473124829GB"));
    QGuiApplication::clipboard()->setText(Batch);
    Form->Edit1->setFocus();
    switch (GetParam()) {
    case PasteWay::CtrlV:
        QTest::keyClick(Form->Edit1, Qt::Key_V, Qt::ControlModifier);
        break;
    case PasteWay::ShiftInsert:
        QTest::keyClick(Form->Edit1, Qt::Key_Insert, Qt::ShiftModifier);
        break;
    case PasteWay::ContextMenu: {
        // The signal is emitted directly instead of sending a right-click. The menu is then looked
        // for among the field's children, as the test has no other hold on it.
        emit Form->Edit1->customContextMenuRequested(QPoint(5, 5));
        QMenu* menu = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            for (QMenu* candidate : Form->Edit1->findChildren<QMenu*>())
                if (candidate->isVisible())
                    menu = candidate;
            return menu != nullptr;
        }));
        // The paste action is found by its shortcut, which the menu text ends with, and so
        // independently of the language of its label.
        const QString key = QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
        const auto actions = menu->actions();
        const auto paste = std::find_if(actions.begin(), actions.end(),
                                        [&](QAction* action) { return action->text().endsWith(key); });
        ASSERT_NE(paste, actions.end());
        (*paste)->trigger();
        menu->close();
        break;
    }
    }
    recordItems();
    EXPECT_EQ(entries(), BatchEntries);
    EXPECT_TRUE(Form->Edit1->text().isEmpty());
    EXPECT_EQ(Form->Label2->text(), Summary);
    EXPECT_TRUE(Form->Label2->isVisible());
    EXPECT_EQ(Form->ListBox1->ItemIndex(), 0); // no entry shown for a batch
    ASSERT_TRUE(waitUntil([&] { return allEnded(); }));
    // One search for the entry added first and four for the batch. RA123456785RU stands twice in
    // the text but is searched once.
    EXPECT_EQ(Simulator.searches(), 1u + 4u); // the entry already there searched again too
}

INSTANTIATE_TEST_SUITE_P(Ways, FieldPaste,
                         testing::Values(PasteWay::CtrlV, PasteWay::ShiftInsert, PasteWay::ContextMenu));

TEST_F(ListBatches, OneIdentifierPastesIntoTheFieldAsText) {
    QGuiApplication::clipboard()->setText(QStringLiteral("RA123456785RU"));
    // A single identifier without a line break is ordinary typing: it lands in the field for the
    // user to check or finish, and no entry is made before Return.
    Form->Edit1->setFocus();
    QTest::keyClick(Form->Edit1, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Form->Edit1->text(), QStringLiteral("RA123456785RU"));
    EXPECT_EQ(Form->ListBox1->count(), 0);
}

TEST_F(ListBatches, AnIdentifierPastedWithItsLineBreakIsSearchedAndKeptWithoutIt) {
    QGuiApplication::clipboard()->setText(QStringLiteral("RA123456785RU\r\n"));
    Form->Edit1->setFocus();
    QTest::keyClick(Form->Edit1, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(Form->Edit1, Qt::Key_Return);
    recordItems();
    ASSERT_EQ(entries(), QStringList{QStringLiteral("RA123456785RU")});
    // The line break must be gone from all places the text goes to: the item, the file's name and
    // the kept list, where it would otherwise make an extra line.
    EXPECT_EQ(item(0)->Barcode, u"RA123456785RU");
    EXPECT_TRUE(fileOf(0).endsWith(QStringLiteral(".html")));
    EXPECT_FALSE(fileOf(0).contains(QLatin1Char('\n')));
    EXPECT_EQ(item(0)->Status.load(), bsDone);
    EXPECT_EQ(bytesOf(keptList()), "RA123456785RU\n");
}

TEST_F(ListBatches, APasteOnTheListAddsItsIdentifiers) {
    submit(QStringLiteral("AA473124829GB"));
    pasteOnTheList(Batch);
    EXPECT_EQ(entries(), BatchEntries);
    EXPECT_EQ(Form->Label2->text(), Summary);
    ASSERT_TRUE(waitUntil([&] { return allEnded(); }));
}

// "РА644010060RU" from a Russian keyboard layout: Cyrillic Р and А, the same on screen as Latin P and A.
TEST_F(ListBatches, CyrillicLettersThatLookLatinAreSearchedAsLatinOnesUnderOneEntry) {
    const QString cyrillic = QStringLiteral("\u0420\u0410644010060RU");
    const QString latin = QStringLiteral("PA644010060RU");
    // Typed key by key as a Russian layout sends them; QTest's own keys are ASCII alone.
    for (const QChar c : cyrillic) {
        // The letter travels in the event's text, and the key itself is given as unknown, so the
        // field has to take its input from the text alone.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(Form->Edit1, &press);
        QApplication::sendEvent(Form->Edit1, &release);
    }
    ASSERT_EQ(Form->Edit1->text(), cyrillic);
    // Adds no characters and just presses Return on what the field holds.
    submit(QString());
    EXPECT_EQ(entries().join(' ').toStdString(), cyrillic.toStdString()) << "the entry keeps what was typed";
    EXPECT_EQ(bytesOf(keptList()), cyrillic.toUtf8() + '\n');
    EXPECT_EQ(Simulator.searchesOf(latin.toStdString()), 1u);
    EXPECT_EQ(item(0)->Status.load(), bsDone);
    EXPECT_TRUE(
        tip(0).contains(QStringLiteral("Кириллические буквы номера искались как латинские: ") + latin))
        << tip(0).toStdString();
    EXPECT_FALSE(tip(0).contains(QStringLiteral("Контрольная цифра")));

    submit(latin);
    EXPECT_EQ(entries().join(' ').toStdString(), cyrillic.toStdString()) << "one parcel, one entry";
    EXPECT_EQ(Simulator.searchesOf(latin.toStdString()), 2u);

    // Lower case as well; a pasted text's Cyrillic identifier is no skipped word, and the same one in
    // Latin letters in the same text is a repeat.
    pasteOnTheList(QStringLiteral("\u0435\u0435123456785ru ee123456785ru \u0420\u0410644010060RU "
                                  "PA644010060RU AB123456785\u0416\u0416"));
    // One new entry out of five identifiers. Its text stays as pasted, in small letters and with
    // its two Cyrillic ones.
    EXPECT_EQ(entries().join(' ').toStdString(),
              (cyrillic + QStringLiteral(" \u0435\u0435123456785ru")).toStdString());
    // In order of the text: the small Cyrillic one is new, its Latin twin is a repeat, the
    // Cyrillic one entered above is already listed, and its Latin twin is the second repeat. The
    // last word is skipped, as Ж looks like no Latin letter. Two identifiers were thus searched as
    // Latin ones.
    EXPECT_EQ(Form->Label2->text().toStdString(),
              "Добавлено 1, уже в списке 1, повторов 2, пропущено 1 (AB123456785ЖЖ), контрольная цифра не "
              "сходится у 0, кириллические буквы искались как латинские у 2");
    ASSERT_TRUE(waitUntil([&] { return allEnded(); }));
    EXPECT_EQ(Simulator.searchesOf("EE123456785RU"), 1u);
    EXPECT_EQ(Simulator.searchesOf(latin.toStdString()), 3u);
}

TEST_F(ListBatches, ADroppedCsvFileOrTextAddsItsIdentifiers) {
    const QString csv = Folder.filePath(QStringLiteral("отправления.csv"));
    // Begins with the UTF-8 byte-order mark, which must not stick to the first heading word. The
    // second column becomes the notes, "0,5" and "1", hence two notes in the summary, while the
    // two heading words are skipped.
    write(csv, "\xEF\xBB\xBF\xD0\xA2\xD1\x80\xD0\xB5\xD0\xBA;\xD0\x92\xD0\xB5\xD1\x81\r\n"
               "RA123456785RU;0,5\r\n10100012345674;1\r\n");
    // Enter comes first and must be accepted, since a window that refuses it would get no drop in
    // real use. Both events go to the form itself.
    const auto drop = [&](QMimeData& mime) {
        QDragEnterEvent enter(QPoint(300, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(Form.get(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent dropped(QPointF(300, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(Form.get(), &dropped);
        recordItems();
    };
    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(csv)});
    drop(file);
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("RA123456785RU"), QStringLiteral("10100012345674")}));
    EXPECT_EQ(Form->Label2->text(),
              QStringLiteral("отправления.csv: добавлено 2, уже в списке 0, заметок 2, пропущено 2 "
                             "(Трек, Вес), контрольная цифра не сходится у 0"));
    QMimeData text;
    text.setText(QStringLiteral("AA473124829GB RA123456785RU"));
    drop(text);
    // RA123456785RU is already listed and stays where it is, so the dropped text adds one entry at
    // the end.
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("RA123456785RU"), QStringLiteral("10100012345674"),
                                      QStringLiteral("AA473124829GB")}));
    ASSERT_TRUE(waitUntil([&] { return allEnded(); }));
}

// Dropped as the window system drops: on the window, at a point over the result view showing a page,
// whose engine would take the drop for itself.
TEST_F(ListBatches, AFileOrTextDroppedOnTheResultViewIsAdded) {
    submit(QStringLiteral("RA000000001RU"));
    ASSERT_TRUE(pageShown());
    const QString csv = Folder.filePath(QStringLiteral("dropped.csv"));
    write(csv, "RA123456785RU;1\r\n");
    QWindow* window = Form->windowHandle();
    ASSERT_NE(window, nullptr);
    // The centre of the view, translated by way of the screen into the window's coordinates,
    // because the events below are sent to the native window and not to the view.
    const QPointF overTheView =
        Form->mapFromGlobal(Form->CppWebBrowser1->mapToGlobal(Form->CppWebBrowser1->rect().center()));
    const auto drop = [&](QMimeData& mime) {
        QDragEnterEvent enter(overTheView.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &enter);
        QDropEvent dropped(overTheView, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &dropped);
        recordItems();
    };
    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(csv)});
    drop(file);
    QMimeData text;
    text.setText(QStringLiteral("AA473124829GB"));
    drop(text);
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("RA000000001RU"), QStringLiteral("RA123456785RU"),
                                      QStringLiteral("AA473124829GB")}));
    EXPECT_EQ(shownFile(), fileOf(0)); // the view still shows its page
    ASSERT_TRUE(waitUntil([&] { return allEnded(); }));
}

TEST_F(ListBatches, TheFileCommandReadsAWindows1251File) {
    const QString file = Folder.filePath(QStringLiteral("list.txt"));
    // The words are in a one-byte encoding and are not valid UTF-8, so the reader has to recognise
    // the encoding from the bytes. The summary with its readable skipped words shows that it did.
    write(file, "\xD2\xF0\xE5\xEA \xED\xEE\xEC\xE5\xF0\r\nRA123456785RU\r\n10100012345674\r\n");
    answerFileDialog(file);
    Form->N8->trigger();
    recordItems();
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("RA123456785RU"), QStringLiteral("10100012345674")}));
    EXPECT_EQ(Form->Label2->text(),
              QStringLiteral("list.txt: добавлено 2, уже в списке 0, пропущено 2 (Трек, "
                             "номер), контрольная цифра не сходится у 0"));
    ASSERT_TRUE(waitUntil([&] { return allEnded(); }));
}

// The program's own workbook comes back with its notes; UTF-16 without a byte-order mark is read; a file
// that is no list says so rather than skipping its bytes as words.
TEST_F(ListBatches, TheFileCommandReadsWorkbooksAndUnmarkedUtf16AndSaysWhatItCannotRead) {
    const QString workbook = Folder.filePath(QStringLiteral("list.xlsx"));
    // A false result means that the workbook was written. The fifth field is the note; the second
    // row leaves it out and so has none, which makes the one note in the summary.
    ASSERT_FALSE(writeListXlsx(workbook.toStdU16String(),
                               {{u"RA123456785RU", u"готово", u"", u"", u"Иванов, заказ 1543"},
                                {u"10100012345674", u"готово", u"", u""}}));
    const QString utf16 = Folder.filePath(QStringLiteral("utf16.txt"));
    const QString text = QStringLiteral("Трек\r\nAA473124829GB\r\n");
    // The string's own 16-bit units, two bytes for each, in the machine's byte order and with no
    // mark in front.
    write(utf16, QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2));
    const QString picture = Folder.filePath(QStringLiteral("picture.png"));
    // The length is given because the data contains zero bytes. Without it the array would end at
    // the first one.
    write(picture, QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0", 29));
    const struct {
        QString file;
        QString summary;
    } cases[] = {
        {workbook,
         QStringLiteral("list.xlsx: добавлено 2, уже в списке 0, заметок 1, пропущено 1 (Идентификатор), "
                        "контрольная цифра не сходится у 0")},
        {utf16,
         QStringLiteral("utf16.txt: добавлено 1, уже в списке 0, пропущено 1 (Трек), контрольная цифра не "
                        "сходится у 0")},
        {picture,
         QStringLiteral("picture.png: ничего не добавлено, файл не текст, не CSV и не книга Excel (.xlsx)")},
    };
    // The cases share one window, so their entries add up: two from the workbook, one from the
    // text and none from the picture. Changing their order changes the expected list below.
    for (const auto& c : cases) {
        answerFileDialog(c.file);
        Form->N8->trigger();
        recordItems();
        EXPECT_EQ(Form->Label2->text(), c.summary);
    }
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("RA123456785RU"), QStringLiteral("10100012345674"),
                                      QStringLiteral("AA473124829GB")}));
    ASSERT_TRUE(waitUntil([&] { return allEnded(); }));
    ASSERT_TRUE(waitUntil([&] {
        const TListEntry* entry = Form->ListBox1->Entry(0);
        return entry->Record && entry->Record->note == u"Иванов, заказ 1543";
    }));
}

// MaxJobs=2 with every answer held: two jobs at the site, the rest waiting in order; a waiting entry the
// user selects starts next; the marks, tooltips and caption follow.
TEST_F(ListBatches, AtMostMaxJobsTalkToTheSiteAndASelectedWaitingEntryGoesNext) {
    writeSettings(QString::fromStdString(Simulator.host()), "MaxJobs=2\n");
    const QString caption = Form->windowTitle();
    const std::vector<std::string> identifiers{"RA123456785RU", "AA473124829GB", "10100012345674",
                                               "RA000000001RU", "EE876543216CN"};
    QStringList lines;
    for (const auto& identifier : identifiers) {
        Simulator.hold(identifier);
        lines << QString::fromStdString(identifier);
    }
    std::size_t mostAtOnce = 0;
    QTimer watch;
    watch.setInterval(1);
    // Samples the number of held searches every millisecond for the whole test, so a short excess
    // over the limit between two checks has a chance of being noticed too.
    QObject::connect(&watch, &QTimer::timeout,
                     [&] { mostAtOnce = std::max(mostAtOnce, Simulator.heldSearches()); });
    watch.start();

    pasteOnTheList(lines.join(QLatin1Char('\n')));
    using enum TEntryState;
    // The simulator and the marks are both awaited, since the marks follow the jobs with a delay
    // and may still show the earlier state when the searches have arrived.
    ASSERT_TRUE(waitUntil([&] { return heldSearches(2) && state(0) == Running && state(1) == Running; }));
    EXPECT_EQ(states(), (std::vector<TEntryState>{Running, Running, Waiting, Waiting, Waiting}));
    EXPECT_EQ(Simulator.logins(), 2u);
    EXPECT_EQ(tip(0), QStringLiteral("Выполняется"));
    for (int index = 0; index < Form->ListBox1->count(); ++index)
        EXPECT_FALSE(Form->ListBox1->item(index)->icon().pixmap(12).isNull()) << "no mark on entry " << index;
    EXPECT_EQ(tip(2), QStringLiteral("Ожидает очереди"));
    // The second line is there because of the check digit: eight zeros call for 5, and the number
    // ends in 1. It warns and does not keep the entry from being searched.
    EXPECT_EQ(tip(3), QStringLiteral("Ожидает очереди\nКонтрольная цифра не совпадает с номером"));
    // The last number takes in the waiting entries as well as the running ones: two and three make
    // five.
    EXPECT_EQ(Form->windowTitle(), caption + QStringLiteral(" — 5: готово 0, ошибок 0, в работе 5"));

    std::vector<TEntryState> whenSelectedStarted;
    // Fires once the click below has begun to wait. Ending the first search frees one of the two
    // places, and the next job to start shows who was first in the queue.
    whenTrue([&] { return Form->Panel1->isVisible(); }, [&] { Simulator.release("RA123456785RU"); });
    whenTrue([&] { return state(4) == Running; },
             [&] {
                 whenSelectedStarted = states();
                 Simulator.releaseAll();
             });
    clickEntry(4); // waiting: it goes to the front, and its page is shown once its job has ended
    // The third and fourth entries were in the queue earlier but still wait, while the selected
    // fifth one has taken the free place.
    EXPECT_EQ(whenSelectedStarted, (std::vector<TEntryState>{Done, Running, Waiting, Waiting, Running}));
    EXPECT_EQ(shownFile(), fileOf(4));

    ASSERT_TRUE(waitUntil([&] { return allEnded(); }));
    EXPECT_LE(mostAtOnce, 2u);
    EXPECT_EQ(Simulator.logins(), 5u);
    EXPECT_TRUE(tip(0).contains(QStringLiteral("\nПроверено "))) << tip(0).toStdString();
    EXPECT_EQ(Form->windowTitle(), caption + QStringLiteral(" — 5: готово 5, ошибок 0, в работе 0"));
    EXPECT_FALSE(Form->Timer1->isActive()); // no timer while no job is unfinished
    Form->N3->trigger();
    EXPECT_EQ(Form->windowTitle(), caption);
}

TEST_F(ListBatches, FailedEntriesSayWhyAndAreRefreshedWithTheFailedOrAll) {
    const QString caption = Form->windowTitle();
    submit(QStringLiteral("RA123456785RU"));
    writeSettings(QStringLiteral("no such host!"));
    pasteOnTheList(QStringLiteral("AA473124829GB\n10100012345674"));
    using enum TEntryState;
    ASSERT_TRUE(waitUntil([&] { return allEnded(); }));
    EXPECT_EQ(states(), (std::vector<TEntryState>{Done, Failed, Failed}));
    EXPECT_TRUE(tip(1).startsWith(QStringLiteral("Ошибка: Ошибка автаризации: "))) << tip(1).toStdString();
    // The first line must go on after the last colon, so the tooltip gives an actual reason and
    // not just the heading of one.
    EXPECT_FALSE(tip(1).section(QLatin1Char('\n'), 0, 0).endsWith(QStringLiteral(": ")));
    EXPECT_EQ(Form->windowTitle(), caption + QStringLiteral(" — 3: готово 1, ошибок 2, в работе 0"));

    writeSettings(QString::fromStdString(Simulator.host()));
    Form->N5->trigger();
    EXPECT_FALSE(Form->Panel1->isVisible()); // no waits opened
    ASSERT_TRUE(waitUntil([&] {
        return allEnded() && states() == std::vector<TEntryState>{Done, Done, Done};
    }));
    // The refresh left out the entry that had ended well: one search from the start and one for
    // each of the two that had failed.
    EXPECT_EQ(Simulator.searches(), 1u + 2u);
    Form->N4->trigger();
    // The marks said done before this refresh too, so they alone would prove nothing. The count
    // shows that three more searches really took place.
    ASSERT_TRUE(waitUntil([&] { return Simulator.searches() == 1u + 2u + 3u && allEnded(); }));
    EXPECT_EQ(entries().size(), 3);
    EXPECT_EQ(Form->windowTitle(), caption + QStringLiteral(" — 3: готово 3, ошибок 0, в работе 0"));
}

// What the list shows as an entry's tooltip when the pointer rests on it: the text rendered, where Qt
// takes it for rich text, as the tooltip's label renders it.
QString shownToolTip(TListBox& list, int index) {
    // Sends the event that Qt would send after the pointer has rested, at the middle of the entry.
    // This avoids waiting for the delay and depending on the real pointer.
    const QPoint at = list.visualItemRect(list.item(index)).center();
    QHelpEvent hover(QEvent::ToolTip, at, list.viewport()->mapToGlobal(at));
    QApplication::sendEvent(list.viewport(), &hover);
    const QWidgetList windows = QApplication::topLevelWidgets();
    // Qt shows tooltips in a top-level label of the private class QTipLabel, which can be
    // recognised by its class name only. It derives from QLabel, which makes the cast below valid.
    const auto tip = std::find_if(windows.begin(), windows.end(),
                                  [](QWidget* w) { return w->inherits("QTipLabel") && w->isVisible(); });
    if (tip == windows.end())
        return QStringLiteral("(no tooltip)");
    const QString text = static_cast<QLabel*>(*tip)->text();
    // The label makes the same decision for itself: text that looks like markup is rendered as
    // markup. Plain text is what the user sees, so it is returned unchanged.
    if (!Qt::mightBeRichText(text))
        return text;
    QTextDocument rendered;
    rendered.setHtml(text);
    return rendered.toPlainText();
}

TEST_F(TrackingWindow, AFailuresTooltipShowsTheSitesMarkupAsText) {
    // A failed search's note, as the job writes it, quoting what the site answered.
    const std::u16string siteText = u"Сайт ответил: <img src='x.png'><b>&amp;</b>";
    const QString note = Folder.filePath(QStringLiteral("RA123456785RU.html"));
    ASSERT_TRUE(WriteResultFile(note.toStdU16String(), SearchNote(siteText)));
    auto item = std::make_shared<TBarcods>();
    item->Barcode = u"RA123456785RU";
    item->FileName = note.toStdU16String();
    item->Status = bsFailed;
    Form->ListBox1->addItem(new TListEntry(QStringLiteral("RA123456785RU"), item));
    Form->Timer1Timer(nullptr); // the marks follow the search's end
    const QString words = Form->ListBox1->item(0)->toolTip();
    ASSERT_TRUE(words.contains(QString::fromStdU16String(siteText))) << words.toStdString();
    // Had the tooltip been passed on as it is, the rendering would swallow the img and b tags and
    // turn "&amp;" into a mere ampersand. Equality shows that each character of the site's text
    // reaches the user.
    EXPECT_EQ(shownToolTip(*Form->ListBox1, 0).toStdString(), words.toStdString());
}

TEST_F(ListBatches, ClosingDropsTheWaitingSearchesAndTheViewThatWaitsOnOne) {
    writeSettings(QString::fromStdString(Simulator.host()), "MaxJobs=1\n");
    Simulator.hold("RA123456785RU");
    pasteOnTheList(QStringLiteral("RA123456785RU AA473124829GB 10100012345674"));
    ASSERT_TRUE(waitUntil([&] { return heldSearches(1); }));
    bool closedAtOnce = true;
    // Closes from within the view's wait for the second entry. That entry would not get its turn
    // while the first search is held, so the wait can end only because the close drops the waiting
    // searches.
    whenTrue([&] { return Form->Panel1->isVisible(); }, [&] { closedAtOnce = Form->close(); });
    Form->ListBox1->SetItemIndex(1); // waiting for its turn behind the held search
    Form->ListBox1Click(nullptr);
    EXPECT_FALSE(closedAtOnce); // held back by the view's wait, which the close has ended
    EXPECT_TRUE(waitUntil([&] { return !Form->isVisible(); }, std::chrono::seconds(5)));
    EXPECT_EQ(item(1)->LatestJob->Status.load(), bsFailed);
    EXPECT_EQ(item(2)->LatestJob->Status.load(), bsFailed);
    // Gives a search that was wrongly kept in the queue time to reach the site before the counts
    // are looked at. A held search does not count in searches until it is released, hence one held
    // and none counted.
    QTest::qWait(300);
    EXPECT_EQ(Simulator.heldSearches(), 1u); // only the running one ever reached the site
    EXPECT_EQ(Simulator.searches(), 0u);
}

TEST_F(ListBatches, RefreshingKeepsOneResultFilePerEntryAndTheShownOne) {
    submit(QStringLiteral("RA123456785RU"));
    pasteOnTheList(QStringLiteral("AA473124829GB 10100012345674"));
    ASSERT_TRUE(waitUntil([&] { return allEnded(); }));
    const QString shown = shownFile();
    for (int round = 0; round < 5; ++round) {
        Form->N4->trigger();
        ASSERT_TRUE(waitUntil([&] { return allEnded(); }));
    }
    // Three searches at the start and three more in each of five rounds, 18 in all. None was left
    // out or run twice.
    EXPECT_EQ(Simulator.searches(), 3u + 5u * 3u);
    // The view follows the shown entry's searches: it shows the latest page, and the one it showed before
    // goes with the entries' other earlier files.
    Form->N4->trigger();
    ASSERT_TRUE(waitUntil([&] {
        return allEnded() && shownFile() == fileOf(0) && scratchFiles().size() == 3;
    })) << scratchFiles().join(' ').toStdString();
    EXPECT_NE(shownFile(), shown);
    EXPECT_FALSE(QFileInfo::exists(shown));
    // Showing another entry must neither bring back earlier files nor remove a current one: there
    // is still one file for each entry.
    clickEntry(1);
    ASSERT_TRUE(waitUntil([&] { return scratchFiles().size() == 3; }))
        << scratchFiles().join(' ').toStdString();
    for (int index = 0; index < 3; ++index)
        EXPECT_TRUE(QFileInfo::exists(fileOf(index)));
}

TEST_F(ListBatches, AFailureAfterAFailureShowsItsOwnReason) {
    // Two settings that fail every search at once, each with a reason of its own.
    const auto failWith = [&](const std::string& ini) {
        const fs::path file = Folder.filePath(QStringLiteral("rpo-tracker.ini")).toStdString();
        std::ofstream(file) << ini;
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    };
    failWith("[Site]\nHost=no such host!\nLogin=demo\nPassword=Demo1234\n");
    pasteOnTheList(QStringLiteral("AA473124829GB"));
    ASSERT_TRUE(waitUntil([&] { return allEnded(); }));
    // Only the first line is compared, as the rest of the tooltip, such as the time of the check,
    // changes from one search to the next.
    const auto reason = [&] { return tip(0).section(QLatin1Char('\n'), 0, 0); };
    const QString badHost = reason();
    for (int round = 0; round < 4; ++round) {
        // Even rounds lack the password and odd ones have the bad host. The list begins with the
        // bad host, so the reason changes in each of the four rounds, and one left over from the
        // round before would be noticed.
        const bool noPassword = round % 2 == 0;
        failWith(noPassword ? "[Site]\nHost=" + Simulator.host() + "\nLogin=demo\n"
                            : "[Site]\nHost=no such host!\nLogin=demo\nPassword=Demo1234\n");
        const auto job = item(0)->LatestJob;
        Form->N5->trigger();
        // The entry is failed before and after, so its mark cannot show that a new search has
        // ended. The changed job does, and the old one is held above so that its address cannot be
        // used again.
        ASSERT_TRUE(waitUntil([&] { return item(0)->LatestJob != job && allEnded(); }));
        ASSERT_TRUE(waitUntil([&] {
            return reason().contains(QStringLiteral("Не задан пароль")) == noPassword;
        })) << round
            << ": " << tip(0).toStdString();
        EXPECT_EQ(reason() == badHost, !noPassword);
    }
    EXPECT_EQ(Simulator.logins(), 0u);
}

TEST_F(ListBatches, KeysCopyingAndTheSavedListsBytes) {
    submit(QStringLiteral(" RA123456785RU"));
    submit(QStringLiteral("RA000000001RU"));
    ASSERT_TRUE(waitUntil([&] { return allEnded(); }));
    // The saved list carries what the store knows of the items.
    Form->ItemStatuses().Flush();
    ASSERT_TRUE(
        waitUntil([&] { return Form->ListBox1->Entry(0)->Record && Form->ListBox1->Entry(1)->Record; }));
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    Form->ListBox1->setFocus();
    Form->ListBox1->SetItemIndex(0);
    QTest::keyClick(Form->ListBox1, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral(" RA123456785RU"));
    Form->N7->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral(" RA123456785RU\nRA000000001RU"));

    // The user's note, as the store hands it to the entry; it stands beside the identifier.
    Form->ListBox1->Entry(1)->Record->note = u"Петров; заказ 17";
    const QString csv = Folder.filePath(QStringLiteral("saved.csv"));
    answerFileDialog(csv);
    Form->N6->trigger();
    // Writes the entry's time of checking in the form the saved file uses, so the expected rows
    // hold whatever time the test is run at.
    const auto at = [&](int index) {
        return Form->ListBox1->Entry(index)
            ->CheckedAt.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))
            .toUtf8();
    };
    // The entry's own columns, then the item's: both items' stories end in delivery on 5 December.
    const QByteArray delivered = ";Вручено;Вручение, Вручение адресату;05.12.2026 11:08;";
    // Splitting at the line feed leaves the carriage return at the end of each row, and one empty
    // piece after the last line break. That makes four pieces: the headings, two entries and the
    // empty one.
    const QList<QByteArray> rows = bytesOf(csv).split('\n');
    ASSERT_EQ(rows.size(), 4) << bytesOf(csv).toStdString();
    EXPECT_EQ(rows[0], "\xEF\xBB\xBF"
                       "Идентификатор;Заметка;Состояние;Проверено;Причина;Статус;Последняя операция;"
                       "Дата операции;Место;Наложенный платёж;Состояние платежа;Сумма платежа, руб.\r");
    // The identifier is in quotes because of its leading blank, which a spreadsheet might
    // otherwise drop. The next row has its note in quotes, since the semicolon in it would split
    // the column.
    EXPECT_TRUE(rows[1].startsWith("\" RA123456785RU\";;готово;" + at(0) + ";" + delivered))
        << rows[1].toStdString();
    EXPECT_TRUE(rows[2].startsWith("RA000000001RU;\"Петров; заказ 17\";готово;" + at(1) + ";" + delivered))
        << rows[2].toStdString();
    EXPECT_EQ(rows[3], "");

    Form->activateWindow(); // the dialog had the focus
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    Form->ListBox1->setFocus();
    // Taken just before the key, so the check is for exactly one more search and does not depend
    // on how many came earlier.
    const auto searches = Simulator.searches();
    QTest::keyClick(Form->ListBox1, Qt::Key_F5); // refreshes the selected entry, and shows it
    EXPECT_EQ(Simulator.searches(), searches + 1);
    EXPECT_TRUE(pageShown());
    Form->ListBox1->setFocus(); // a submission leaves the focus in the field
    QTest::keyClick(Form->ListBox1, Qt::Key_Delete);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("RA000000001RU")});
    EXPECT_EQ(bytesOf(keptList()), "RA000000001RU\n");
    EXPECT_TRUE(pageShown());
    // The printers are not replaced in this test, so on a machine with a default printer the key
    // would print on real paper. The part is left out there.
    if (QPrinterInfo::defaultPrinter().isNull()) {
        const ScopedHome home(Folder.filePath(QStringLiteral("home"))); // the PDF stays in the test's folder
        MessageBoxAnswerer boxes;
        QTest::keyClick(Form->ListBox1, Qt::Key_P, Qt::ControlModifier); // as the print button
        ASSERT_TRUE(waitUntil([&] { return boxes.boxes().size() == 1; }));
        EXPECT_TRUE(boxes.boxes()[0].text.contains(
            QLatin1Char('/') + QFileInfo(fileOf(0)).completeBaseName() + QLatin1Char(' ')));
        EXPECT_TRUE(boxes.boxes()[0].text.endsWith(QStringLiteral(".pdf")));
    }
}

TEST_F(ListBatches, TheListIsKeptAcrossARestartAndClearEmptiesIt) {
    submit(QStringLiteral(" RA123456785RU"));
    pasteOnTheList(QStringLiteral("AA473124829GB\n10100012345674"));
    ASSERT_TRUE(waitUntil([&] { return allEnded(); }));
    // One identifier to a line, exactly as typed, the leading blank included.
    EXPECT_EQ(bytesOf(keptList()), " RA123456785RU\nAA473124829GB\n10100012345674\n");

    reopen();
    EXPECT_EQ(entries(), (QStringList{QStringLiteral(" RA123456785RU"), QStringLiteral("AA473124829GB"),
                                      QStringLiteral("10100012345674")}));
    EXPECT_EQ(Form->ListBox1->ItemIndex(), -1);
    ASSERT_TRUE(waitUntil([&] { return allEnded(); }));
    // Delivered yesterday, as every item of this site: shown as known, not searched again.
    EXPECT_EQ(Simulator.searches(), 3u);
    // The entries came back with what the store knows of them and were not searched, so no result
    // file has been made for them.
    EXPECT_TRUE(scratchFiles().empty());

    Form->N3->trigger();
    EXPECT_EQ(bytesOf(keptList()), "");
    reopen();
    EXPECT_EQ(Form->ListBox1->count(), 0);
}

// "Удалить" and "Очистить" act at once, and "Вернуть" at the foot line, or Ctrl+Z, brings the entries back
// where they stood, as they were: marks, notes, the kept list.
TEST_F(ListBatches, DeleteAndClearCanBeTakenBackWithTheEntriesNotes) {
    pasteOnTheList(QStringLiteral("RA000000001RU Иванов\nRA000000002RU Петров\nRA000000003RU"));
    ASSERT_TRUE(waitUntil([&] { return allEnded() && tip(1).contains(QStringLiteral("Заметка: Петров")); }));
    // The items' statuses come from the store a moment after the searches end.
    ASSERT_TRUE(waitUntil([&] {
        for (int index = 0; index < Form->ListBox1->count(); ++index)
            if (tip(index).startsWith(QStringLiteral("Готово")))
                return false;
        return true;
    }));
    // Taken once the marks and notes have settled, since asBefore compares texts, tooltips and the
    // kept list's bytes with this exactly. A tooltip still changing here would make the later
    // comparison fail.
    const QStringList identifiers = entries();
    QStringList tips;
    for (int index = 0; index < identifiers.size(); ++index)
        tips << tip(index);
    const QByteArray kept = bytesOf(keptList());
    const auto asBefore = [&] {
        EXPECT_EQ(entries().join(' ').toStdString(), identifiers.join(' ').toStdString());
        for (int index = 0; index < identifiers.size(); ++index)
            EXPECT_EQ(tip(index).toStdString(), tips[index].toStdString());
        EXPECT_EQ(bytesOf(keptList()), kept);
    };
    // The button for taking back is a child of the foot line. It is looked up once and stays the
    // same object, shown while there is a removal to take back and hidden after.
    auto* back = Form->Label2->findChild<QToolButton*>();
    ASSERT_NE(back, nullptr);

    Form->ListBox1->SetItemIndex(1);
    Form->ListBox1->setFocus();
    QTest::keyClick(Form->ListBox1, Qt::Key_Delete);
    EXPECT_EQ(entries().join(' ').toStdString(), "RA000000001RU RA000000003RU");
    EXPECT_EQ(Form->Label2->text().toStdString(), "Удалено из списка: RA000000002RU");
    ASSERT_TRUE(back->isVisible());
    EXPECT_EQ(back->text().toStdString(), "Вернуть");
    QTest::mouseClick(back, Qt::LeftButton);
    asBefore();
    EXPECT_EQ(Form->Label2->text().toStdString(), "Возвращено в список: 1");
    EXPECT_FALSE(back->isVisible());

    Form->N3->trigger();
    EXPECT_EQ(Form->ListBox1->count(), 0);
    EXPECT_EQ(bytesOf(keptList()), "");
    EXPECT_EQ(Form->Label2->text().toStdString(), "Список очищен, записей: 3");
    // The focus went to the empty entry field, where Ctrl+Z takes the removal back too.
    ASSERT_EQ(QApplication::focusWidget(), Form->Edit1);
    QTest::keyClick(Form->Edit1, Qt::Key_Z, Qt::ControlModifier);
    asBefore();
    // The removal has been used up, so the second press must change nothing. Adding the entries
    // once more would show as repeated ones.
    QTest::keyClick(Form->Edit1, Qt::Key_Z, Qt::ControlModifier); // nothing more to take back
    asBefore();
    EXPECT_EQ(Simulator.searches(), 3u) << "no entry came back searched anew";
}

// A search waiting for its turn ends with the removal; the way back asks it again. One that ran on
// meanwhile shows how it ended.
TEST_F(ListBatches, TakingBackAsksAgainTheSearchesTheRemovalDropped) {
    writeSettings(QString::fromStdString(Simulator.host()), "MaxJobs=1\n");
    Simulator.hold("RA123456785RU");
    pasteOnTheList(QStringLiteral("RA123456785RU AA473124829GB"));
    ASSERT_TRUE(waitUntil([&] { return heldSearches(1); }));
    // With one job allowed, the first search is running and the second still waits when the list
    // is emptied. The running one goes on without its entry, the waiting one is dropped before it
    // has reached the site.
    Form->N3->trigger();
    Simulator.release("RA123456785RU");
    ASSERT_TRUE(waitUntil([&] { return Simulator.searchesOf("RA123456785RU") == 1; }));
    Form->Undo();
    EXPECT_EQ(entries().join(' ').toStdString(), "RA123456785RU AA473124829GB");
    ASSERT_TRUE(waitUntil([&] { return allEnded(); }));
    EXPECT_EQ(states(), (std::vector<TEntryState>{TEntryState::Done, TEntryState::Done}));
    // Both counts are one for different reasons: this search was dropped and asked for again after
    // the way back, while the first one had finished in the meantime and was not repeated.
    EXPECT_EQ(Simulator.searchesOf("AA473124829GB"), 1u);
    EXPECT_EQ(Simulator.searchesOf("RA123456785RU"), 1u);
    // The search that ended while its entry was away reached the store.
    EXPECT_TRUE(waitUntil([&] {
        const TListEntry& ran = *Form->ListBox1->Entry(0);
        return ran.Record && ran.Record->lastSuccessAt;
    }));
}

TEST_F(ListBatches, ABrokenListFileStartsAnEmptyListAndIsReportedOnce) {
    recordItems();
    // The window goes before the file is damaged, so it cannot write its own list over the damaged
    // one.
    Form.reset();
    // The first line is sound, but the second holds bytes that are not UTF-8. The file is refused
    // as a whole, and not even the sound identifier is taken over.
    write(keptList(), "RA123456785RU\n\xFF\xFE garbage\n");
    MessageBoxAnswerer boxes;
    reopen();
    ASSERT_TRUE(waitUntil([&] { return boxes.boxes().size() == 1; }));
    EXPECT_TRUE(boxes.boxes()[0].text.endsWith(keptList()));
    EXPECT_EQ(Form->ListBox1->count(), 0);
    submit(QStringLiteral("RA123456785RU")); // the next change writes a sound list over it
    EXPECT_EQ(bytesOf(keptList()), "RA123456785RU\n");
    EXPECT_EQ(boxes.boxes().size(), 1u);
}
} // namespace

namespace {

// Not a test: saves a picture of a shown result page with the site's images for the README, like the
// helper in ScreenshotTest.cpp:  RPO_SCREENSHOT_DIR=docs xvfb-run -a -s '-screen 0 1280x1024x24'
//   bin/tracking_window_tests --gtest_also_run_disabled_tests --gtest_filter='*ScreenshotOfAResult*'
//   -platform xcb
TEST_F(TrackingWindow, DISABLED_ScreenshotOfAResultPage) {
    // Wide enough for the whole history table, its tariff icons included.
    Form->resize(1040, 600);
    Form->move(0, 0);
    submit(QStringLiteral("RA000000001RU"));
    submit(QStringLiteral("RA000000002RU"));
    submit(QStringLiteral("12345678901234"));
    ASSERT_TRUE(pageShown());
    ASSERT_TRUE(waitUntil([&] {
        return script(
                   QStringLiteral("Array.from(document.images).every(i => i.complete && i.naturalWidth > 0)"))
            .toBool();
    }));
    const auto picture = [&] { return framePicture(*Form); };
    // Wait until the view has painted the page: its heading's blue shows in the picture.
    QPixmap shot;
    // A loaded page is not yet a painted one, so new pictures are taken until the colour appears
    // in one.
    ASSERT_TRUE(waitUntil([&] {
        shot = picture();
        const QImage image = shot.toImage();
        // The notice, hidden before the page wait ended, may still be on the screen's last frame.
        const QPoint notice = Form->Panel1->geometry().topLeft() + QPoint(4, 4);
        // Looks at a point just inside the place of the notice. If it still has the notice's
        // background, the picture shows an old frame and another one is taken.
        if (image.pixelColor(notice) == Form->Panel1->palette().color(QPalette::Window))
            return false;
        // Goes over every second pixel across and down, which is enough to hit letters or areas of
        // the blue. The strip to the left of and above the starting point is left out.
        for (int y = 23; y < image.height(); y += 2)
            for (int x = 107; x < image.width(); x += 2)
                if (const QColor c = image.pixelColor(x, y); c.blue() > 120 && c.red() < 80)
                    return true;
        return false;
    }));
    ASSERT_TRUE(saveForReadme(shot, QStringLiteral("result-page.png")));
}

// Not a test: saves a picture of a list in mixed states for the README, as above:
//   RPO_SCREENSHOT_DIR=docs xvfb-run -a -s '-screen 0 1280x1024x24' bin/tracking_window_tests
//   --gtest_also_run_disabled_tests --gtest_filter='*ScreenshotOfAList*' -platform xcb
TEST_F(ListBatches, DISABLED_ScreenshotOfAListInMixedStates) {
    submit(QStringLiteral("RA123456785RU"));
    submit(QStringLiteral("10100012345674"));
    // The order of the settings makes the states. Two entries have already ended well, the next is
    // added with the bad host and fails, then the good host comes back with two jobs allowed.
    writeSettings(QStringLiteral("no such host!"));
    Form->AddIdentifiers(QStringLiteral("AA473124829GB"));
    writeSettings(QString::fromStdString(Simulator.host()), "MaxJobs=2\n");
    // All four answers are held, so two of these searches stay running and the other two waiting
    // for as long as the picture needs. TearDown releases them.
    for (const char* identifier : {"EE876543216CN", "RA000000001RU", "RR000000005RU", "RB582123458RU"})
        Simulator.hold(identifier);
    Form->AddIdentifiers(QStringLiteral("EE876543216CN RA000000001RU RR000000005RU RB582123458RU"));
    recordItems();
    using enum TEntryState;
    ASSERT_TRUE(waitUntil([&] {
        return states() == std::vector<TEntryState>{Done, Done, Failed, Running, Running, Waiting, Waiting};
    }));
    Form->ListBox1->SetItemIndex(0);
    // Hides the summary of the last batch, so that the picture shows the list and the page without
    // it.
    Form->Label2->hide();
    ASSERT_TRUE(waitUntil([&] {
        return script(
                   QStringLiteral("Array.from(document.images).every(i => i.complete && i.naturalWidth > 0)"))
            .toBool();
    }));
    QTest::qWait(500); // let the view and the list paint
    ASSERT_TRUE(saveForReadme(framePicture(*Form), QStringLiteral("list-states.png")));
}

} // namespace
