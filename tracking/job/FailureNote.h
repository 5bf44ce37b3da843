#pragma once

#include "text/LineList.h"

#include <string_view>

// The short notes a failed job writes in place of the result page, split into lines at every line
// break, those inside the error text too.

// When the login request failed.
LineList LoginNote(std::u16string_view errorText);

// When the search request or the cash-on-delivery details request failed, or the job failed otherwise.
LineList SearchNote(std::u16string_view errorText);
