#include "StoreTestSupport.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

#include <gtest/gtest.h>

#include "history/DateTime.h"
#include "history/ItemStatus.h"
#include "text/TextRules.h"

namespace store {
void PrintTo(const ItemRecord& record, std::ostream* os) {
    auto time = [](const std::optional<UnixSeconds>& at) { return at ? std::to_string(*at) : "none"; };
    *os << "{" << text::toUtf8(record.identifier) << " status " << static_cast<int>(record.status)
        << " latest ";
    if (record.latest) {
        history::PrintTo(*record.latest, os);
    } else {
        *os << "none";
    }
    *os << " cod " << text::toUtf8(record.cod.amount) << "/" << text::toUtf8(record.cod.state) << "/"
        << (record.cod.kopecks ? std::to_string(*record.cod.kopecks) : "-") << " success "
        << time(record.lastSuccessAt) << " search " << time(record.lastSearchAt)
        << (record.lastSearchFailed ? " failed: " + text::toUtf8(record.failureReason) : "")
        << (record.isNew ? " new" : "") << (record.note.empty() ? "" : " note: " + text::toUtf8(record.note))
        << "}";
}
} // namespace store

namespace history {
void PrintTo(const Operation& operation, std::ostream* os) {
    *os << "[" << (operation.when ? text::toUtf8(formatDateTime(*operation.when)) : "undated") << " "
        << text::toUtf8(operation.operation) << " / " << text::toUtf8(operation.attribute) << " / "
        << text::toUtf8(operation.index) << " " << text::toUtf8(operation.place) << "]";
}
} // namespace history

namespace storetest {

history::Operation operation(std::u16string_view date, std::u16string words, std::u16string attribute,
                             std::u16string index, std::u16string place) {
    history::Operation made{std::nullopt, std::move(words), std::move(attribute), std::move(index),
                            std::move(place)};
    if (!date.empty()) {
        made.when = history::parseDateTime(date);
        if (!made.when) {
            throw std::invalid_argument("not a date: " + text::toUtf8(date));
        }
    }
    return made;
}

store::SearchOutcome succeeded(std::u16string identifier, store::UnixSeconds endedAt,
                               std::vector<history::Operation> operations, history::CodState cod) {
    store::SearchOutcome outcome;
    outcome.identifier = std::move(identifier);
    outcome.endedAt = endedAt;
    outcome.succeeded = true;
    outcome.history.operations = std::move(operations);
    outcome.cod = std::move(cod);
    return outcome;
}

store::SearchOutcome failed(std::u16string identifier, store::UnixSeconds endedAt, std::u16string reason) {
    store::SearchOutcome outcome;
    outcome.identifier = std::move(identifier);
    outcome.endedAt = endedAt;
    outcome.failureReason = std::move(reason);
    return outcome;
}

VersionOneItem versionOneItem() {
    VersionOneItem item{
        operation(u"10.12.2026 09:15", u"Приём", u"Единичный", u"101000", u"Москва"),
        operation(u"", u"Обработка", u"Покинуло место приёма", u"", u"Москва"),
        operation(u"11.12.2026 18:40", u"Обработка", u"Прибыло в место вручения", u"190000",
                  u"Санкт-Петербург"),
        operation(u"12.12.2026 14:00", u"Вручение", u"Адресату", u"190000", u"Санкт-Петербург"),
        {}};
    store::ItemRecord& record = item.record;
    record.identifier = u"RA123456789RU";
    record.status = history::ItemStatus::awaitingRecipient;
    record.latest = item.arrived;
    record.cod = {u"320,00 руб.", u"Ожидает оплаты", 32'000}; // the number read from the text on the way up
    record.lastSuccessAt = 1765000000;
    record.lastSearchAt = 1765003600;
    record.lastSearchFailed = true;
    record.failureReason = u"Сайт не ответил";
    return item;
}

void expectVersionOneItemKept(store::ItemStore& store) {
    const VersionOneItem item = versionOneItem();
    EXPECT_EQ(store.Find({u"RA123456789RU"}), std::vector<store::ItemRecord>{item.record});
    EXPECT_EQ(store.Operations(u"RA123456789RU"), (std::vector{item.accepted, item.undated, item.arrived}));
    const auto records = store.Record({succeeded(
        u"RA123456789RU", 1765007200, {item.accepted, item.undated, item.arrived, item.delivered})});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].isNew);
    store.SetNote(u"RA123456789RU", u"Иванов");
    EXPECT_EQ(store.Find({u"RA123456789RU"}).at(0).note, u"Иванов");
}

namespace {
const std::vector<std::u16string> kTextAmountItems{u"RA000000001RU", u"RA000000002RU", u"RA000000003RU"};
} // namespace

void recordTextAmounts(store::ItemStore& store) {
    store.Record({succeeded(kTextAmountItems[0], 2, {}, {u"1 234,50 руб.", u"Оплачен"}),
                  succeeded(kTextAmountItems[1], 2, {}, {u"не указана", u""}),
                  succeeded(kTextAmountItems[2], 2, {})});
}

void expectTextAmountsRead(store::ItemStore& store) {
    const std::vector<store::ItemRecord> records = store.Find(kTextAmountItems);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].cod, (history::CodState{u"1 234,50 руб.", u"Оплачен", 123'450}));
    EXPECT_EQ(records[1].cod, (history::CodState{u"не указана", u"", std::nullopt}));
    EXPECT_EQ(records[2].cod, history::CodState{});
}

std::optional<std::string> fileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

} // namespace storetest
