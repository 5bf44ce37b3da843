/*
 * Splits a text into items through forEachLine, joins them again with CR LF, and edits them by
 * index, throwing std::out_of_range for a bad one.
 */
#include "LineList.h"

#include <stdexcept>

void LineList::setText(std::u16string_view text) {
    items_.clear();
    forEachLine(text, [this](std::u16string_view line) {
        items_.emplace_back(line);
        return true;
    });
}

std::u16string LineList::text() const {
    // Summing the lengths first lets the result be allocated once: items "a" and "b" need 3 + 3 =
    // 6 characters.
    std::size_t length = 0;
    for (const auto& item : items_) {
        length += item.size() + 2;
    }
    std::u16string out;
    out.reserve(length);
    for (const auto& item : items_) {
        out += item;
        out += u"\r\n";
    }
    return out;
}

void LineList::append(std::u16string item) {
    items_.push_back(std::move(item));
}

void LineList::insert(std::size_t index, std::u16string item) {
    // An index equal to the size is valid here, unlike in replace and remove.
    if (index > items_.size()) {
        throw std::out_of_range("LineList::insert: index past the end");
    }
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
}

void LineList::replace(std::size_t index, std::u16string item) {
    items_.at(index) = std::move(item);
}

void LineList::remove(std::size_t index) {
    if (index >= items_.size()) {
        throw std::out_of_range("LineList::remove: no such item");
    }
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
}
