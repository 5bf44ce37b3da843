#pragma once

namespace history {

// Where an item's history was read: the business site's page or the operator's tracking service. The
// values are kept in files: never renumber them, only add.
enum class ItemSource : int {
    site = 0,
    api = 1,
};

} // namespace history
