#pragma once

#include <string_view>

#include "history/ItemHistory.h"

namespace history {

// Where an item's cash on delivery stands, as the words of the site's details say.
enum class CodPayment {
    none,            // no cash on delivery: the details say nothing
    waiting,         // not yet paid by the addressee, or nothing says it was
    paidByAddressee, // the addressee paid it at the post office; the sender does not have it yet
    paidToSender,    // paid out to the payment's recipient, the sender who asked for it
};

// The first rule whose words the details' state holds (any case, ё read as е):
//   "ожида", "не выплач", "не оплач", "не перечисл", "не получен", "не внесен": waiting;
//   "выплачен", "перечислен", "выплата произведена", "отправител": paid to the sender (the details'
//   "Получатель платежа" is the sender, so "Выплачен получателю" is paid to the sender);
//   "оплачен", "принят от", "получен от", "внесен", "адресат": paid by the addressee;
//   anything else, or no state beside an amount: waiting.
// No amount and no state: none.
CodPayment codPaymentOf(const CodState& cod);

// Whether the sender is still owed the cash on delivery: there is one, and it is not yet paid to them.
bool owedToSender(const CodState& cod);

// The state in words, as the summary shows it: "Ожидает оплаты", "Оплачен адресатом", "Выплачен
// отправителю"; empty for none.
std::u16string_view codPaymentWords(CodPayment payment);

} // namespace history
