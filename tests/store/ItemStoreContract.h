#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "store/ItemStore.h"

// One implementation of the store under the contract every store owes the program
// (ItemStoreContract.cpp); each implementation instantiates the suite with its own.
struct StoreUnderTest {
    std::string name; // the tests' name suffix
    // A new, empty store. folder: the test's own, for a store that keeps files.
    std::function<std::unique_ptr<store::ItemStore>(const std::filesystem::path& folder)> make;
    // Why no such store can be had in this run, for a skip (no database server for a test run by hand);
    // empty, or none, when it can.
    std::function<std::string()> unavailable = nullptr;
};

inline void PrintTo(const StoreUnderTest& store, std::ostream* os) {
    *os << store.name;
}

class ItemStoreContract : public testing::TestWithParam<StoreUnderTest> {
protected:
    void SetUp() override {
        if (const auto& unavailable = GetParam().unavailable) {
            if (const std::string why = unavailable(); !why.empty()) {
                GTEST_SKIP() << why;
            }
        }
        store_ = GetParam().make(folder_.path());
    }

    TempFolder folder_;
    std::unique_ptr<store::ItemStore> store_;
};

inline std::string storeName(const testing::TestParamInfo<StoreUnderTest>& info) {
    return info.param.name;
}
