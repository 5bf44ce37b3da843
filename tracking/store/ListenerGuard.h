#pragma once

#include <functional>
#include <string>

// What a worker thread does with its listeners' and its work's exceptions: they are told as failures, in
// words, and never end the thread.
namespace store {

using FailureListener = std::function<void(std::u16string)>;

// Tells failed the words, when anyone listens; what the listener throws goes nowhere: nobody is left to
// tell.
void tellFailure(const FailureListener& failed, std::u16string words) noexcept;

// Runs work, and tells failed what it throws (an exception's what(), or "unknown failure").
void guarded(const std::function<void()>& work, const FailureListener& failed) noexcept;

} // namespace store
