#pragma once

#include <random>

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include "ListBox.h"
#include "WebBrowser.h"

// The main window: the entry field and search button, the tracking list with its context menu, the
// result view with its busy notice, and the print button.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    // executableFile: the program's own file; the scratch folder and the version come from it.
    explicit TForm1(const QString& executableFile, QWidget* parent = nullptr);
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

    void FormCreate(QObject* Sender);
    void FormResize(QObject* Sender);
    void ShowVersionInCaption();

    // The scratch folder for result files, without a trailing separator.
    QString TempDir;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void LayOutAnchoredControls();

    QString ExecutableFile;
    std::mt19937 Random;
};

// The one main window; set before its creation handler runs.
extern TForm1* Form1;
