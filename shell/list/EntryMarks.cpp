#include "list/EntryMarks.h"

#include <algorithm>
#include <map>

#include <QAbstractItemView>
#include <QApplication>
#include <QDateTime>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolTip>

#include "list/IdentifierForm.h"
#include "text/TextRules.h"

namespace {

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
    static const QIcon icon = withTicket(QIcon(QStringLiteral(":/icons/state-waiting.png")));
    return icon;
}

QIcon stateIcon(TEntryState state) {
    switch (state) {
    case TEntryState::Waiting:
        return QIcon(QStringLiteral(":/icons/state-waiting.png"));
    case TEntryState::Ticket:
        return ticketIcon();
    case TEntryState::Running:
        return QIcon(QStringLiteral(":/icons/state-running.png"));
    case TEntryState::Done:
        return QIcon(QStringLiteral(":/icons/state-done.png"));
    case TEntryState::Failed:
        break;
    }
    return QIcon(QStringLiteral(":/icons/state-failed.png"));
}

QIcon statusIcon(history::ItemStatus status) {
    using history::ItemStatus;
    switch (status) {
    case ItemStatus::noData:
        break;
    case ItemStatus::inTransit:
        return QIcon(QStringLiteral(":/icons/status-in-transit.png"));
    case ItemStatus::awaitingRecipient:
        return QIcon(QStringLiteral(":/icons/status-awaiting.png"));
    case ItemStatus::returning:
        return QIcon(QStringLiteral(":/icons/status-returning.png"));
    case ItemStatus::notDelivered:
        return QIcon(QStringLiteral(":/icons/status-not-delivered.png"));
    case ItemStatus::delivered:
        return QIcon(QStringLiteral(":/icons/status-delivered.png"));
    case ItemStatus::returnedToSender:
        return QIcon(QStringLiteral(":/icons/status-returned.png"));
    case ItemStatus::lost:
        return QIcon(QStringLiteral(":/icons/status-lost.png"));
    }
    return QIcon(QStringLiteral(":/icons/status-no-data.png"));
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

QString qText(std::u16string_view text) {
    return QString::fromStdU16String(std::u16string(text));
}

// The parts that are there, joined.
QString joined(std::initializer_list<QString> parts, const QString& separator) {
    QStringList present;
    for (const QString& part : parts)
        if (!part.isEmpty())
            present << part;
    return present.join(separator);
}

QString siteTime(const history::DateTime& when) {
    return QStringLiteral("%1.%2.%3 %4:%5")
        .arg(when.day, 2, 10, QLatin1Char('0'))
        .arg(when.month, 2, 10, QLatin1Char('0'))
        .arg(when.year, 4, 10, QLatin1Char('0'))
        .arg(when.hour, 2, 10, QLatin1Char('0'))
        .arg(when.minute, 2, 10, QLatin1Char('0'));
}

// The tooltip's lines on where the item stands: the status, the latest operation, its date and place,
// the cash on delivery.
QStringList statusLines(const store::ItemRecord& record, int stuckDays) {
    QStringList lines;
    lines << qText(entryStatusReading(record, stuckDays).words()) +
                 (record.isNew ? QStringLiteral(" (новое)") : QString());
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
    const bool statusKnown = entry.Record && entry.Record->lastSuccessAt;
    // A known status shows from the start, while the item is searched again too; a failed search puts a
    // small failure mark on it.
    if (!statusKnown)
        entry.setIcon(stateIcon(state));
    else if (state == TEntryState::Failed)
        entry.setIcon(failedOver(entry.Record->status));
    else if (state == TEntryState::Ticket)
        entry.setIcon(ticketOver(entry.Record->status));
    else
        entry.setIcon(statusIcon(entry.Record->status));
    QStringList tip;
    if (state != TEntryState::Done || !statusKnown) {
        QString words = entryStateWords(state);
        words[0] = words[0].toUpper();
        if (state == TEntryState::Failed && !entry.Reason.isEmpty())
            words += QStringLiteral(": ") + entry.Reason;
        tip << words;
    }
    if (statusKnown)
        tip << statusLines(*entry.Record, stuckDays);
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
    entry.setToolTip(tip.join(QLatin1Char('\n')));
    entry.setData(TEntryMarks::CheckMismatchRole, entry.CheckMismatch);
    QFont font = entry.font();
    const bool isNew = entry.Record && entry.Record->isNew;
    if (font.bold() != isNew) {
        font.setBold(isNew);
        entry.setFont(font);
    }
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
        right = std::min(right, view->viewport()->width() - 1);
    item.font = fittingFont(item.font, item.text, right - textRect.left() + 1 - 2 * margin);
    item.fontMetrics = QFontMetrics(item.font);
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);

    if (index.data(CheckMismatchRole).toBool()) {
        const int left = textRect.left() + margin;
        const int end = std::min(right, left + item.fontMetrics.horizontalAdvance(item.text));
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
