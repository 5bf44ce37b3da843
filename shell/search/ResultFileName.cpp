/*
 * Builds a result path from typed text: folder "out", identifier "a/b" and number 7 give
 * "out/a_b7.html".
 */
#include "search/ResultFileName.h"

QString resultFileName(const QString& folder, const QString& identifier, int number) {
    QString name = identifier;
    for (QChar& character : name) {
        if (character == QLatin1Char('/') || character == QLatin1Char('\\') || character.unicode() < 32 ||
            character.unicode() == 127)
            character = QLatin1Char('_');
    }
    return folder + QLatin1Char('/') + name + QString::number(number) + QStringLiteral(".html");
}
