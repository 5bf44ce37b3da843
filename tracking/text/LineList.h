#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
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
// The items lie one after another in one buffer, with the end of each: an answer of a million empty
// lines costs four bytes a line, not a string object each. Items are handed out as views, valid until
// the list next changes.
class LineList {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::u16string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::u16string_view;

        const_iterator() = default;
        std::u16string_view operator*() const { return (*list_)[index_]; }
        const_iterator& operator++() {
            ++index_;
            return *this;
        }
        const_iterator operator++(int) {
            auto before = *this;
            ++index_;
            return before;
        }
        friend bool operator==(const const_iterator&, const const_iterator&) = default;

    private:
        friend class LineList;
        const_iterator(const LineList* list, std::size_t index) : list_(list), index_(index) {}
        const LineList* list_ = nullptr;
        std::size_t index_ = 0;
    };

    LineList() = default;
    explicit LineList(std::u16string_view text) { setText(text); }

    void setText(std::u16string_view text);
    std::u16string text() const;
    // The length of text(), without making it.
    std::size_t textSize() const { return units_.size() + 2 * ends_.size(); }

    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    // Throws std::out_of_range past the end.
    std::u16string_view operator[](std::size_t index) const;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    // A copy of the items, one string each: for small lists.
    std::vector<std::u16string> items() const { return {begin(), end()}; }

    void append(std::u16string_view item);
    // Inserts before the 0-based index; inserting at size() appends.
    void insert(std::size_t index, std::u16string_view item);
    // Inserts every item of other before the 0-based index.
    void insert(std::size_t index, const LineList& other);
    void replace(std::size_t index, std::u16string_view item);
    void remove(std::size_t index);
    void clear();

    friend bool operator==(const LineList&, const LineList&) = default;

private:
    std::size_t startOf(std::size_t index) const { return index == 0 ? 0 : ends_[index - 1]; }
    // Moves the ends of the items from index on by delta units.
    void shiftEnds(std::size_t index, std::ptrdiff_t delta);

    std::u16string units_;
    // ends_[i] is one past item i's last unit in units_; 32 bits hold any page this program makes.
    std::vector<std::uint32_t> ends_;
};
