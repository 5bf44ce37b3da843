/*
 * Turns an entry's state into an icon, a tooltip and a mark, and draws the row so that its whole
 * text fits the visible width. The mismatch flag travels from the entry through showEntryState
 * into the item's data, and paint reads it there to draw a wave under the text. A change to the
 * state, reason, check time or flag therefore shows up only after showEntryState is called again.
 */
#include "EntryMarks.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>

namespace {

QIcon stateIcon(TEntryState state) {
    switch (state) {
    case TEntryState::Waiting:
        return QIcon(QStringLiteral(":/icons/state-waiting.png"));
    case TEntryState::Running:
        return QIcon(QStringLiteral(":/icons/state-running.png"));
    case TEntryState::Done:
        return QIcon(QStringLiteral(":/icons/state-done.png"));
    case TEntryState::Failed:
        // Leaves the switch for the return below, which also serves a value outside the
        // enumeration.
        break;
    }
    return QIcon(QStringLiteral(":/icons/state-failed.png"));
}

// The font, made narrower and then smaller as needed, in which text fits width.
QFont fittingFont(QFont font, const QString& text, int width) {
    if (QFontMetrics(font).horizontalAdvance(text) <= width)
        return font;
    font.setStretch(QFont::Condensed);
    // A font set in points reports a pixel size of -1, so the real size is looked up before the
    // loop counts down from it.
    if (font.pixelSize() <= 0)
        font.setPixelSize(QFontInfo(font).pixelSize());
    // Stops at 7 pixels even if the text is still too wide, so a zero or negative width also ends
    // the loop.
    while (QFontMetrics(font).horizontalAdvance(text) > width && font.pixelSize() > 7)
        font.setPixelSize(font.pixelSize() - 1);
    return font;
}

// Draws a zigzag between y and y - 2 in steps of 2 pixels: from 10 to 16 it passes through 12, 14
// and 16, up, down, up. Nothing is drawn when left is not below right.
void drawWave(QPainter& painter, int left, int right, int y) {
    QPainterPath wave;
    wave.moveTo(left, y);
    for (int x = left, step = 0; x < right; x += 2, ++step)
        wave.lineTo(x + 2, step % 2 == 0 ? y - 2 : y);
    // The view goes on using this painter for other rows, so the pen and hint are put back
    // afterwards.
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
    case TEntryState::Running:
        return QStringLiteral("выполняется");
    case TEntryState::Done:
        return QStringLiteral("готово");
    case TEntryState::Failed:
        break;
    }
    return QStringLiteral("ошибка");
}

void showEntryState(TListEntry& entry, TEntryState state) {
    entry.State = state;
    entry.setIcon(stateIcon(state));
    QString tip = entryStateWords(state);
    // Relies on entryStateWords never returning an empty string.
    tip[0] = tip[0].toUpper();
    if (state == TEntryState::Failed && !entry.Reason.isEmpty())
        tip += QStringLiteral(": ") + entry.Reason;
    // While an entry waits or runs, the time of an earlier check is left out.
    if ((state == TEntryState::Done || state == TEntryState::Failed) && entry.CheckedAt.isValid())
        tip +=
            QStringLiteral("\nПроверено ") + entry.CheckedAt.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    if (entry.CheckMismatch)
        tip += QStringLiteral("\nКонтрольная цифра не совпадает с номером");
    entry.setToolTip(tip);
    // Written when false too, so that an earlier mark disappears.
    entry.setData(TEntryMarks::CheckMismatchRole, entry.CheckMismatch);
}

// Only the width is capped; outside an item view the standard size stands.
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
    // Without this the style could cut the text with an ellipsis where even the smallest font is
    // too wide.
    item.textElideMode = Qt::ElideNone;
    // The style leaves a margin on either side of the text.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget);
    // What the list shows of the row, a vertical scroll bar taken off.
    int right = textRect.right();
    // QRect's right edge is inclusive, so a viewport 200 wide ends at 199.
    if (const auto* view = qobject_cast<const QAbstractItemView*>(widget))
        right = std::min(right, view->viewport()->width() - 1);
    // With right 199, left 20 and margin 3, the text gets 199 - 20 + 1 - 6 = 174 pixels.
    item.font = fittingFont(item.font, item.text, right - textRect.left() + 1 - 2 * margin);
    // The option holds its metrics apart from the font, and the wave's length and height are
    // computed from them below.
    item.fontMetrics = QFontMetrics(item.font);
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);

    if (index.data(CheckMismatchRole).toBool()) {
        const int left = textRect.left() + margin;
        const int end = std::min(right, left + item.fontMetrics.horizontalAdvance(item.text));
        // Centres the ascent in the row: top 0, height 20 and ascent 12 give baseline 16 and a
        // wave at 18, kept within the text's rectangle.
        const int baseline = textRect.top() + (textRect.height() + item.fontMetrics.ascent()) / 2;
        drawWave(*painter, left, end, std::min(baseline + 2, textRect.bottom()));
    }
}
