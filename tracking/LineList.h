#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Calls onLine with every line of text, split as LineList::setText splits it, until onLine returns
// false. Walks a text without holding its lines.
template <class OnLine> void forEachLine(std::u16string_view text, OnLine onLine) {
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char16_t c = text[i];
        if (c == u'\r' || c == u'\n') {
            if (!onLine(text.substr(start, i - start))) {
                return;
            }
            i += (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    // A text that ends with a line break has no empty line after it.
    if (start < text.size()) {
        onLine(text.substr(start));
    }
}

// An ordered list of text items: answers, pages and notes are held in it.
// Set from a text it splits at CR LF, lone CR and lone LF; read back, every item is followed by CR LF
// (the last one too) and LF characters inside an item are written as they stand.
class LineList {
public:
    LineList() = default;
    explicit LineList(std::u16string_view text) { setText(text); }
    explicit LineList(std::vector<std::u16string> items) : items_(std::move(items)) {}

    void setText(std::u16string_view text);
    std::u16string text() const;

    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const std::u16string& operator[](std::size_t index) const { return items_.at(index); }
    const std::vector<std::u16string>& items() const { return items_; }

    void append(std::u16string item);
    // Inserts before the 0-based index; inserting at size() appends.
    void insert(std::size_t index, std::u16string item);
    void replace(std::size_t index, std::u16string item);
    void remove(std::size_t index);
    void clear() { items_.clear(); }

    friend bool operator==(const LineList&, const LineList&) = default;

private:
    std::vector<std::u16string> items_;
};
