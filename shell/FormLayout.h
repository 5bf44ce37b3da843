#pragma once

#include <QFont>
#include <QString>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QWidget;
class TListBox;
class TListDivider;
class TWebBrowser;

// The main window's controls as the form lays them out.
struct TFormControls {
    QWidget* Form;
    QFrame* Splitter1;
    QLabel* Label1;
    QToolButton* SpeedButton1;
    QLabel* Panel2;
    TWebBrowser* CppWebBrowser1;
    QPushButton* BitBtn1;
    QLabel* Panel1;
    QLineEdit* Edit1;
    TListBox* ListBox1;
    QLabel* Label2;
    TListDivider* Divider;
    QLineEdit* FindField;
};

// The form's design: the controls' places, faces and pictures at the design size, the edges each keeps
// its distance to when the window is resized, and the window centred on the screen, by its outer frame
// once the window system has told it.
class TFormLayout {
public:
    // The client size the form is designed for.
    static constexpr int DesignWidth = 784;
    static constexpr int DesignHeight = 562;

    explicit TFormLayout(const TFormControls& controls);

    // Places and dresses every control, with its part in drops and the tab order, and sizes the window to
    // the design size.
    void Build();
    // After a resize: the anchored controls follow the window's edges.
    void LayOutAnchoredControls();
    // The list's width (the divider's place), kept between the first width and all but the view's least.
    void SetListWidth(int width);
    int ListWidth() const { return Width; }
    // Whether the find field shows above the list: always once the list is widened, else while asked.
    void ShowFindField(bool asked);
    bool FindFieldShown() const;
    // Centres the window on the primary screen as far as its frame is known now.
    void CentreOnScreen();
    // The window's place was the user's (restored): it is not centred.
    void KeepPlace() { FrameCentred = true; }
    // Centres the window by its outer frame, once, as soon as the window system has told the frame's
    // size: at the first show where the platform knows it then, else at the move that follows when a
    // window manager puts its frame around the window. Call at each show and move.
    void CentreByFrame();

private:
    TFormControls Controls;
    bool FrameCentred = false;
    int Width;
    bool FindAsked = false;
};

// Where the machine lacks the family, a metric-compatible one (Liberation Sans Narrow for Arial
// Narrow), else the nearest one of the same width.
QFont fontOf(const QString& family, int pixelHeight);
