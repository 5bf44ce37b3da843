#include "history/CodPayment.h"

#include <array>
#include <string>

#include "history/Folding.h"
#include "text/TextRules.h"

namespace history {
namespace {

struct Rule {
    std::array<std::u16string_view, 6> anyOf; // one of these (empty ones never match)
    CodPayment payment;
};

// In order: the first rule that matches decides, so that "не выплачен" is not read as "выплачен" and
// "ожидает выплаты отправителю" not as paid to the sender.
const std::array<Rule, 3> kRules{{
    {{u"ожида", u"не выплач", u"не оплач", u"не перечисл", u"не получен", u"не внесен"}, CodPayment::waiting},
    {{u"выплачен", u"перечислен", u"выплата произведена", u"отправител"}, CodPayment::paidToSender},
    {{u"оплачен", u"принят от", u"получен от", u"внесен", u"адресат"}, CodPayment::paidByAddressee},
}};

} // namespace

CodPayment codPaymentOf(const CodState& cod) {
    if (!cod.known()) {
        return CodPayment::none;
    }
    const std::u16string folded = foldForMatching(cod.state);
    for (const Rule& rule : kRules) {
        for (const auto word : rule.anyOf) {
            if (!word.empty() && text::contains(folded, word)) {
                return rule.payment;
            }
        }
    }
    return CodPayment::waiting;
}

bool owedToSender(const CodState& cod) {
    const CodPayment payment = codPaymentOf(cod);
    return payment == CodPayment::waiting || payment == CodPayment::paidByAddressee;
}

std::u16string_view codPaymentWords(CodPayment payment) {
    switch (payment) {
    case CodPayment::none:
        return u"";
    case CodPayment::waiting:
        return u"Ожидает оплаты";
    case CodPayment::paidByAddressee:
        return u"Оплачен адресатом";
    case CodPayment::paidToSender:
        return u"Выплачен отправителю";
    }
    return u"";
}

} // namespace history
