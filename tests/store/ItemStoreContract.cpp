// What every store owes the program, whichever database keeps it: the records that searches leave, the
// new flag, the failures, the history kept across searches, the user's notes, batches and lookups.

#include "ItemStoreContract.h"

#include <string>
#include <vector>

#include "history/CodAmount.h"
#include "history/ItemStatus.h"

namespace {

using history::ItemStatus;
using history::Operation;
using store::ItemRecord;
using storetest::failed;
using storetest::operation;
using storetest::succeeded;

// The dates run from kAccepted through kArrived to kDelivered, so tests can pass rows out of order
// and still know which is latest. The last character of kDelivered lies outside the Basic
// Multilingual Plane and takes two UTF-16 units, so a store that damages surrogate pairs fails the
// comparisons.
const Operation kAccepted = operation(u"10.12.2026 09:15", u"Приём", u"Единичный", u"101000", u"Москва");
// With an empty date, this operation has to be recognised by its other fields and must not
// displace a dated one as the latest.
const Operation kUndated = operation(u"", u"Обработка", u"Покинуло место приёма", u"", u"Москва");
const Operation kArrived =
    operation(u"11.12.2026 18:40", u"Обработка", u"Прибыло в место вручения", u"190000", u"Санкт-Петербург");
const Operation kDelivered =
    operation(u"12.12.2026 14:00", u"Вручение", u"Адресату почтальоном", u"190000", u"Санкт-Петербург 𝄞");

// The search times are one hour apart, so the time in a record tells which search put it there.
constexpr store::UnixSeconds kFirst = 1'765'000'000;
constexpr store::UnixSeconds kSecond = kFirst + 3600;
constexpr store::UnixSeconds kThird = kSecond + 3600;

// Gives a default record unless exactly one comes back, so a missing item shows up as a failed
// comparison instead of a read past the end of the vector.
ItemRecord found(store::ItemStore& store, const std::u16string& identifier) {
    const std::vector<ItemRecord> records = store.Find({identifier});
    return records.size() == 1 ? records[0] : ItemRecord{};
}

// The first answer lists delivery before arrival: the status has to follow the dates, while the
// stored history has to keep the rows as they came. The second answer is a success without
// operations, which still has to leave a record.
TEST_P(ItemStoreContract, RecordsSuccessfulSearchesAndFindsThemBack) {
    const history::CodState cod = history::codStateOf(u"1 500,00 руб.", u"Оплачено");
    const std::vector<ItemRecord> records = store_->Record({
        succeeded(u"RA123456789RU", kFirst, {kAccepted, kUndated, kDelivered, kArrived}, cod),
        succeeded(u"80085270123456", kSecond, {}),
    });

    // Both expected records start from defaults, so the fields not set here are expected to stay
    // at their defaults: no note, no failure, not new.
    ItemRecord delivered;
    delivered.identifier = u"RA123456789RU";
    delivered.status = ItemStatus::delivered; // the latest by date, not the last row
    delivered.latest = kDelivered;
    delivered.cod = cod;
    delivered.lastSuccessAt = kFirst;
    delivered.lastSearchAt = kFirst;
    ItemRecord notFound;
    notFound.identifier = u"80085270123456";
    notFound.lastSuccessAt = kSecond;
    notFound.lastSearchAt = kSecond;

    EXPECT_EQ(records, (std::vector<ItemRecord>{delivered, notFound}));
    EXPECT_EQ(store_->Find({u"RA123456789RU", u"80085270123456"}), records);
    // The rows come back in the order of the answer; sorting by date would put kArrived before
    // kDelivered and fail.
    EXPECT_EQ(store_->Operations(u"RA123456789RU"),
              (std::vector<Operation>{kAccepted, kUndated, kDelivered, kArrived}));
    EXPECT_TRUE(store_->Operations(u"80085270123456").empty());
}

// The record says where its history was read; the tracking service's operation codes give the status
// where the words would not, and stay with the latest operation; a failed search leaves the source of
// the last success.
TEST_P(ItemStoreContract, KeepsTheSourceOfTheLastSuccessAndTheCodesOfTheLatestOperation) {
    // Without codes the same words mean awaitingRecipient, as the batch test below expects. With
    // type code 3 the expected status is returning, so the codes must win over the text and must
    // be stored with the operation.
    Operation returning = kArrived; // "Прибыло в место вручения" in words, a return by its type
    returning.typeCode = 3;
    returning.attributeCode = 4;
    store::SearchOutcome fromApi = succeeded(u"RA123456789RU", kFirst, {kAccepted, returning});
    fromApi.source = history::ItemSource::api;
    // Both outcomes go in one batch, so a single record must combine the source, status and latest
    // operation of the success with the failure flag of the search after it.
    store_->Record({fromApi, failed(u"RA123456789RU", kSecond, u"Сайт не ответил")});
    ItemRecord record = found(*store_, u"RA123456789RU");
    EXPECT_EQ(record.source, history::ItemSource::api);
    EXPECT_EQ(record.status, ItemStatus::returning);
    EXPECT_EQ(record.latest, returning);
    EXPECT_TRUE(record.lastSearchFailed);

    // Here kArrived comes without codes and kDelivered is later by date, so both the status and
    // the source must be worked out afresh, with nothing left from the coded operation.
    store_->Record({succeeded(u"RA123456789RU", kThird, {kAccepted, kArrived, kDelivered})});
    record = found(*store_, u"RA123456789RU");
    EXPECT_EQ(record.source, history::ItemSource::site);
    EXPECT_EQ(record.status, ItemStatus::delivered);
}

// The flag goes up when a success brings an operation missing from the stored history and an
// earlier success exists. In these cases only MarkSeen takes it down; failures and repeated
// answers leave it as it was.
TEST_P(ItemStoreContract, AnItemIsNewWhenALaterSearchBringsAnOperationUntilItIsSeen) {
    enum class Step { success, failure, seen };
    // The operations matter only for a success; newAfter is the flag expected once the step is
    // done.
    struct Action {
        Step step;
        std::vector<Operation> operations;
        bool newAfter;
    };
    struct Case {
        const char* name;
        std::vector<Action> actions;
    };
    // The case of the operation left out once shows that the comparison is with the whole history,
    // not with the previous answer: kAccepted is missing from the second answer, yet its return in
    // the third is not news.
    const std::vector<Case> cases = {
        {"the first successful search only fills the list", {{Step::success, {kAccepted, kArrived}, false}}},
        {"a later operation makes it new",
         {{Step::success, {kAccepted}, false}, {Step::success, {kAccepted, kArrived}, true}}},
        {"the same operations again, in any order, do not",
         {{Step::success, {kAccepted, kArrived}, false},
          {Step::success, {kAccepted, kArrived}, false},
          {Step::success, {kArrived, kAccepted}, false}}},
        {"an undated operation seen again is known",
         {{Step::success, {kUndated}, false}, {Step::success, {kUndated}, false}}},
        {"an operation the site left out once is known when it comes back",
         {{Step::success, {kAccepted, kArrived}, false},
          {Step::success, {kArrived}, false},
          {Step::success, {kAccepted, kArrived}, false}}},
        {"failures keep it new, seeing clears it, the next operation sets it again",
         {{Step::success, {kAccepted}, false},
          {Step::success, {kAccepted, kArrived}, true},
          {Step::failure, {}, true},
          {Step::success, {kAccepted, kArrived}, true},
          {Step::seen, {}, false},
          {Step::success, {kAccepted, kArrived, kDelivered}, true}}},
        {"a failed first search does not count as searched before",
         {{Step::failure, {}, false}, {Step::success, {kAccepted}, false}}},
        {"a successful search without operations does",
         {{Step::success, {}, false}, {Step::success, {kAccepted}, true}}},
    };

    int item = 0;
    for (const Case& c : cases) {
        // The cases share one store, so each takes its own identifier to keep histories apart: the
        // first is RA000000000RU, the next RA000000001RU. The counter fills a single character, so
        // ten cases are the most that get a digit.
        const std::u16string identifier =
            u"RA00000000" + std::u16string(1, static_cast<char16_t>(u'0' + item++)) + u"RU";
        store::UnixSeconds at = kFirst;
        int number = 0;
        for (const Action& action : c.actions) {
            SCOPED_TRACE(std::string(c.name) + ", step " + std::to_string(++number));
            // Each step happens a minute after the one before, the first at kFirst + 60, so no two
            // searches of an item share a time.
            at += 60;
            if (action.step == Step::seen) {
                store_->MarkSeen(identifier, {});
            } else {
                const auto records = store_->Record({action.step == Step::success
                                                         ? succeeded(identifier, at, action.operations)
                                                         : failed(identifier, at, u"Сайт не ответил")});
                // Stops the test before records[0] would read from an empty vector.
                ASSERT_EQ(records.size(), 1u);
                EXPECT_EQ(records[0].isNew, action.newAfter);
            }
            // The flag is read back as well, because the record returned by Record and the one
            // kept in the store must agree. After MarkSeen this is the only check.
            EXPECT_EQ(found(*store_, identifier).isNew, action.newAfter);
        }
    }
}

TEST_P(ItemStoreContract, AFailedSearchKeepsWhatWasKnownAndTheNextSuccessClearsTheFailure) {
    const history::CodState cod{u"320,00 руб.", u"Ожидает оплаты"};
    store_->Record({succeeded(u"RA123456789RU", kFirst, {kAccepted, kArrived}, cod)});
    // The snapshot is the base for both later expectations, so any field a failure changes beyond
    // the three set below breaks the equality. In particular lastSuccessAt stays at kFirst.
    const ItemRecord known = found(*store_, u"RA123456789RU");
    store_->Record({failed(u"RA123456789RU", kSecond, u"Время ожидания истекло"),
                    failed(u"RB000000000RU", kSecond, u"Сайт не ответил")});

    ItemRecord afterFailure = known;
    afterFailure.lastSearchAt = kSecond;
    afterFailure.lastSearchFailed = true;
    afterFailure.failureReason = u"Время ожидания истекло";
    EXPECT_EQ(found(*store_, u"RA123456789RU"), afterFailure);
    EXPECT_EQ(store_->Operations(u"RA123456789RU"), (std::vector<Operation>{kAccepted, kArrived}));

    // An item whose only search failed still gets a record, with no success time, and it counts as
    // known.
    ItemRecord neverFound;
    neverFound.identifier = u"RB000000000RU";
    neverFound.lastSearchAt = kSecond;
    neverFound.lastSearchFailed = true;
    neverFound.failureReason = u"Сайт не ответил";
    EXPECT_EQ(found(*store_, u"RB000000000RU"), neverFound);
    EXPECT_TRUE(neverFound.known());

    // An answer without cash-on-delivery details leaves none.
    store_->Record({succeeded(u"RA123456789RU", kThird, {kAccepted, kArrived})});
    // Starting from the snapshot also demands that the failure flag and its reason are gone. The
    // operations are the same as before, so the item must not become new either.
    ItemRecord afterSuccess = known;
    afterSuccess.cod = {};
    afterSuccess.lastSuccessAt = kThird;
    afterSuccess.lastSearchAt = kThird;
    EXPECT_EQ(found(*store_, u"RA123456789RU"), afterSuccess);
}

// The amount's number is kept as given, beside its text: none, the largest that is read, and one that a
// later search changes or takes away.
TEST_P(ItemStoreContract, KeepsTheCashOnDeliveryAmountAsANumberBesideItsText) {
    // The number is in kopecks: 1 234,50 is 1234 × 100 + 50 = 123'450. The largest text comes to
    // 10^15 kopecks, far beyond 32 bits. The store is handed the text and the number separately,
    // and an absent number must come back absent, not as zero.
    const std::vector<history::CodState> cods = {
        {u"1 234,50 руб.", u"Ожидает выплаты", 123'450},
        {u"не указана", u"Выплачен получателю", std::nullopt},
        {u"", u"", std::nullopt},
        {u"10 000 000 000 000,00", u"", history::kMaxKopecks},
    };
    std::vector<store::SearchOutcome> outcomes;
    std::vector<std::u16string> identifiers;
    for (std::size_t i = 0; i < cods.size(); ++i) {
        identifiers.push_back(u"RA00000000" + std::u16string(1, static_cast<char16_t>(u'1' + i)) + u"RU");
        outcomes.push_back(succeeded(identifiers.back(), kFirst, {kAccepted}, cods[i]));
    }
    // All four go in one batch, so an amount without a number directly follows one that has it; a
    // value carried over from the previous item would show.
    store_->Record(outcomes);
    const std::vector<ItemRecord> records = store_->Find(identifiers);
    ASSERT_EQ(records.size(), cods.size());
    for (std::size_t i = 0; i < cods.size(); ++i) {
        EXPECT_EQ(records[i].cod, cods[i]) << i;
    }

    // The first item's number changes from 123'450 to 9'999. The fourth is searched without any
    // cash-on-delivery state, so its text and its number must both disappear.
    store_->Record({succeeded(identifiers[0], kSecond, {kAccepted}, {u"99,99", u"Оплачен", 9'999}),
                    succeeded(identifiers[3], kSecond, {kAccepted})});
    EXPECT_EQ(found(*store_, identifiers[0]).cod, (history::CodState{u"99,99", u"Оплачен", 9'999}));
    EXPECT_EQ(found(*store_, identifiers[3]).cod, history::CodState{});
}

// Later answers add to the history and never remove from it. The first gives kArrived, kAccepted;
// the second adds only kUndated, as kAccepted is known; the third adds kDelivered, though it lists
// none of the others. Dates play no part in this order, only in choosing the latest.
TEST_P(ItemStoreContract, KeepsEveryOperationEverSeenInTheOrderFirstSeen) {
    store_->Record({succeeded(u"RA123456789RU", kFirst, {kArrived, kAccepted})});
    store_->Record({succeeded(u"RA123456789RU", kSecond, {kAccepted, kUndated})});
    store_->Record({succeeded(u"RA123456789RU", kThird, {kDelivered})});

    EXPECT_EQ(store_->Operations(u"RA123456789RU"),
              (std::vector<Operation>{kArrived, kAccepted, kUndated, kDelivered}));
    EXPECT_EQ(found(*store_, u"RA123456789RU").latest, kDelivered);
}

// A history longer than a store writes in one go: every operation once, in the order first seen,
// whether it repeats within one answer, comes again, or comes new between known ones.
TEST_P(ItemStoreContract, KeepsALongHistoryOnceEachInOrderAndFindsWhatIsNewInIt) {
    std::vector<Operation> steps;
    for (char16_t step = 0; step < 20; ++step) {
        // Two digits are built from the step, so 13 gives "13" and the date 10.12.2026 13:00. The
        // hour is in both the date and the text, which makes all 20 operations distinct.
        const std::u16string hour{static_cast<char16_t>(u'0' + step / 10),
                                  static_cast<char16_t>(u'0' + step % 10)};
        steps.push_back(operation(u"10.12.2026 " + hour + u":00", u"Обработка", u"Шаг " + hour));
    }
    std::vector<Operation> answer = steps;
    // The answer now has 21 rows, with step 2 at positions 2 and 5; the history must still hold
    // 20.
    answer.insert(answer.begin() + 5, steps[2]); // the site repeats a row
    store_->Record({succeeded(u"RA123456789RU", kFirst, answer)});
    EXPECT_EQ(store_->Operations(u"RA123456789RU"), steps);
    // The repeated row must not pass for news when the same answer comes a second time.
    EXPECT_FALSE(store_->Record({succeeded(u"RA123456789RU", kSecond, answer)})[0].isNew);

    const Operation between = operation(u"10.12.2026 09:30", u"Сортировка");
    // The earlier repeat shifted the rows by one, so position 10 holds step 9 and the new row
    // lands between steps 8 and 9, with known rows on both sides.
    answer.insert(answer.begin() + 10, between);
    EXPECT_TRUE(store_->Record({succeeded(u"RA123456789RU", kThird, answer)})[0].isNew);
    // The history takes the new operation at its end, as the 21st, because it was first seen last,
    // wherever it stood in the answer.
    steps.push_back(between);
    EXPECT_EQ(store_->Operations(u"RA123456789RU"), steps);
}

// The result has one record per outcome, not per item: X appears three times, and each of its
// records shows the state at that point in the batch. Applying outcomes grouped by item, or
// returning only final states, would fail.
TEST_P(ItemStoreContract, AppliesABatchInOrderAndReturnsTheRecordAfterEachOutcome) {
    const std::vector<ItemRecord> records = store_->Record({
        succeeded(u"X", kFirst, {kAccepted}),
        failed(u"Y", kFirst, u"Сайт не ответил"),
        succeeded(u"X", kSecond, {kAccepted, kArrived}),
        failed(u"X", kThird, u"Время ожидания истекло"),
        succeeded(u"Y", kThird, {kAccepted}),
    });

    struct Expected {
        std::u16string identifier;
        ItemStatus status;
        bool failed;
        bool isNew;
        store::UnixSeconds lastSearchAt;
    };
    // The third outcome makes X new because the first was already a success within the same batch,
    // and the failure after it keeps both status and flag. The last outcome leaves Y not new,
    // since only a failure came before it.
    const std::vector<Expected> expected = {
        {u"X", ItemStatus::inTransit, false, false, kFirst},
        {u"Y", ItemStatus::noData, true, false, kFirst},
        {u"X", ItemStatus::awaitingRecipient, false, true, kSecond},
        {u"X", ItemStatus::awaitingRecipient, true, true, kThird},
        {u"Y", ItemStatus::inTransit, false, false, kThird},
    };
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("outcome " + std::to_string(i));
        EXPECT_EQ(records[i].identifier, expected[i].identifier);
        EXPECT_EQ(records[i].status, expected[i].status);
        EXPECT_EQ(records[i].lastSearchFailed, expected[i].failed);
        EXPECT_EQ(records[i].isNew, expected[i].isNew);
        EXPECT_EQ(records[i].lastSearchAt, expected[i].lastSearchAt);
    }
    // The final state of each item is its last returned record: index 3 for X and index 4 for Y.
    EXPECT_EQ(store_->Find({u"X", u"Y"}), (std::vector<ItemRecord>{records[3], records[4]}));
}

// Notes and searches are independent: neither a success nor a failure may touch the note, and
// setting a note does not count as a search.
TEST_P(ItemStoreContract, KeepsTheUsersNoteUntilTheUserChangesOrRemovesIt) {
    enum class Step { note, success, failure };
    struct Action {
        Step step;
        std::u16string note; // the note set, for Step::note
        std::u16string noteAfter;
        bool knownAfter; // whether a search of the item has ended
    };
    // The first step puts a note on an item never searched, so a record exists while known() is
    // still false. The sixth sets an empty note, which removes the text but not the record, and
    // the success after it must not bring the old note back.
    const std::vector<Action> actions = {
        {Step::note, u"Иванов, заказ 1543", u"Иванов, заказ 1543", false},
        {Step::success, {}, u"Иванов, заказ 1543", true},
        {Step::note, u"Петров 𝄞", u"Петров 𝄞", true},
        {Step::failure, {}, u"Петров 𝄞", true},
        {Step::success, {}, u"Петров 𝄞", true},
        {Step::note, {}, {}, true},
        {Step::success, {}, {}, true},
    };
    store::UnixSeconds at = kFirst;
    int number = 0;
    for (const Action& action : actions) {
        SCOPED_TRACE("step " + std::to_string(++number));
        at += 60;
        if (action.step == Step::note) {
            store_->SetNote(u"RA123456789RU", action.note);
        } else {
            const auto records = store_->Record({action.step == Step::success
                                                     ? succeeded(u"RA123456789RU", at, {kAccepted})
                                                     : failed(u"RA123456789RU", at, u"Сайт не ответил")});
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].note, action.noteAfter);
        }
        const ItemRecord record = found(*store_, u"RA123456789RU");
        // Proves that a record was really found, because the helper answers a missing item with a
        // blank one.
        EXPECT_EQ(record.identifier, u"RA123456789RU");
        EXPECT_EQ(record.note, action.noteAfter);
        EXPECT_EQ(record.known(), action.knownAfter);
    }
    // Removing the note of an item the store does not know adds nothing.
    store_->SetNote(u"RB000000000RU", u"");
    EXPECT_TRUE(store_->Find({u"RB000000000RU"}).empty());
}

// The items are recorded as A, B, C and asked for as C, D, A, B. The expected C, A, B rules out
// both key order and insertion order, and the unknown D leaves no blank in its place.
TEST_P(ItemStoreContract, FindsInTheOrderAskedAndLeavesTheUnknownOut) {
    store_->Record({succeeded(u"A", kFirst, {}), succeeded(u"B", kFirst, {}), succeeded(u"C", kFirst, {})});
    // Marking must not create a record either, which the lookups of D below confirm.
    store_->MarkSeen(u"D", {}); // not an item: nothing to mark

    // This local hides the helper function of the same name for the rest of the test.
    std::vector<std::u16string> found;
    for (const ItemRecord& record : store_->Find({u"C", u"D", u"A", u"B"})) {
        found.push_back(record.identifier);
    }
    EXPECT_EQ(found, (std::vector<std::u16string>{u"C", u"A", u"B"}));
    EXPECT_TRUE(store_->Find({u"D"}).empty());
    // An empty request is valid and gives an empty result, not every item.
    EXPECT_TRUE(store_->Find({}).empty());
}

} // namespace
