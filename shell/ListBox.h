#pragma once

#include <memory>

#include <QListWidget>

#include "thloadrpo.h"

// A list entry: the identifier as first typed and the entry's hold on its tracking item.
class TListEntry : public QListWidgetItem {
public:
    TListEntry(const QString& text, std::shared_ptr<TBarcods> item);

    const std::shared_ptr<TBarcods>& Item() const { return Barcods; }

private:
    std::shared_ptr<TBarcods> Barcods;
};

// The tracking list. The user's selection with the mouse or the keyboard raises userSelected; a
// selection made from code raises nothing.
class TListBox : public QListWidget {
    Q_OBJECT

public:
    explicit TListBox(QWidget* parent = nullptr);

    // The selected entry's index, -1 when none is selected.
    int ItemIndex() const;
    void SetItemIndex(int index);
    TListEntry* Entry(int index) const;

signals:
    void userSelected();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};
