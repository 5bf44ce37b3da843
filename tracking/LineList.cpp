#include "LineList.h"

#include <stdexcept>

void LineList::setText(std::u16string_view text) {
    items_.clear();
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char16_t c = text[i];
        if (c == u'\r' || c == u'\n') {
            items_.emplace_back(text.substr(start, i - start));
            i += (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    // A text that ends with a line break has no empty item after it.
    if (start < text.size()) {
        items_.emplace_back(text.substr(start));
    }
}

std::u16string LineList::text() const {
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
