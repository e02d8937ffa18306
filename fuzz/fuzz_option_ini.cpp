// libFuzzer target: the option file reader and its rewrite.

#include "base/ini_document.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    velorina::IniDocument ini = velorina::IniDocument::Parse(
        QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    ini.Value(u"OPTION", u"PLAY_VALUE");
    ini.SetValue(u"OPTION", u"PLAY_VALUE", QStringLiteral("5"));
    ini.SetValue(u"NEW", u"KEY", QStringLiteral("value"));
    const QByteArray rewritten = ini.ToBytes();
    // A rewritten document reads back the values it was given.
    const velorina::IniDocument again = velorina::IniDocument::Parse(rewritten);
    if (again.Value(u"NEW", u"KEY") != QStringLiteral("value")) {
        __builtin_trap();
    }
    return 0;
}
