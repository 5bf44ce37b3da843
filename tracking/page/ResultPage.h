#pragma once

#include "page/CodDetailsSource.h"
#include "text/LineList.h"

#include <string>
#include <string_view>

struct PageResult {
    bool ok = false;
    LineList page;            // the finished page when ok
    std::u16string errorText; // the details request's error text otherwise
};

// Turns the site's search answer into the local result page. Asks client for the cash-on-delivery
// details at most once, and only when the answer mentions cash on delivery.
PageResult BuildResultPage(const LineList& answer, const std::u16string& host, CodDetailsSource& client);
// The same for the answer as one text, walked line by line without holding its lines.
PageResult BuildResultPage(std::u16string_view answer, const std::u16string& host, CodDetailsSource& client);

// The answer's result block, the lines the builder collects, as one piece of the answer: from the first
// line that holds a start marker to the first later line with the stop marker, or to the answer's end.
// Empty when no line holds a start marker.
std::u16string_view ResultBlockOf(std::u16string_view answer);
