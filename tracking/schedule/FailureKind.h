#pragma once

#include <string_view>

namespace schedule {

// Whether a failed search's reason (as the list shows it) says the site or the network failed it: the
// connection refused, reset or cut, a time limit, a 5xx answer, a TLS failure. Those are worth trying
// again soon; a refused login or an unknown identifier is not.
bool isOutage(std::u16string_view reason);

} // namespace schedule
