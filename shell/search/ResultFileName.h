#pragma once

#include <QString>

// The path of a result file: folder, "/", the identifier as typed, the number in decimal, ".html".
// Characters that would change the path (the separators "/" and "\", NUL and the other control
// characters) become "_" in the file name; the identifier itself is not changed anywhere else.
QString resultFileName(const QString& folder, const QString& identifier, int number);
