#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "../support/TempFolder.h"
#include "job/thloadrpo.h"

// windows-1251 bytes of a text of ASCII and Russian letters; any other character becomes "?". Kept
// apart from the program's encoder so the expectations do not come from the code under test.
std::string russianBytes(std::u16string_view text);

// Polls condition until it holds or the deadline passes; returns whether it held.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds deadline = std::chrono::milliseconds(30'000));

std::optional<std::string> readFile(const std::filesystem::path& path);

std::u16string pathText(const std::filesystem::path& path);

bool isFinal(std::int32_t status);

std::shared_ptr<TBarcods> makeItem(std::u16string barcode, const std::filesystem::path& file);

// What the window does for a submission: bsQueued, a new end record, then the job. Returns the job's end
// record. caFile: authorities trusted for an https host beside the system's.
std::shared_ptr<const TJobEnd> submit(const std::shared_ptr<TBarcods>& item, const std::u16string& host,
                                      SiteClientLimits limits = {}, std::u16string caFile = {});

// The job of this end record has ended, and so has the item's latest job.
bool ended(const TBarcods& item, const TJobEnd& job);
