#include "list/EntryMarks.h"

#include <algorithm>
#include <map>

#include <QAbstractItemView>
#include <QApplication>
#include <QDateTime>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHash>
#include <QHelpEvent>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScrollBar>
#include <QToolTip>

#include "list/EntryColumns.h"
#include "list/IdentifierForm.h"
#include "list/ListModel.h"
#include "text/TextRules.h"

namespace {

// One icon per picture, so that an entry whose mark did not change shows the same icon (its cache key).
// The marks are made on the window's thread only.
QIcon iconAt(const QString& picture) {
    static QHash<QString, QIcon> made;
    auto found = made.find(picture);
    if (found == made.end())
        found = made.insert(picture, QIcon(picture));
    return found.value();
}

// A small yellow ticket in the lower right corner of a 16-pixel mark: its search waits for the answer to
// a ticket of batch access.
QIcon withTicket(const QIcon& under) {
    QPixmap picture = under.pixmap(16, 16);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x1f, 0x4e, 0x9a), 1));
    painter.setBrush(QColor(0xf4, 0xc4, 0x30));
    painter.drawRoundedRect(QRectF(6.5, 8.5, 9, 6), 1, 1);
    painter.drawLine(QPointF(9.5, 9), QPointF(9.5, 14));
    return QIcon(picture);
}

// The waiting clock with the ticket. Made once; the marks are drawn on the window's thread only.
QIcon ticketIcon() {
    static const QIcon icon = withTicket(iconAt(QStringLiteral(":/icons/state-waiting.png")));
    return icon;
}

QIcon stateIcon(TEntryState state) {
    switch (state) {
    case TEntryState::Waiting:
        return iconAt(QStringLiteral(":/icons/state-waiting.png"));
    case TEntryState::Ticket:
        return ticketIcon();
    case TEntryState::Running:
        return iconAt(QStringLiteral(":/icons/state-running.png"));
    case TEntryState::Done:
        return iconAt(QStringLiteral(":/icons/state-done.png"));
    case TEntryState::Failed:
        break;
    }
    return iconAt(QStringLiteral(":/icons/state-failed.png"));
}

QIcon statusIcon(history::ItemStatus status) {
    using history::ItemStatus;
    switch (status) {
    case ItemStatus::noData:
        break;
    case ItemStatus::inTransit:
        return iconAt(QStringLiteral(":/icons/status-in-transit.png"));
    case ItemStatus::awaitingRecipient:
        return iconAt(QStringLiteral(":/icons/status-awaiting.png"));
    case ItemStatus::returning:
        return iconAt(QStringLiteral(":/icons/status-returning.png"));
    case ItemStatus::notDelivered:
        return iconAt(QStringLiteral(":/icons/status-not-delivered.png"));
    case ItemStatus::delivered:
        return iconAt(QStringLiteral(":/icons/status-delivered.png"));
    case ItemStatus::returnedToSender:
        return iconAt(QStringLiteral(":/icons/status-returned.png"));
    case ItemStatus::lost:
        return iconAt(QStringLiteral(":/icons/status-lost.png"));
    }
    return iconAt(QStringLiteral(":/icons/status-no-data.png"));
}

// The known status with a small failure mark in its corner: the last search failed, what was known of
// the item stands. Made once per status; the marks are drawn on the window's thread only.
QIcon failedOver(history::ItemStatus status) {
    static std::map<history::ItemStatus, QIcon> made;
    QIcon& icon = made[status];
    if (icon.isNull()) {
        QPixmap picture = statusIcon(status).pixmap(16, 16);
        QPainter painter(&picture);
        painter.drawPixmap(QRect(7, 7, 9, 9), stateIcon(TEntryState::Failed).pixmap(16, 16));
        icon = QIcon(picture);
    }
    return icon;
}

// The known status with the ticket: a search of the item waits for batch access's answer. Made once per
// status.
QIcon ticketOver(history::ItemStatus status) {
    static std::map<history::ItemStatus, QIcon> made;
    QIcon& icon = made[status];
    if (icon.isNull())
        icon = withTicket(statusIcon(status));
    return icon;
}

// The tooltip's lines on where the item stands: the status, the latest operation, its date and place,
// the cash on delivery.
QStringList statusLines(const store::ItemRecord& record, const history::StatusReading& reading) {
    QStringList lines;
    lines << qText(reading.words()) + (record.isNew ? QStringLiteral(" (новое)") : QString());
    if (record.latest) {
        const history::Operation& latest = *record.latest;
        lines << joined({qText(latest.operation), qText(latest.attribute)}, QStringLiteral(", "));
        lines << joined({latest.when ? siteTime(*latest.when) : QString(),
                         joined({qText(latest.index), qText(latest.place)}, QStringLiteral(" "))},
                        QStringLiteral(", "));
    }
    if (record.cod.known())
        lines << QStringLiteral("Наложенный платёж: ") +
                     joined({qText(record.cod.amount), qText(record.cod.state)}, QStringLiteral(", "));
    lines.removeAll(QString());
    return lines;
}

// The font, made narrower and then smaller as needed, in which text fits width.
QFont fittingFont(QFont font, const QString& text, int width) {
    if (QFontMetrics(font).horizontalAdvance(text) <= width)
        return font;
    font.setStretch(QFont::Condensed);
    if (font.pixelSize() <= 0)
        font.setPixelSize(QFontInfo(font).pixelSize());
    while (QFontMetrics(font).horizontalAdvance(text) > width && font.pixelSize() > 7)
        font.setPixelSize(font.pixelSize() - 1);
    return font;
}

void drawWave(QPainter& painter, int left, int right, int y) {
    QPainterPath wave;
    wave.moveTo(left, y);
    for (int x = left, step = 0; x < right; x += 2, ++step)
        wave.lineTo(x + 2, step % 2 == 0 ? y - 2 : y);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0xd2, 0x7a, 0x00), 1));
    painter.drawPath(wave);
    painter.restore();
}

} // namespace

QString entryStateWords(TEntryState state) {
    switch (state) {
    case TEntryState::Waiting:
        return QStringLiteral("ожидает очереди");
    case TEntryState::Ticket:
        return QStringLiteral("ждёт ответа по билету пакетного запроса к API");
    case TEntryState::Running:
        return QStringLiteral("выполняется");
    case TEntryState::Done:
        return QStringLiteral("готово");
    case TEntryState::Failed:
        break;
    }
    return QStringLiteral("ошибка");
}

history::DateTime wallTimeOf(const QDateTime& at) {
    const QDateTime local = at.toLocalTime();
    return {local.date().year(), local.date().month(),  local.date().day(),
            local.time().hour(), local.time().minute(), local.time().second()};
}

history::DateTime wallClockNow() {
    return wallTimeOf(QDateTime::currentDateTime());
}

history::StatusReading entryStatusReading(const store::ItemRecord& record, int stuckDays) {
    return history::readStatusOfLatest(record.latest ? &*record.latest : nullptr, wallClockNow(), stuckDays);
}

void showEntryState(TListEntry& entry, TEntryState state, int stuckDays) {
    entry.State = state;
    TEntryShown shown;
    const bool statusKnown = entry.Record && entry.Record->lastSuccessAt;
    // A known status shows from the start, while the item is searched again too; a failed search puts a
    // small failure mark on it.
    if (!statusKnown)
        shown.Icon = stateIcon(state);
    else if (state == TEntryState::Failed)
        shown.Icon = failedOver(entry.Record->status);
    else if (state == TEntryState::Ticket)
        shown.Icon = ticketOver(entry.Record->status);
    else
        shown.Icon = statusIcon(entry.Record->status);
    shown.IconKey = shown.Icon.cacheKey();
    const history::DateTime now = wallClockNow();
    std::optional<history::StatusReading> reading;
    if (statusKnown)
        reading = history::readStatusOfLatest(entry.Record->latest ? &*entry.Record->latest : nullptr, now,
                                              stuckDays);
    const summary::Attention attention = attentionOf(entry, state, now, stuckDays);

    QStringList tip;
    if (state != TEntryState::Done || !statusKnown) {
        QString words = entryStateWords(state);
        words[0] = words[0].toUpper();
        if (state == TEntryState::Failed && !entry.Reason.isEmpty())
            words += QStringLiteral(": ") + entry.Reason;
        tip << words;
    }
    if (statusKnown)
        tip << statusLines(*entry.Record, *reading);
    if (attention != summary::Attention::none)
        tip << QStringLiteral("Требует внимания: ") + qText(summary::attentionWords(attention));
    if (entry.Record && !entry.Record->note.empty())
        tip << QStringLiteral("Заметка: ") + QString::fromStdU16String(entry.Record->note);
    // The last search's time: this run's, else the store's from an earlier run.
    QDateTime checkedAt = entry.CheckedAt;
    if (!checkedAt.isValid() && entry.Record && entry.Record->lastSearchAt)
        checkedAt = QDateTime::fromSecsSinceEpoch(*entry.Record->lastSearchAt);
    if (checkedAt.isValid())
        tip << QStringLiteral("Проверено ") + checkedAt.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    if (const std::u16string typed = text::trim(entry.text().toStdU16String()), latin = latinSpelling(typed);
        latin != typed)
        tip << QStringLiteral("Кириллические буквы номера искались как латинские: ") +
                   QString::fromStdU16String(latin);
    if (entry.CheckMismatch)
        tip << QStringLiteral("Контрольная цифра не совпадает с номером");
    shown.ToolTip = tip.join(QLatin1Char('\n'));
    shown.CheckMismatch = entry.CheckMismatch;
    shown.IsNew = entry.Record && entry.Record->isNew;
    fillColumns(shown, entry, state, reading, checkedAt);
    shown.Kinds = kindsOf(entry, state, reading, attention);
    entry.Show(std::move(shown));
}

QSize TEntryMarks::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // The identifier is fitted to the list's width rather than scrolled.
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
        size.setWidth(std::min(size.width(), view->viewport()->width()));
    return size;
}

void TEntryMarks::paint(QPainter* painter, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const {
    if (index.column() != ColumnIdentifier) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem item(option);
    initStyleOption(&item, index);
    const QWidget* widget = item.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    item.textElideMode = Qt::ElideNone;
    // The style leaves a margin on either side of the text.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget);
    // What the list shows of the row, a vertical scroll bar taken off.
    int right = textRect.right();
    if (const auto* view = qobject_cast<const QAbstractItemView*>(widget))
        right = std::min(right, view->viewport()->width() - 1 + view->horizontalScrollBar()->value());
    // A new entry is drawn twice, a pixel apart: bold, in the width of the regular face, which is fitted
    // to the list's width as any entry's.
    const bool isNew = index.data(TListModel::NewRole).toBool();
    item.font.setBold(false);
    item.font = fittingFont(item.font, item.text, right - textRect.left() + 1 - 2 * margin - (isNew ? 1 : 0));
    item.fontMetrics = QFontMetrics(item.font);
    const QString text = item.text;
    item.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
    painter->save();
    painter->setFont(item.font);
    const bool selected = item.state & QStyle::State_Selected;
    const QPalette::ColorGroup group =
        item.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    painter->setPen(item.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    const QRect textArea = textRect.adjusted(margin, 0, -margin, 0);
    painter->drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    if (isNew)
        painter->drawText(textArea.translated(1, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          text);
    painter->restore();

    if (index.data(CheckMismatchRole).toBool()) {
        const int left = textRect.left() + margin;
        const int end = std::min(right, left + item.fontMetrics.horizontalAdvance(text));
        const int baseline = textRect.top() + (textRect.height() + item.fontMetrics.ascent()) / 2;
        drawWave(*painter, left, end, std::min(baseline + 2, textRect.bottom()));
    }
}

bool TEntryMarks::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                            const QModelIndex& index) {
    const QString tip = index.data(Qt::ToolTipRole).toString();
    if (event->type() != QEvent::ToolTip || tip.isEmpty())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    // Escaped, as rich text that keeps the lines: never taken for markup, whatever it holds.
    QToolTip::showText(event->globalPos(),
                       QStringLiteral("<p style='white-space:pre'>") + tip.toHtmlEscaped() +
                           QStringLiteral("</p>"),
                       view, view->visualRect(index));
    return true;
}
