/*
 * Looks up user-interface texts by row number and holds the process's language. FindRow
 * binary-searches kRows, which must stay sorted by id. Text takes the chosen language's string and
 * falls back to the other. The language is one atomic integer: SetLanguage writes it, and
 * CurrentLanguage fills it from the system locale when it is first read unset.
 */
#include "base/string_table.h"

#include <QLocale>

#include <algorithm>
#include <atomic>
#include <iterator>

namespace velorina {

namespace {

struct Row
{
    int id;
    const char16_t* english; // nullptr: the row exists only in the Korean table
    const char16_t* korean;  // nullptr: the row exists only in the English table
};

// Sorted by row number.
constexpr Row kRows[] = {
#include "base/string_table_rows.inc"
};

const Row* FindRow(int id)
{
    const auto* it = std::lower_bound(std::begin(kRows), std::end(kRows), id,
                                      [](const Row& r, int key) { return r.id < key; });
    // lower_bound gives the first row not below id; only an equal id is a hit, so a missing row
    // gives nullptr rather than its neighbour.
    return (it != std::end(kRows) && it->id == id) ? it : nullptr;
}

// The process's language, chosen once at start-up from the options; -1: not chosen yet.
std::atomic<int> gLanguage{-1}; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

} // namespace

Language StringTable::SystemLanguage()
{
    const QLocale system = QLocale::system();
    if (system.language() == QLocale::Korean) {
        return Language::Korean;
    }
    // Prefix matching catches entries such as "ko-KR" or "ko" in the preference list even when the
    // locale itself is another language.
    for (const QString& name : system.uiLanguages()) {
        if (name.startsWith(QLatin1String("ko"))) {
            return Language::Korean;
        }
    }
    return Language::English;
}

Language StringTable::CurrentLanguage()
{
    int value = gLanguage.load(std::memory_order_acquire);
    if (value < 0) {
        value = static_cast<int>(SystemLanguage());
        gLanguage.store(value, std::memory_order_release);
    }
    return static_cast<Language>(value);
}

void StringTable::SetLanguage(Language language)
{
    gLanguage.store(static_cast<int>(language), std::memory_order_release);
}

QString StringTable::Text(int row)
{
    return Text(row, CurrentLanguage());
}

QString StringTable::Text(int row, Language language)
{
    const Row* r = FindRow(row);
    if (r == nullptr) {
        return {};
    }
    const char16_t* preferred = language == Language::Korean ? r->korean : r->english;
    const char16_t* other = language == Language::Korean ? r->english : r->korean;
    const char16_t* text = preferred != nullptr ? preferred : other;
    return text != nullptr ? QString::fromUtf16(text) : QString();
}

bool StringTable::HasRow(int row)
{
    return FindRow(row) != nullptr;
}

} // namespace velorina
