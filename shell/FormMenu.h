#pragma once

class TForm1;

// The list's context menu: its commands' words, icons and keys, in the menu's order ("Обновить",
// "Удалить" and "Очистить" first, "Настройки…" last). The keys of "Сводка", "Заметка…" and "Настройки…"
// work on the whole form, without the menu.
void buildFormMenu(TForm1& form);
