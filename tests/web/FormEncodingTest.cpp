#include "web/FormEncoding.h"

#include <gtest/gtest.h>

namespace {

TEST(FormEncoding, Texts) {
    struct Case {
        std::u16string text;
        std::string expected;
    };
    const std::u16string loneHigh(1, u'\xd83d');
    const std::u16string loneLow(1, u'\xdc00');
    for (const auto& c : {
             Case{u"AZaz09*-._", "AZaz09*-._"},
             Case{u"a b", "a+b"},
             Case{u"a+b", "a%2Bb"},
             Case{u"a=b&c", "a%3Db%26c"},
             Case{u"~!'()", "%7E%21%27%28%29"},
             Case{u"Ж", "%D0%96"},
             Case{u"€", "%E2%82%AC"},
             Case{u"😀", "%F0%9F%98%80"},
             Case{u"x" + loneHigh + u"y", "x&#55357;y"},
             Case{loneLow, "&#56320;"},
             Case{u"%CF", "%25CF"},
             Case{u"", ""},
         }) {
        EXPECT_EQ(encodeFormText(c.text), c.expected);
    }
}

TEST(FormEncoding, Fields) {
    struct Case {
        std::vector<std::u16string> fields;
        std::string expected;
    };
    for (const auto& c : {
             Case{{u"password=a=b"}, "password=a%3Db"},
             Case{{u"login="}, "login="},
             Case{{u"no equals here"}, "no+equals+here"},
             Case{{u"=value"}, "=value"},
             Case{{u"q=two words", u"p=1+1"}, "q=two+words&p=1%2B1"},
             Case{{u"name=Иван"}, "name=%D0%98%D0%B2%D0%B0%D0%BD"},
             Case{{u"barCodeSearchBtn=%CF%EE%E8%F1%EA"}, "barCodeSearchBtn=%25CF%25EE%25E8%25F1%25EA"},
             Case{{}, ""},
         }) {
        EXPECT_EQ(encodeForm(c.fields), c.expected);
    }
}

TEST(FormEncoding, LoginAndSearchBodies) {
    EXPECT_EQ(encodeForm({u"action=login", u"login=abcd", u"password=Ab3dEf7h", u"submit=OK"}),
              "action=login&login=abcd&password=Ab3dEf7h&submit=OK");
    EXPECT_EQ(encodeForm({u"action=search", u"searchType=barCode", u"show_form=yes", u"barCode=RA123456785RU",
                          u"page=1", u"barCodeSearchBtn=%CF%EE%E8%F1%EA"}),
              "action=search&searchType=barCode&show_form=yes&barCode=RA123456785RU&page=1&"
              "barCodeSearchBtn=%25CF%25EE%25E8%25F1%25EA");
}

} // namespace
