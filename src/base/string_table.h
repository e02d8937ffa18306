#pragma once

#include <QString>

namespace velorina {

enum class Language
{
    English,
    Korean
};

// The user-interface texts by row number, in English and Korean.
//
// The language is chosen once from the system locale (Korean when LANG/LANGUAGE say so,
// otherwise English) and may be set explicitly, e.g. from a command-line flag.
class StringTable
{
public:
    static Language SystemLanguage();
    static Language CurrentLanguage();
    static void SetLanguage(Language language);

    // The row's text in the current language; empty for a row that does not exist. A row
    // that exists in one language only is shown in that language in both.
    static QString Text(int row);
    static QString Text(int row, Language language);
    static bool HasRow(int row);
};

} // namespace velorina
