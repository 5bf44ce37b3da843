#include "Unit1.h"

#include <ctime>
#include <exception>
#include <filesystem>

#include <QFileInfo>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QStyle>

#include "Centring.h"
#include "MessageBoxes.h"
#include "ScratchFolder.h"
#include "VersionInfo.h"

TForm1* Form1 = nullptr;

namespace {

// The form is laid out for this client size; anchored controls keep their distances to its edges.
constexpr int DesignWidth = 784;
constexpr int DesignHeight = 562;

// Where the machine lacks the family, the nearest one of the same width is taken.
QFont fontOf(const QString& family, int pixelHeight) {
    QFont font(family);
    font.setFamilies({family, family.endsWith(QLatin1String("Narrow"))
                                  ? QStringLiteral("DejaVu Sans Condensed")
                                  : QStringLiteral("DejaVu Sans")});
    font.setPixelSize(pixelHeight);
    return font;
}

QIcon themeIcon(const QWidget* widget, const char* name, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(QLatin1String(name), widget->style()->standardIcon(fallback));
}

} // namespace

TForm1::TForm1(const QString& executableFile, QWidget* parent)
    : QWidget(parent), BitBtn1(new QPushButton(this)), Splitter1(new QFrame(this)), Label1(new QLabel(this)),
      Panel1(new QLabel(this)), Edit1(new QLineEdit(this)), Panel2(new QLabel(this)),
      CppWebBrowser1(new TWebBrowser(Panel2)), ListBox1(new TListBox(this)), PopupMenu1(new QMenu(this)),
      N1(new QAction(PopupMenu1)), N2(new QAction(PopupMenu1)), SpeedButton1(new QToolButton(this)),
      N3(new QAction(PopupMenu1)), ExecutableFile(executableFile) {
    Form1 = this;

    setWindowTitle(QStringLiteral("ОТСЛЕЖИВАНИЕ РЕГИСТРИРУЕМЫХ ПОЧТОВЫХ ОТПРАВЛЕНИЙ"));
    setFont(fontOf(QStringLiteral("Tahoma"), 11));
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);

    Splitter1->setGeometry(0, 0, DesignWidth, 23);
    Splitter1->setCursor(Qt::SplitVCursor);

    Label1->setGeometry(128, 0, 641, 22);
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setFont(fontOf(QStringLiteral("Arial Narrow"), 11));
    Label1->setText(QStringLiteral("Введите почтовый идентификатор отправления, 14- символьный для "
                                   "внутрироссийских РПО или 13- символьный для международных РПО."));

    SpeedButton1->setGeometry(760, 1, 23, 22);
    SpeedButton1->setFocusPolicy(Qt::NoFocus);
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setIcon(themeIcon(this, "document-print", QStyle::SP_DialogSaveButton));
    SpeedButton1->setEnabled(false);

    Panel2->setGeometry(107, 23, 677, 538);
    Panel2->setText(QStringLiteral("Panel2"));
    Panel2->setAlignment(Qt::AlignCenter);
    Panel2->setFrameShape(QFrame::NoFrame);
    CppWebBrowser1->setGeometry(0, 0, 677, 538);

    BitBtn1->setGeometry(106, 1, 21, 21);
    BitBtn1->setIcon(themeIcon(this, "edit-find", QStyle::SP_ArrowRight));
    BitBtn1->setFont(fontOf(QStringLiteral("Tahoma"), 11));

    Panel1->setGeometry(264, 271, 369, 41);
    Panel1->setText(QStringLiteral("Ждите идет поиск..."));
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setFrameShape(QFrame::NoFrame);
    Panel1->setFont(fontOf(QStringLiteral("Tahoma"), 13));
    Panel1->setAutoFillBackground(true);
    Panel1->raise();

    Edit1->setGeometry(1, 1, 105, 21);

    ListBox1->setGeometry(0, 23, 106, 538);
    ListBox1->setFrameShape(QFrame::NoFrame);
    ListBox1->setUniformItemSizes(true);
    ListBox1->setStyleSheet(QStringLiteral("QListView::item { height: 13px; }"));
    ListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListBox1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(ListBox1->viewport()->mapToGlobal(at)); });

    N1->setText(QStringLiteral("Обновить"));
    N1->setIcon(themeIcon(this, "view-refresh", QStyle::SP_BrowserReload));
    N2->setText(QStringLiteral("Удалить"));
    N2->setIcon(themeIcon(this, "edit-delete", QStyle::SP_TrashIcon));
    N3->setText(QStringLiteral("Очистить"));
    N3->setIcon(themeIcon(this, "edit-clear", QStyle::SP_DialogResetButton));
    PopupMenu1->addAction(N1);
    PopupMenu1->addAction(N2);
    PopupMenu1->addAction(N3);

    // Tab order: the search button, the entry field, the list; the panels and the print button take no focus.
    Panel1->setFocusPolicy(Qt::NoFocus);
    Panel2->setFocusPolicy(Qt::NoFocus);
    setTabOrder(BitBtn1, Edit1);
    setTabOrder(Edit1, ListBox1);

    resize(DesignWidth, DesignHeight);

    // The creation handler runs once construction is complete. An error escaping it is shown, and the
    // window still opens.
    try {
        FormCreate(this);
    } catch (const std::exception& error) {
        showExceptionBox(QString::fromUtf8(error.what()));
    }
}

TForm1::~TForm1() {
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::FormCreate(QObject*) {
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(centredWindowPosition(screen->geometry().size(), frameGeometry().size()));
    Panel1->hide();
    ShowVersionInCaption();
    TempDir = QFileInfo(ExecutableFile).absolutePath() + QStringLiteral("/Tempt");
    emptyOrCreateScratchFolder(std::filesystem::path(TempDir.toStdU16String()));
    Edit1->setFocus();
    Random.seed(static_cast<std::mt19937::result_type>(std::time(nullptr)));
}

void TForm1::FormResize(QObject*) {
    Panel1->move(centredOver(Panel2->geometry(), Panel1->size()));
}

void TForm1::ShowVersionInCaption() {
    const auto block = version_info::readElfSection(std::filesystem::path(ExecutableFile.toStdU16String()),
                                                    version_info::SectionName);
    if (!block || block->empty())
        return;
    setWindowTitle(windowTitle() + QLatin1Char(' ') +
                   QString::fromStdU16String(version_info::fileVersion(*block)));
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayOutAnchoredControls();
    FormResize(this);
}

void TForm1::LayOutAnchoredControls() {
    const int width = this->width();
    const int height = this->height();
    Splitter1->setGeometry(0, 0, width, 23);
    SpeedButton1->move(width - (DesignWidth - 760), 1);
    Panel2->resize(width - 107 - (DesignWidth - 107 - 677), height - 23 - (DesignHeight - 23 - 538));
    CppWebBrowser1->setGeometry(Panel2->rect());
    ListBox1->resize(106, height - 23 - (DesignHeight - 23 - 538));
}
