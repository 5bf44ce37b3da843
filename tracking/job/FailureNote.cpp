#include "job/FailureNote.h"

#include <string>

LineList LoginNote(std::u16string_view errorText) {
    std::u16string note = u"Ошибка автаризации\n ";
    note += errorText;
    note += u" \nпопробуйте еще раз.";
    return LineList(note);
}

LineList SearchNote(std::u16string_view errorText) {
    std::u16string note = u"Не известная ощибка\n ";
    note += errorText;
    note += u"\n попробуйте еще раз.";
    return LineList(note);
}
