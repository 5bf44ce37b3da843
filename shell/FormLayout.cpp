#include "FormLayout.h"

#include <algorithm>

#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

#include "ListDivider.h"
#include "list/EntryMarks.h"
#include "list/ListBox.h"
#include "view/Centring.h"
#include "view/WebBrowser.h"

namespace {

// Wine's Tahoma stands in for the Windows one where it is installed; fontconfig does not list Wine's
// folder, so the program adds it itself.
void addWineTahoma() {
    static const bool added = [] {
        for (const char* file : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"})
            if (QFileInfo::exists(QLatin1String(file)))
                QFontDatabase::addApplicationFont(QLatin1String(file));
        return true;
    }();
    (void)added;
}

// The label's text in one line of its box; elided at the end (the whole text in its tooltip) where
// even the narrow font does not fit, rather than cut off below the box.
void fitInOneLine(QLabel* label, const QString& text) {
    const QFontMetrics metrics(label->font());
    if (metrics.horizontalAdvance(text) <= label->width()) {
        label->setText(text);
        return;
    }
    label->setText(metrics.elidedText(text, Qt::ElideRight, label->width()));
    label->setToolTip(text);
}

} // namespace

QFont fontOf(const QString& family, int pixelHeight) {
    QFont font(family);
    font.setFamilies(family.endsWith(QLatin1String("Narrow"))
                         ? QStringList{family, QStringLiteral("Liberation Sans Narrow"),
                                       QStringLiteral("DejaVu Sans Condensed")}
                         : QStringList{family, QStringLiteral("DejaVu Sans")});
    font.setPixelSize(pixelHeight);
    return font;
}

namespace {

// The list's row of the window below the top band, and the find field's height above the list.
constexpr int BandHeight = 23;
constexpr int FindHeight = 22;
// The least the result view keeps of the window's width when the list is widened.
constexpr int LeastViewWidth = 200;

} // namespace

TFormLayout::TFormLayout(const TFormControls& controls) : Controls(controls), Width(TListBox::PlainWidth) {}

void TFormLayout::Build() {
    addWineTahoma();
    const TFormControls& c = Controls;
    c.Form->setFont(fontOf(QStringLiteral("Tahoma"), 11));
    QPalette face = c.Form->palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    c.Form->setPalette(face);
    c.Form->setAutoFillBackground(true);

    c.Splitter1->setGeometry(0, 0, DesignWidth, 23);
    c.Splitter1->setCursor(Qt::SplitVCursor);

    c.Label1->setGeometry(128, 0, 641, 22);
    c.Label1->setWordWrap(true);
    c.Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    c.Label1->setFont(fontOf(QStringLiteral("Arial Narrow"), 11));
    fitInOneLine(c.Label1, QStringLiteral("Введите почтовый идентификатор отправления, 14- символьный для "
                                          "внутрироссийских РПО или 13- символьный для международных РПО."));

    c.SpeedButton1->setGeometry(760, 1, 23, 22);
    c.SpeedButton1->setFocusPolicy(Qt::NoFocus);
    c.SpeedButton1->setAutoRaise(true);
    // Pictures of our own: an icon theme may lack a printer, and the fallback is a floppy disk.
    c.SpeedButton1->setIcon(QIcon(QStringLiteral(":/icons/print.png")));
    c.SpeedButton1->setEnabled(false);
    c.SpeedButton1->setToolTip(QStringLiteral("Печать"));
    c.SpeedButton1->setAccessibleName(QStringLiteral("Печать"));

    c.Panel2->setGeometry(107, 23, 677, 538);
    c.Panel2->setText(QStringLiteral("Panel2"));
    c.Panel2->setAlignment(Qt::AlignCenter);
    c.Panel2->setFrameShape(QFrame::NoFrame);
    c.CppWebBrowser1->setGeometry(0, 0, 677, 538);

    c.BitBtn1->setGeometry(106, 1, 21, 21);
    c.BitBtn1->setIcon(QIcon(QStringLiteral(":/icons/search.png")));
    c.BitBtn1->setFont(fontOf(QStringLiteral("Tahoma"), 11));
    c.BitBtn1->setToolTip(QStringLiteral("Найти"));
    c.BitBtn1->setAccessibleName(QStringLiteral("Найти"));

    c.Panel1->setGeometry(264, 271, 369, 41);
    c.Panel1->setText(QStringLiteral("Ждите идет поиск..."));
    c.Panel1->setAlignment(Qt::AlignCenter);
    c.Panel1->setFrameShape(QFrame::NoFrame);
    c.Panel1->setFont(fontOf(QStringLiteral("Tahoma"), 13));
    c.Panel1->setAutoFillBackground(true);
    c.Panel1->raise();

    c.Edit1->setGeometry(1, 1, 105, 21);

    c.ListBox1->setGeometry(0, 23, 106, 538);
    c.ListBox1->setFrameShape(QFrame::NoFrame);
    c.ListBox1->setStyleSheet(QStringLiteral("QTreeView::item { height: 13px; }"));
    c.ListBox1->setIconSize(QSize(12, 12));
    c.ListBox1->setItemDelegate(new TEntryMarks(c.ListBox1));

    c.FindField->hide();
    c.FindField->setClearButtonEnabled(true);
    c.FindField->setPlaceholderText(QStringLiteral("Найти в списке"));
    c.FindField->setToolTip(QStringLiteral("Номер, заметка, статус или место (Ctrl+F); Esc — показать все"));
    c.FindField->setAccessibleName(QStringLiteral("Найти в списке"));
    c.Divider->setGeometry(TListBox::PlainWidth - 1, BandHeight, 4, 538);
    c.Divider->raise();

    c.Label2->hide();
    c.Label2->setFocusPolicy(Qt::NoFocus);
    c.Label2->setAutoFillBackground(true);
    c.Label2->setForegroundRole(QPalette::ToolTipText);
    c.Label2->setBackgroundRole(QPalette::ToolTipBase);
    c.Label2->setFrameShape(QFrame::Box);
    c.Label2->setContentsMargins(4, 0, 4, 0);

    c.Form->resize(DesignWidth, DesignHeight);

    // A text or file dropped anywhere on the window adds its identifiers; the field and the view pass
    // drops on to it.
    c.Form->setAcceptDrops(true);
    c.Edit1->setAcceptDrops(false);
    c.CppWebBrowser1->setAcceptDrops(false);
    // Tab order: the search button, the entry field, the list; the panels and the print button take no focus.
    c.Panel1->setFocusPolicy(Qt::NoFocus);
    c.Panel2->setFocusPolicy(Qt::NoFocus);
    QWidget::setTabOrder(c.BitBtn1, c.Edit1);
    QWidget::setTabOrder(c.Edit1, c.FindField);
    QWidget::setTabOrder(c.FindField, c.ListBox1);
}

void TFormLayout::LayOutAnchoredControls() {
    const TFormControls& c = Controls;
    const int width = c.Form->width();
    const int height = c.Form->height();
    c.Splitter1->setGeometry(0, 0, width, 23);
    c.SpeedButton1->move(width - (DesignWidth - 760), 1);
    // The view and the list keep their distances to the window's foot; the divider sets the list's width.
    const int below = height - BandHeight - (DesignHeight - BandHeight - 538);
    Width =
        std::clamp(Width, TListBox::PlainWidth, std::max(TListBox::PlainWidth, width - 1 - LeastViewWidth));
    c.Panel2->setGeometry(Width + 1, BandHeight, width - Width - 1 - (DesignWidth - 107 - 677), below);
    c.CppWebBrowser1->setGeometry(c.Panel2->rect());
    const bool find = FindFieldShown();
    c.FindField->setVisible(find);
    const int listTop = find ? BandHeight + FindHeight : BandHeight;
    if (find)
        c.FindField->setGeometry(0, BandHeight, Width, FindHeight - 1);
    c.ListBox1->setGeometry(0, listTop, Width, below - (listTop - BandHeight));
    c.Divider->setGeometry(Width - 1, BandHeight, 4, below);
    c.Label2->setGeometry(c.Panel2->x(), c.Panel2->geometry().bottom() + 1 - 20, c.Panel2->width(), 20);
}

void TFormLayout::SetListWidth(int width) {
    Width = width;
    LayOutAnchoredControls();
}

void TFormLayout::ShowFindField(bool asked) {
    FindAsked = asked;
    LayOutAnchoredControls();
}

bool TFormLayout::FindFieldShown() const {
    return FindAsked || Width > TListBox::PlainWidth;
}

void TFormLayout::CentreOnScreen() {
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        Controls.Form->move(
            centredWindowPosition(screen->geometry().size(), Controls.Form->frameGeometry().size()));
}

void TFormLayout::CentreByFrame() {
    // The window system tells the frame only once the window is shown; until then the creation handler
    // could centre only the client area. Once, so that the user's moves stand: a window whose frame is
    // already known when it shows is centred then, not at the user's first move.
    QWidget* form = Controls.Form;
    if (FrameCentred || !form->isVisible() || form->frameGeometry().size() == form->size())
        return;
    FrameCentred = true;
    CentreOnScreen();
}
