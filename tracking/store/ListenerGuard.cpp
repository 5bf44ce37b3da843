/*
 * Turns whatever a piece of work throws into words for a failure listener, and swallows what that
 * listener throws in turn, so an exception from either stops here and the caller carries on.
 */
#include "store/ListenerGuard.h"

#include <exception>
#include <utility>

#include "text/TextRules.h"

namespace store {

void tellFailure(const FailureListener& failed, std::u16string words) noexcept {
    if (!failed) {
        return;
    }
    try {
        failed(std::move(words));
    } catch (...) {
        // Nobody is left to tell.
    }
}

void guarded(const std::function<void()>& work, const FailureListener& failed) noexcept {
    try {
        work();
    } catch (const std::exception& failure) {
        tellFailure(failed, text::fromUtf8(failure.what()));
    } catch (...) {
        tellFailure(failed, u"unknown failure");
    }
}

} // namespace store
