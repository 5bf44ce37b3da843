#include "search/PostBox.h"

#include <QMetaObject>

bool TPostBox::Post(std::function<void()> work) {
    // Held while posting: the target cannot go between the check and the post.
    const std::lock_guard lock(Mutex);
    if (!Target)
        return false;
    QMetaObject::invokeMethod(Target, std::move(work), Qt::QueuedConnection);
    return true;
}

void TPostBox::Close() {
    const std::lock_guard lock(Mutex);
    Target = nullptr;
}
