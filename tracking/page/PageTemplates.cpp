#include "page/PageTemplates.h"

namespace page {

namespace {

constexpr std::u16string_view kHead =
    u"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\"> "
    u"<HTML> "
    u"<HEAD> "
    u"<head> "
    u"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\"> "
    u"<title>Отслеживание РПО</title> "
    u"<style type=\"text/css\"> "
    u".row_HEADER_dark{font-family: Verdana, Arial; font-size: 8pt; font-weight: bold; color: #FFFFFF; "
    u"background-color: #003399;} "
    u".row_1_light{font-family: Verdana, Arial; font-size: 8pt; background-color: #F2F2F2;} "
    u".row_0_light{font-family: Verdana, Arial; font-size: 8pt; background-color: #E6E4F2;} "
    u".page_ERROR{font-family: Verdana, Arial; font-size: 8pt; font-weight: bold; color: #CC0000;} "
    u".page_TEXT{font-family: Verdana, Arial; font-size: 8pt;} "
    u".page_TEXT_bold{font-family: Verdana, Arial; font-size: 8pt; font-weight: bold;} "
    u".page_TITLE{font-family: Verdana, Arial; font-size: 8pt; font-weight: bold; color: #336699; "
    u"margin-top: 0; margin-bottom: 0;} "
    u".body{font-family: Verdana, Arial; font-size: 8pt; text-align: center; background-color: #F9F9F9; "
    u"margin-top: 10px;} "
    u"</style> "
    u"</head> "
    u"<BODY CLASS=\"body\">";

// The alert's \n are the two characters backslash and n: the script turns them into line breaks.
constexpr std::u16string_view kFooter =
    u"</BODY>\n"
    u"</HTML>\n"
    u"<SCRIPT LANGUAGE=\"JavaScript\" TYPE=\"text/javascript\">\n"
    u"function ShowRatesInfo(rateWeight, rateAvia, rateInsurance, rateAdditional)\n"
    u" {\n"
    u"\t"
    uR"js(window.alert('Информация о размерах тарифных сборов:\n\n' + '            Тарифный сбор: ' + rateWeight + ' руб.\n' + '     Включая авиа сбор: ' + rateAvia + ' руб.\n\n' + '           Страховой сбор: ' + rateInsurance + ' руб.\n\n' + 'Дополнительный сбор: ' + rateAdditional + ' руб.');})js"
    u"\n"
    u"</SCRIPT>";

constexpr std::u16string_view kTableHeader =
    u"<TABLE WIDTH=\"910\" CELLSPACING=\"1\" CELLPADDING=\"2\" BORDER=\"0\" ALIGN=\"center\">\n"
    u"<TR CLASS=\"row_HEADER_dark\" ALIGN=\"center\">\n"
    u"<TD WIDTH=\"102\"  >Тарифный сбор</TD>\n"
    u"<TD WIDTH=\"136\" >Включая авиа сбор</TD>\n"
    u"<TD WIDTH=\"112\" >Страховой сбор</TD>\n"
    u"<TD WIDTH=\"152\"  >Дополнительный сбор</TD>\n"
    u"</TR>\n";

constexpr std::u16string_view kRowOpening = u"<TR VALIGN=\"top\" CLASS=\"row_1_light\">";
constexpr std::u16string_view kRowClosing = u"</TR>";
constexpr std::u16string_view kTableClosing = u"</TABLE>";
constexpr std::u16string_view kCellOpening = u"<TD ALIGN=\"center\"> ";
constexpr std::u16string_view kCellClosing = u"</TD>";

} // namespace

std::u16string_view headTemplate() {
    return kHead;
}
std::u16string_view footerTemplate() {
    return kFooter;
}
std::u16string_view tableHeader() {
    return kTableHeader;
}
std::u16string_view rowOpening() {
    return kRowOpening;
}
std::u16string_view rowClosing() {
    return kRowClosing;
}
std::u16string_view tableClosing() {
    return kTableClosing;
}

void appendTariffCell(std::u16string& row, std::u16string_view field) {
    row.append(kCellOpening).append(field).append(kCellClosing);
}

} // namespace page
