// libFuzzer target: the camera's settings file as the card gives it (CP949 text, CR LF lines),
// read into the settings record and written out again.

#include "camera_settings/setup_data.h"

#include <QStringDecoder>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QStringDecoder cp949("CP949");
    QString text =
        cp949(QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    // The card file reader joins the lines with "^".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("^"));
    velorina::CKelSetupData record;
    record.ReadSetupText(text);
    (void)record.MakeSetupText();
    return 0;
}
