#pragma once

#include <memory>
#include <optional>

#include <QDateTime>
#include <QListWidget>

#include "job/Barcods.h"
#include "store/ItemRecord.h"

// Where an entry's latest job stands, as the entry shows it.
// Ticket: waiting for the answer to a ticket of the tracking service's batch access.
enum class TEntryState { Waiting, Running, Done, Failed, Ticket };

// A list entry: the identifier as first typed and the entry's hold on its tracking item, with what the
// entry shows of its latest job.
class TListEntry : public QListWidgetItem {
public:
    TListEntry(const QString& text, std::shared_ptr<TBarcods> item);

    const std::shared_ptr<TBarcods>& Item() const { return Barcods; }

    // The state shown; none before the entry was first shown.
    std::optional<TEntryState> State;
    // When the latest ended job ended (as the window saw it), and why it failed; read for that job,
    // whose end record this is, and read again for the next one, whatever the state shown meanwhile.
    QDateTime CheckedAt;
    QString Reason;
    std::shared_ptr<const TJobEnd> EndShown;
    // The identifier's check digit does not agree with its number.
    bool CheckMismatch = false;
    // What the store knows of the item: its status, latest operation, cash on delivery, whether it is
    // new. None until the store has answered.
    std::optional<store::ItemRecord> Record;

private:
    std::shared_ptr<TBarcods> Barcods;
};

// The tracking list. The user's selection with the mouse or the keyboard raises userSelected; a
// selection made from code raises nothing. A press on an entry raises it when the button is released,
// wherever that is: the entry that ends up selected is shown, also after a slip to another entry. A
// right-button press on another entry selects it and raises it at once, before the context menu opens.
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
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool PressedOnEntry = false;
};
