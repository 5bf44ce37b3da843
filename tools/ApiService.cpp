#include "ApiService.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <utility>

#include "SitePages.h"
#include "api/XmlDocument.h"
#include "text/TextRules.h"

namespace {

constexpr std::string_view kSoap12 = "http://www.w3.org/2003/05/soap-envelope";
constexpr std::string_view kSoap11 = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr std::string_view kOperationHistory = "http://russianpost.org/operationhistory";
constexpr std::string_view kHistoryData = "http://russianpost.org/operationhistory/data";
constexpr std::string_view kOrderData = "http://www.russianpost.org/RTM/DataExchangeESPP/Data";
constexpr std::string_view kPostServer = "http://fclient.russianpost.org/postserver";
constexpr std::string_view kBatchData = "http://fclient.russianpost.org";
constexpr std::string_view kSoap12Type = "application/soap+xml;charset=utf-8";
constexpr std::string_view kSoap11Type = "text/xml;charset=utf-8";
constexpr std::size_t kRequestBytes = 1024 * 1024;

using api::xml::child;

std::string utf8(const xmlNode* node) {
    return text::toUtf8(api::xml::text(node, 10'000));
}

std::string utf8Attribute(const xmlNode* node, std::string_view name) {
    return text::toUtf8(api::xml::attribute(node, name, 10'000));
}

// Whether the header carries soapenv:mustUnderstand="1", as the documentation asks.
bool mustUnderstand(const xmlNode* header) {
    if (!header) {
        return false;
    }
    const std::string ns(kSoap11);
    xmlChar* value = xmlGetNsProp(header, reinterpret_cast<const xmlChar*>("mustUnderstand"),
                                  reinterpret_cast<const xmlChar*>(ns.c_str()));
    const bool one = value && std::string_view(reinterpret_cast<const char*>(value)) == "1";
    xmlFree(value);
    return one;
}

// "2026-12-01T10:15:00.000+03:00" of wall-clock seconds.
std::string isoTime(std::int64_t wall) {
    const std::time_t at = static_cast<std::time_t>(wall);
    std::tm parts{};
    gmtime_r(&at, &parts);
    std::array<char, 96> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%04d-%02d-%02dT%02d:%02d:%02d.000+03:00",
                  parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min,
                  parts.tm_sec);
    return buffer.data();
}

// "01.12.2026 10:15:00" of wall-clock seconds.
std::string dottedTime(std::int64_t wall) {
    const std::time_t at = static_cast<std::time_t>(wall);
    std::tm parts{};
    gmtime_r(&at, &parts);
    std::array<char, 96> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%02d.%02d.%04d %02d:%02d:%02d", parts.tm_mday,
                  parts.tm_mon + 1, parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return buffer.data();
}

ApiService::Reply soap12(unsigned status, std::string inner) {
    return {status, std::string(kSoap12Type),
            "<S:Envelope xmlns:S=\"http://www.w3.org/2003/05/soap-envelope\"><S:Body>" + inner +
                "</S:Body></S:Envelope>"};
}

ApiService::Reply soap11(unsigned status, std::string inner) {
    return {status, std::string(kSoap11Type),
            "<S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\"><S:Body>" + inner +
                "</S:Body></S:Envelope>"};
}

// A single access fault: detail names AuthorizationFault, OperationHistoryFault or LanguageFault.
ApiService::Reply singleFault(std::string_view detail, std::string_view words) {
    return soap12(
        500, "<S:Fault><S:Code><S:Value>S:Receiver</S:Value></S:Code><S:Reason><S:Text "
             "xml:lang=\"ru\">" +
                 site_pages::escapeHtml(words) + "</S:Text></S:Reason><S:Detail><ns3:" + std::string(detail) +
                 " xmlns:ns3=\"http://russianpost.org/operationhistory/data\">" +
                 site_pages::escapeHtml(words) + "</ns3:" + std::string(detail) + "></S:Detail></S:Fault>");
}

ApiService::Reply batchFault(std::string_view words) {
    return soap11(500, "<S:Fault><faultcode>S:Server</faultcode><faultstring>" +
                           site_pages::escapeHtml(words) + "</faultstring></S:Fault>");
}

std::string errorElement(std::string_view element, int code, std::string_view words) {
    return "<" + std::string(element) + " ErrorTypeID=\"" + std::to_string(code) + "\" ErrorName=\"" +
           site_pages::escapeHtml(words) + "\"/>";
}

ApiService::Reply ticketError(int code, std::string_view words) {
    return soap11(200, "<ns2:ticketResponse xmlns:ns2=\"http://fclient.russianpost.org/postserver\" "
                       "xmlns:ns3=\"http://fclient.russianpost.org\">" +
                           errorElement("error", code, words) + "</ns2:ticketResponse>");
}

ApiService::Reply answerError(int code, std::string_view words) {
    return soap11(200, "<ns2:answerByTicketResponse xmlns:ns2=\"http://fclient.russianpost.org/postserver\" "
                       "xmlns:ns3=\"http://fclient.russianpost.org\">" +
                           errorElement("error", code, words) + "</ns2:answerByTicketResponse>");
}

ApiService::Reply malformed() {
    return {200, "text/html", "<html><body>Service Temporarily Unavailable</body></html>"};
}

std::int64_t localDay() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return (static_cast<std::int64_t>(now) + local.tm_gmtoff) / 86'400;
}

} // namespace

ApiService::ApiService(ApiServiceOptions options, StageOf stageOf)
    : options_(std::move(options)), stageOf_(std::move(stageOf)) {}

std::uint64_t ApiService::calls(const std::string& method) const {
    const std::lock_guard lock{mutex_};
    const auto found = calls_.find(method);
    return found == calls_.end() ? 0 : found->second;
}

void ApiService::count(const std::string& method) {
    const std::lock_guard lock{mutex_};
    ++calls_[method];
}

ApiService::Reply ApiService::answer(std::string_view path, std::string_view contentType, bool hasSoapAction,
                                     const std::string& body) {
    if (options_.fault == "malformed") {
        return malformed();
    }
    if (path == "/rtm34") {
        // SOAP 1.2 travels as application/soap+xml.
        if (!contentType.starts_with("application/soap+xml")) {
            return {415, "text/plain", "Unsupported Content-Type: " + std::string(contentType)};
        }
        return single(body);
    }
    if (!contentType.starts_with("text/xml") || !hasSoapAction) {
        return {415, "text/plain", "SOAP 1.1 wants text/xml and a SOAPAction field"};
    }
    return batch(body);
}

bool ApiService::countAgainstLimit(const std::string& login) {
    if (options_.dailyLimit <= 0) {
        return true;
    }
    const std::lock_guard lock{mutex_};
    int& used = usedToday_[{login, localDay()}];
    if (used >= options_.dailyLimit) {
        return false;
    }
    ++used;
    return true;
}

ApiService::Reply ApiService::single(const std::string& body) {
    const auto document = api::xml::Document::parse(body, kRequestBytes, 32);
    const xmlNode* root = document ? document->root() : nullptr;
    const xmlNode* operation = api::xml::firstElement(child(root, kSoap12, "Body"));
    if (!api::xml::is(root, kSoap12, "Envelope") || !operation) {
        return soap12(400, "<S:Fault><S:Code><S:Value>S:Sender</S:Value></S:Code><S:Reason><S:Text "
                           "xml:lang=\"en\">Not a SOAP 1.2 request</S:Text></S:Reason></S:Fault>");
    }
    const bool isHistory = api::xml::is(operation, kOperationHistory, "getOperationHistory");
    const bool isPayments = api::xml::is(operation, kOperationHistory, "PostalOrderEventsForMail");
    if (!isHistory && !isPayments) {
        return singleFault("OperationHistoryFault", "Неизвестный метод");
    }
    count(isHistory ? "getOperationHistory" : "PostalOrderEventsForMail");
    const xmlNode* header = child(operation, kHistoryData, "AuthorizationHeader");
    const std::string login = utf8(child(header, kHistoryData, "login"));
    const std::string password = utf8(child(header, kHistoryData, "password"));
    const bool understood = mustUnderstand(header);
    if (!understood || login.empty() || password.empty() || password == "wrong" ||
        options_.fault == "authorization") {
        return singleFault("AuthorizationFault", "Ошибка авторизации");
    }
    if (options_.fault == "limit" || !countAgainstLimit(login)) {
        return singleFault("AuthorizationFault", "Превышен суточный лимит запросов");
    }
    if (options_.fault == "internal") {
        return singleFault("OperationHistoryFault", "Внутренняя ошибка работы Сервиса отслеживания");
    }
    if (isHistory) {
        const xmlNode* request = child(operation, kHistoryData, "OperationHistoryRequest");
        if (utf8(child(request, kHistoryData, "MessageType")) != "0") {
            return singleFault("OperationHistoryFault", "Неверный тип сообщения");
        }
        if (const auto language = utf8(child(request, kHistoryData, "Language"));
            language != "RUS" && language != "ENG" && !language.empty()) {
            return singleFault("LanguageFault", "Заданный язык не поддерживается");
        }
        return history(utf8(child(request, kHistoryData, "Barcode")));
    }
    return payments(utf8Attribute(child(operation, kOrderData, "PostalOrderEventsForMailInput"), "Barcode"));
}

ApiService::Reply ApiService::history(const std::string& barcode) {
    if (!site_pages::isSearchableLength(barcode)) {
        return singleFault("OperationHistoryFault", "Неверный формат идентификатора отправления");
    }
    const bool cod = site_pages::hasCashOnDelivery(barcode);
    std::string records;
    for (const auto& step : site_pages::storyOperations(barcode, stageOf_(barcode))) {
        records += "<ns3:historyRecord><ns3:AddressParameters><ns3:OperationAddress><ns3:Index>" +
                   step.index + "</ns3:Index><ns3:Description>" + site_pages::escapeHtml(step.place) +
                   "</ns3:Description></ns3:OperationAddress></ns3:AddressParameters>";
        records += "<ns3:FinanceParameters><ns3:Payment>" +
                   std::to_string(cod ? site_pages::codKopecks(barcode) : 0u) +
                   "</ns3:Payment><ns3:Value>0</ns3:Value></ns3:FinanceParameters>";
        records += "<ns3:ItemParameters><ns3:Barcode>" + site_pages::escapeHtml(barcode) +
                   "</ns3:Barcode><ns3:MailType><ns3:Id>4</ns3:Id><ns3:Name>Посылка</ns3:Name></ns3:MailType>"
                   "<ns3:MailCtg><ns3:Id>" +
                   std::string(cod ? "3" : "1") + "</ns3:Id><ns3:Name>" +
                   (cod ? "С наложенным платежом" : "Заказное") + "</ns3:Name></ns3:MailCtg><ns3:Mass>" +
                   std::to_string(250 + barcode.size() * 37) + "</ns3:Mass></ns3:ItemParameters>";
        records += "<ns3:OperationParameters><ns3:OperType><ns3:Id>" + std::to_string(step.type) +
                   "</ns3:Id><ns3:Name>" + site_pages::escapeHtml(step.name) +
                   "</ns3:Name></ns3:OperType><ns3:OperAttr><ns3:Id>" + std::to_string(step.attributeCode) +
                   "</ns3:Id><ns3:Name>" + site_pages::escapeHtml(step.attribute) +
                   "</ns3:Name></ns3:OperAttr><ns3:OperDate>" + isoTime(step.when) +
                   "</ns3:OperDate></ns3:OperationParameters>";
        records += "<ns3:UserParameters><ns3:Sndr>ООО «ОТПРАВИТЕЛЬ»</ns3:Sndr><ns3:Rcpn>ИВАНОВ И И</ns3:Rcpn>"
                   "</ns3:UserParameters></ns3:historyRecord>";
    }
    return soap12(
        200, "<ns7:getOperationHistoryResponse xmlns:ns3=\"http://russianpost.org/operationhistory/data\" "
             "xmlns:ns7=\"http://russianpost.org/operationhistory\"><ns3:OperationHistoryData>" +
                 records + "</ns3:OperationHistoryData></ns7:getOperationHistoryResponse>");
}

ApiService::Reply ApiService::payments(const std::string& barcode) {
    std::string events;
    if (site_pages::hasCashOnDelivery(barcode)) {
        const auto story = site_pages::storyOperations(barcode, stageOf_(barcode));
        const std::string sum = std::to_string(site_pages::codKopecks(barcode));
        const auto event = [&](std::int64_t when, int type, std::string_view name, std::string_view index) {
            events += "<PostalOrderEvent Number=\"" + std::to_string(90000 + barcode.size()) +
                      "\" EventDateTime=\"" + isoTime(when) + "\" EventType=\"" + std::to_string(type) +
                      "\" EventName=\"" + std::string(name) + "\" IndexTo=\"101000\" IndexEvent=\"" +
                      std::string(index) + "\" SumPaymentForward=\"" + sum +
                      "\" CountryEventCode=\"RU\" CountryToCode=\"RU\"/>";
        };
        if (!story.empty() && story.back().type == 2 && story.back().attributeCode == 1) {
            event(story.back().when, 1, "Приём", story.back().index);
            event(story.back().when + 3600, 3, "Оплата", "101000");
        }
    }
    return soap12(
        200, "<ns7:PostalOrderEventsForMailResponse "
             "xmlns:ns6=\"http://www.russianpost.org/RTM/DataExchangeESPP/Data\" "
             "xmlns:ns7=\"http://russianpost.org/operationhistory\"><ns6:PostalOrderEventsForMaiOutput>" +
                 events + "</ns6:PostalOrderEventsForMaiOutput></ns7:PostalOrderEventsForMailResponse>");
}

ApiService::Reply ApiService::batch(const std::string& body) {
    const auto document = api::xml::Document::parse(body, kRequestBytes, 32);
    const xmlNode* root = document ? document->root() : nullptr;
    const xmlNode* operation = api::xml::firstElement(child(root, kSoap11, "Body"));
    if (!api::xml::is(root, kSoap11, "Envelope") || !operation) {
        return batchFault("Not a SOAP 1.1 request");
    }
    const Credentials credentials{utf8(child(operation, {}, "login")),
                                  utf8(child(operation, {}, "password"))};
    const bool refused = credentials.login.empty() || credentials.password.empty() ||
                         credentials.password == "wrong" || options_.fault == "authorization";
    if (api::xml::is(operation, kPostServer, "ticketRequest")) {
        count("getTicket");
        if (refused) {
            return ticketError(3, "Неуспешная авторизация клиента при вызове метода");
        }
        std::vector<std::string> barcodes;
        for (const xmlNode* item = api::xml::firstElement(child(operation, {}, "request")); item;
             item = api::xml::nextElement(item)) {
            if (api::xml::is(item, kBatchData, "Item")) {
                barcodes.push_back(utf8Attribute(item, "Barcode"));
            }
        }
        return ticket(barcodes, credentials);
    }
    if (api::xml::is(operation, kPostServer, "answerByTicketRequest")) {
        count("getResponseByTicket");
        if (refused) {
            return answerError(3, "Неуспешная авторизация клиента при вызове метода");
        }
        return ticketAnswer(utf8(child(operation, {}, "ticket")));
    }
    return batchFault("Unknown operation");
}

ApiService::Reply ApiService::ticket(const std::vector<std::string>& barcodes,
                                     const Credentials& credentials) {
    if (options_.fault == "limit" || barcodes.size() > 3000) {
        return ticketError(18, "Превышено максимально допустимое количество отправлений в запросе");
    }
    if (options_.fault == "internal") {
        return ticketError(16, "Внутренняя ошибка работы Сервиса отслеживания");
    }
    if (barcodes.empty()) {
        return ticketError(2, "Формат данных запроса не соответствует установленному настоящим протоколом");
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::string name = text::toUtf8(text::upperCase(text::fromUtf8(credentials.login)));
    std::string id;
    {
        const std::lock_guard lock{mutex_};
        std::array<char, 96> stamp{};
        std::snprintf(stamp.data(), stamp.size(), "%04d%02d%02d%02d%02d%02d%03u", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                      static_cast<unsigned>(given_++ % 1000));
        id = stamp.data() + name;
        tickets_[id] = Ticket{std::chrono::steady_clock::now(), credentials.login, barcodes};
    }
    return soap11(200, "<ns2:ticketResponse xmlns:ns2=\"http://fclient.russianpost.org/postserver\" "
                       "xmlns:ns3=\"http://fclient.russianpost.org\"><value>" +
                           site_pages::escapeHtml(id) + "</value></ns2:ticketResponse>");
}

ApiService::Reply ApiService::ticketAnswer(const std::string& id) {
    Ticket held;
    {
        const std::lock_guard lock{mutex_};
        const auto found = tickets_.find(id);
        if (found == tickets_.end()) {
            return answerError(17, "Время хранения ответа по билету истекло, ответ был удален с сервера");
        }
        held = found->second;
    }
    const auto age = std::chrono::steady_clock::now() - held.givenAt;
    if (options_.fault == "expired" || age >= options_.ticketKeep) {
        return answerError(17, "Время хранения ответа по билету истекло, ответ был удален с сервера");
    }
    if (options_.fault == "notready" || age < options_.ticketWait) {
        return answerError(6, "Ответ по билету ещё не готов");
    }
    if (options_.fault == "internal") {
        return answerError(16, "Внутренняя ошибка работы Сервиса отслеживания");
    }
    std::string items;
    for (const std::string& barcode : held.barcodes) {
        items += "<ns3:Item Barcode=\"" + site_pages::escapeHtml(barcode) + "\">";
        const auto story = site_pages::isSearchableLength(barcode)
                               ? site_pages::storyOperations(barcode, stageOf_(barcode))
                               : std::vector<site_pages::StoryOperation>{};
        if (story.empty()) {
            items += errorElement("ns3:Error", 12, "Сообщение не найдено");
        }
        for (const auto& step : story) {
            items += "<ns3:Operation OperTypeID=\"" + std::to_string(step.type) + "\" OperCtgID=\"" +
                     std::to_string(step.attributeCode) + "\" OperName=\"" +
                     site_pages::escapeHtml(step.name) + "\" DateOper=\"" + dottedTime(step.when) +
                     "\" IndexOper=\"" + step.index + "\"/>";
        }
        items += "</ns3:Item>";
    }
    return soap11(200, "<ns2:answerByTicketResponse xmlns:ns2=\"http://fclient.russianpost.org/postserver\" "
                       "xmlns:ns3=\"http://fclient.russianpost.org\"><value FileName=\"\" FileTypeID=\"2\" "
                       "FileNumber=\"1\" RecipientID=\"1\">" +
                           items + "</value></ns2:answerByTicketResponse>");
}
