#include "text/LineList.h"

#include <limits>
#include <stdexcept>

namespace {

std::uint32_t checkedEnd(std::size_t end) {
    if (end > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("LineList: text too long");
    }
    return static_cast<std::uint32_t>(end);
}

} // namespace

void LineList::setText(std::u16string_view text) {
    clear();
    forEachLine(text, [this](std::u16string_view line) {
        append(line);
        return true;
    });
}

std::u16string LineList::text() const {
    std::u16string out;
    out.reserve(textSize());
    for (const auto item : *this) {
        out += item;
        out += u"\r\n";
    }
    return out;
}

std::u16string_view LineList::operator[](std::size_t index) const {
    if (index >= ends_.size()) {
        throw std::out_of_range("LineList: no such item");
    }
    const std::size_t start = startOf(index);
    return std::u16string_view(units_).substr(start, ends_[index] - start);
}

void LineList::append(std::u16string_view item) {
    const std::uint32_t end = checkedEnd(units_.size() + item.size());
    ends_.push_back(end);
    units_.append(item);
}

void LineList::insert(std::size_t index, std::u16string_view item) {
    if (index > ends_.size()) {
        throw std::out_of_range("LineList::insert: index past the end");
    }
    const std::size_t start = startOf(index);
    checkedEnd(units_.size() + item.size());
    ends_.insert(ends_.begin() + static_cast<std::ptrdiff_t>(index), static_cast<std::uint32_t>(start));
    units_.insert(start, item);
    shiftEnds(index, static_cast<std::ptrdiff_t>(item.size()));
}

void LineList::insert(std::size_t index, const LineList& other) {
    if (&other == this) {
        const LineList copy(other);
        insert(index, copy);
        return;
    }
    if (index > ends_.size()) {
        throw std::out_of_range("LineList::insert: index past the end");
    }
    const std::size_t start = startOf(index);
    const std::size_t added = other.units_.size();
    checkedEnd(units_.size() + added);
    ends_.insert(ends_.begin() + static_cast<std::ptrdiff_t>(index), other.ends_.begin(), other.ends_.end());
    units_.insert(start, other.units_);
    // The inserted ends count from the insertion point, the ones behind them move by the inserted text.
    for (std::size_t i = index; i < index + other.ends_.size(); ++i) {
        ends_[i] += static_cast<std::uint32_t>(start);
    }
    shiftEnds(index + other.ends_.size(), static_cast<std::ptrdiff_t>(added));
}

void LineList::replace(std::size_t index, std::u16string_view item) {
    if (index >= ends_.size()) {
        throw std::out_of_range("LineList::replace: no such item");
    }
    const std::size_t start = startOf(index);
    const std::size_t length = ends_[index] - start;
    checkedEnd(units_.size() - length + item.size());
    units_.replace(start, length, item);
    shiftEnds(index, static_cast<std::ptrdiff_t>(item.size()) - static_cast<std::ptrdiff_t>(length));
}

void LineList::remove(std::size_t index) {
    if (index >= ends_.size()) {
        throw std::out_of_range("LineList::remove: no such item");
    }
    const std::size_t start = startOf(index);
    const std::size_t length = ends_[index] - start;
    units_.erase(start, length);
    ends_.erase(ends_.begin() + static_cast<std::ptrdiff_t>(index));
    shiftEnds(index, -static_cast<std::ptrdiff_t>(length));
}

void LineList::clear() {
    units_.clear();
    ends_.clear();
}

void LineList::shiftEnds(std::size_t index, std::ptrdiff_t delta) {
    for (std::size_t i = index; i < ends_.size(); ++i) {
        ends_[i] = static_cast<std::uint32_t>(static_cast<std::ptrdiff_t>(ends_[i]) + delta);
    }
}
