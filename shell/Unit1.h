#pragma once

#include <chrono>
#include <memory>

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include "list/ListBox.h"
#include "settings/PasswordKeychain.h"
#include "settings/SettingsDialog.h"
#include "team/SharedDesk.h"
#include "view/Printing.h"
#include "view/WebBrowser.h"

class QTimer;
class TListDivider;
class TBatchIntake;
class TChangeNotice;
class TEntryNotes;
class TEntryRemoval;
class TListRefresh;
class TListUndo;
class TFormLayout;
class TWindowState;
class TItemStatuses;
class TListSummary;
class TPagePrinter;
class TResultViewer;
class TSearches;
class TSelectedEntry;
class TSharedListFollower;
class TSiteAccess;
class TTrackingList;

// The main window: the entry field and search button, the tracking list with its context menu, the
// result view with its busy notice, and the print button. The form holds the controls, their handlers
// and the wiring; each concern behind them is a class of its own that the form owns and calls.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    // executableFile: the program's own file; the scratch folder, the version, the settings file and the
    // kept list come from it. keychain: where passwords are kept; none keeps them in the settings file.
    explicit TForm1(const QString& executableFile, std::shared_ptr<TPasswordKeychain> keychain = nullptr,
                    QWidget* parent = nullptr);
    ~TForm1() override;

    QPushButton* BitBtn1;
    QFrame* Splitter1;
    QLabel* Label1;
    QLabel* Panel1;
    QLineEdit* Edit1;
    QLabel* Panel2;
    TWebBrowser* CppWebBrowser1;
    TListBox* ListBox1;
    QMenu* PopupMenu1;
    QAction* N1;
    QAction* N2;
    QToolButton* SpeedButton1;
    QAction* N3;
    // "Настройки…", the list menu's last command, also on Ctrl+, .
    QAction* NSettings;
    // "Сводка": the list's summary in the view, also on Ctrl+Shift+S.
    QAction* NSummary;
    QAction* N4;
    QAction* N5;
    // "Заметка…": the selected entry's note, also on F2.
    QAction* NNote;
    // "Убрать вручённые": the delivered and returned entries leave the list, once confirmed.
    QAction* NRemoveDelivered;
    QAction* N6;
    QAction* N7;
    QAction* N8;
    // The one-line summary of the latest batch, over the foot of the result view.
    QLabel* Label2;
    // Brings the entries' marks and the caption up to date while any job is unfinished.
    QTimer* Timer1;
    // Between the list and the result view: dragged, it widens the list and narrows it back.
    TListDivider* Divider;
    // Finds in the list as one types (Ctrl+F), above the list once it is widened or asked for.
    QLineEdit* FindField;
    // "Найти в списке…" (Ctrl+F), and "Показать": which kind of entries the list shows.
    QAction* NFind;
    QMenu* ShowMenu;

private:
    // The window's own classes, one concern each; but for the layout, children of the form. Declared
    // before the references below, which point into them.
    std::unique_ptr<TWindowState> State;
    std::unique_ptr<TFormLayout> Layout;
    TSiteAccess* Access;
    TSearches* Searches;
    TSharedDesk* Desk;
    TTrackingList* List;
    TItemStatuses* Statuses;
    TListSummary* Summary;
    TResultViewer* Viewer;
    TPagePrinter* Printer;
    TBatchIntake* Intake;
    TListUndo* WayBack;
    TListRefresh* Refresh;
    TSharedListFollower* Sharing;
    TChangeNotice* Changes;
    TEntryNotes* Notes;
    TSelectedEntry* Selected;
    TEntryRemoval* Removal;

public:
    void FormCreate(QObject* Sender);
    void FormResize(QObject* Sender);
    void ShowVersionInCaption();

    // Takes the entry field's text, finds or adds its entry, starts a job for it and shows the entry.
    void SubmitBarcode();

    void Edit1KeyPress(QObject* Sender, QChar& Key);
    void Edit1Select(QObject* Sender);
    void BitBtn1Click(QObject* Sender);
    void N1Click(QObject* Sender);
    void N2Click(QObject* Sender);
    void N3Click(QObject* Sender);
    void N4Click(QObject* Sender);
    void N5Click(QObject* Sender);
    void N6Click(QObject* Sender);
    void N7Click(QObject* Sender);
    void N8Click(QObject* Sender);
    void ListBox1Click(QObject* Sender);
    void SpeedButton1Click(QObject* Sender);
    void NSettingsClick(QObject* Sender);
    void NSummaryClick(QObject* Sender);
    void NNoteClick(QObject* Sender);
    void NRemoveDeliveredClick(QObject* Sender);
    // "Вернуть": the latest removal ("Удалить", "Очистить", "Убрать вручённые") back in the list.
    void Undo();
    void Timer1Timer(QObject* Sender);

    // Opens the settings dialog over the window, or brings the open one forward.
    void OpenSettings();
    // At start: opens the settings dialog when the settings file is missing or names no usable host.
    void OpenSettingsIfMissing();
    // The open settings dialog, if any.
    TSettingsDialog* SettingsDialog() const;

    // Adds every identifier of text (pasted or dropped), as many submissions without waits, and shows
    // the batch's summary.
    void AddIdentifiers(const QString& Text);

    // The store of item statuses; tests wait on it.
    TItemStatuses& ItemStatuses() const { return *Statuses; }
    // The list's own searches and the notes' editor: tests look at them.
    TListRefresh& ListRefresh() const { return *Refresh; }
    TEntryNotes& EntryNotes() const { return *Notes; }
    TSharedDesk& SharedDesk() const { return *Desk; }
    // The window's searches: tests hear their notices.
    TSearches& WindowSearches() const { return *Searches; }

    // The scratch folder for result files, without a trailing separator.
    QString TempDir;
    // Where the print button prints; tests put stand-ins for the machine's printers here.
    TPrinters& Printers;
    // How long the result view waits for a shown page to load before it stops the load. Tests shorten it.
    std::chrono::milliseconds& PageWaitLimit;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void ConnectHandlers();
    // No entry is selected, and the view is blank.
    void ShowNoEntry();
    void RestoreKeptList();
    // The list's own settings from the settings file: at start and after the dialog's OK.
    void ReadListSettings();
    void ShowCaption();
    // The find field shown and in focus; cleared with every filter (Escape).
    void StartFind();
    void ClearFind();
    // The status filter's menu, for the list's context menu and its header's.
    void BuildShowMenu();
    // A close held back (by a running show or print) goes ahead once nothing holds it.
    void CloseIfRequested();

    QString ExecutableFile;
    QString BaseCaption;
    // The list's counts as the caption shows them after BaseCaption.
    QString Counts;
    bool CloseRequested = false;
};

// The one main window; set before its creation handler runs.
extern TForm1* Form1;
