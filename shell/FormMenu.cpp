#include "FormMenu.h"

#include <QAction>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QStyle>
#include <QWidget>

#include "Unit1.h"

namespace {

QIcon themeIcon(const QWidget* widget, const char* name, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(QLatin1String(name), widget->style()->standardIcon(fallback));
}

} // namespace

void buildFormMenu(TForm1& form) {
    form.N1->setText(QStringLiteral("Обновить"));
    form.N1->setIcon(themeIcon(&form, "view-refresh", QStyle::SP_BrowserReload));
    form.N2->setText(QStringLiteral("Удалить"));
    form.N2->setIcon(themeIcon(&form, "edit-delete", QStyle::SP_TrashIcon));
    form.N3->setText(QStringLiteral("Очистить"));
    form.N3->setIcon(themeIcon(&form, "edit-clear", QStyle::SP_DialogResetButton));
    form.PopupMenu1->addAction(form.N1);
    form.PopupMenu1->addAction(form.N2);
    form.PopupMenu1->addAction(form.N3);
    form.PopupMenu1->addSeparator();
    form.NSummary->setText(QStringLiteral("Сводка"));
    form.NSummary->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    form.NSummary->setShortcutContext(Qt::WindowShortcut);
    form.PopupMenu1->addAction(form.NSummary);
    form.addAction(form.NSummary); // the shortcut works without the menu
    form.N4->setText(QStringLiteral("Обновить все"));
    form.N5->setText(QStringLiteral("Обновить с ошибками"));
    form.NNote->setText(QStringLiteral("Заметка…"));
    form.NNote->setShortcut(QKeySequence(Qt::Key_F2));
    form.NNote->setShortcutContext(Qt::WindowShortcut);
    form.addAction(form.NNote); // the key works without the menu
    form.NRemoveDelivered->setText(QStringLiteral("Убрать вручённые"));
    form.N6->setText(QStringLiteral("Сохранить список…"));
    form.N7->setText(QStringLiteral("Копировать все"));
    form.N8->setText(QStringLiteral("Добавить из файла…"));
    for (QAction* action : {form.N4, form.N5, form.NNote, form.NRemoveDelivered, form.N6, form.N7, form.N8})
        form.PopupMenu1->addAction(action);
    form.PopupMenu1->addSeparator();
    form.NFind->setText(QStringLiteral("Найти в списке…"));
    form.NFind->setShortcut(QKeySequence::Find);
    form.NFind->setShortcutContext(Qt::WindowShortcut);
    form.addAction(form.NFind); // the key works without the menu
    form.PopupMenu1->addAction(form.NFind);
    form.PopupMenu1->addMenu(form.ShowMenu);
    form.NSettings->setText(QStringLiteral("Настройки…"));
    form.NSettings->setIcon(themeIcon(&form, "preferences-system", QStyle::SP_FileDialogDetailedView));
    form.NSettings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    form.NSettings->setShortcutContext(Qt::WindowShortcut);
    form.PopupMenu1->addSeparator();
    form.PopupMenu1->addAction(form.NSettings);
    form.addAction(form.NSettings); // the shortcut works without the menu
}
