// The store's contract, for the SQLite file and for the memory a run falls back to.

#include "ItemStoreContract.h"

#include "store/SqliteStore.h"

namespace {

INSTANTIATE_TEST_SUITE_P(
    Sqlite, ItemStoreContract,
    testing::Values(StoreUnderTest{"File",
                                   [](const std::filesystem::path& folder) {
                                       return store::SqliteStore::Open(folder / "rpo-tracker.db", 0).store;
                                   }},
                    StoreUnderTest{"Memory",
                                   [](const std::filesystem::path&) -> std::unique_ptr<store::ItemStore> {
                                       return store::SqliteStore::OpenInMemory();
                                   }}),
    storeName);

} // namespace
