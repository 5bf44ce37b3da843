// The store's contract, for a database on the tests' PostgreSQL server: a database of its own each.

#include "ItemStoreContract.h"
#include "PgTestSupport.h"

namespace {

INSTANTIATE_TEST_SUITE_P(Pg, ItemStoreContract,
                         testing::Values(StoreUnderTest{
                             "Server",
                             [](const std::filesystem::path&) { return pgtest::storeOnOwnDatabase(); },
                             pgtest::skipReason}),
                         storeName);

} // namespace
