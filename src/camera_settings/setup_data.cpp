#include "camera_settings/setup_data.h"

#include "base/atomic_file.h"
#include "base/digits.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>

namespace velorina {

namespace {

constexpr const char* kCardEncoding = "CP949";
constexpr qint64 kMaxCardFileBytes =
    qint64{64} * 1024; // the camera's files are a few hundred bytes
constexpr int kKeyWidth = 24;
constexpr int kValueStart = kKeyWidth + 2; // after ": "

constexpr QStringView kProductKey = u"Product Name";
constexpr QStringView kHwVersionKey = u"H/W Version";
constexpr QStringView kSwVersionKey = u"S/W Version";
constexpr QStringView kShockKey = u"Acc Trigger Level";
constexpr QStringView kVoiceKey = u"REC Audio Enable";
constexpr QStringView kSpeakerKey = u"SPK Vol";
constexpr QStringView kBatteryKey = u"Car Battery Volt";
constexpr QStringView kCutOffKey = u"Battery CutOff Volt";
constexpr QStringView kTimerKey = u"Power Off Timer";
constexpr QStringView kAllocationKey = u"SD Allocation";
constexpr QStringView kHighTempKey = u"High TEMP cut off";
constexpr QStringView kSecurityLedKey = u"Security LED";

// The key as it stands in the file: left-aligned in 24 characters.
QString Padded(QStringView key)
{
    return key.toString().leftJustified(kKeyWidth, u' ');
}

int InRangeOr(int n, int low, int high, int fallback)
{
    return n >= low && n <= high ? n : fallback;
}

} // namespace

QString JoinCardPath(const QString& folder, const QString& name)
{
    QString joined = folder;
    while (joined.size() > 1 && joined.endsWith(u'/')) {
        joined.chop(1);
    }
    if (!joined.endsWith(u'/')) {
        joined += u'/';
    }
    QStringView rest = name;
    while (rest.startsWith(u'/')) {
        rest = rest.mid(1);
    }
    return joined + rest.toString();
}

QString ReadCardFile(const QString& path, CardFileResult* failure)
{
    auto fail = [&](const QString& reason) {
        if (failure != nullptr) {
            *failure = {false, path, reason};
        }
        return QString();
    };
    if (failure != nullptr) {
        *failure = {true, path, {}};
    }
    const QFileInfo info(path);
    if (!info.exists()) {
        return {};
    }
    if (!info.isFile()) { // opening a FIFO would block
        return fail(QStringLiteral("it is not a regular file"));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return fail(file.errorString());
    }
    QStringDecoder decode(kCardEncoding);
    const QString text = decode(file.read(kMaxCardFileBytes));
    QString joined;
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QStringView line = lines[i];
        if (i == lines.size() - 1 && line.isEmpty()) {
            break; // the file ended with a line end
        }
        if (i < lines.size() - 1 && line.endsWith(u'\r')) {
            line.chop(1);
        }
        joined += line;
        joined += u'^';
    }
    return joined;
}

CardFileResult WriteCardFile(const QString& folder, const QString& name, const QString& text)
{
    const QString path = JoinCardPath(folder, name);
    if (!QFileInfo(folder).isDir() && ::mkdir(QFile::encodeName(folder).constData(), 0777) != 0) {
        char buffer[256] = {};
        return {
            false, path,
            QStringLiteral("the folder %1 cannot be made: %2")
                .arg(folder, QString::fromLocal8Bit(::strerror_r(errno, buffer, sizeof buffer)))};
    }
    QString lines = text;
    lines.replace(u'\n', QStringLiteral("\r\n"));
    QStringEncoder encode(kCardEncoding);
    const QByteArray bytes = encode(lines);
    const FileWriteResult written = WriteFileAtomically(path, bytes);
    return {written.ok, path, written.reason};
}

CKelSetupData::CKelSetupData() : folder(QDir::currentPath()) {}

QString CKelSetupData::SettingFolder() const
{
    return JoinCardPath(folder, QStringLiteral("setting"));
}

QString CKelSetupData::SetupFilePath() const
{
    return JoinCardPath(SettingFolder(), setupFileName);
}

QString CKelSetupData::TimeFilePath() const
{
    return JoinCardPath(folder, timeFileName);
}

bool CKelSetupData::ReadSetup()
{
    const QString text = ReadCardFile(SetupFilePath(), &lastFailure_);
    if (!text.isEmpty()) {
        ReadSetupText(text);
    }
    return lastFailure_.ok;
}

void CKelSetupData::ReadSetupText(const QString& text)
{
    const CKelSetupData fresh;
    for (QStringView line : QStringView(text).split(u'^', Qt::SkipEmptyParts)) {
        const QStringView key = line.left(kKeyWidth);
        const QStringView value = line.size() > kValueStart ? line.mid(kValueStart) : QStringView();
        if (AllDigits(value)) {
            const int n = DigitsValue(value);
            if (key == Padded(kShockKey)) {
                shockLevel = InRangeOr(n, 1, 5, 4);
            } else if (key == Padded(kVoiceKey)) {
                voiceRecord = InRangeOr(n, 0, 1, 1);
            } else if (key == Padded(kSpeakerKey)) {
                speakerVolume = InRangeOr(n, 0, 4, 3);
            } else if (key == Padded(kBatteryKey)) {
                truckBattery = n == 1 ? 1 : 0;
            } else if (key == Padded(kCutOffKey)) {
                cutOffVoltage = InRangeOr(n, 0, 4, 2);
            } else if (key == Padded(kTimerKey)) {
                powerOffTimer = InRangeOr(n, 0, 5, 1);
            } else if (key == Padded(kAllocationKey)) {
                // A scheme the dialog cannot show would be written back as the default one
                // anyway; take the new record's value now.
                sdAllocation = InRangeOr(n, 0, 3, fresh.sdAllocation);
            } else if (key == Padded(kHighTempKey)) {
                highTempCutOff = InRangeOr(n, 0, 1, fresh.highTempCutOff);
            } else if (key == Padded(kSecurityLedKey)) {
                securityLed = InRangeOr(n, 0, 1, fresh.securityLed);
            }
        }
        if (key == Padded(kProductKey)) {
            productName = value.toString();
        } else if (key == Padded(kHwVersionKey)) {
            hwVersion = value.toString();
        } else if (key == Padded(kSwVersionKey)) {
            swVersion = value.toString();
        }
    }
}

QString CKelSetupData::MakeSetupText() const
{
    auto line = [](QStringView key, const QString& value) {
        return Padded(key) + QStringLiteral(": ") + value;
    };
    auto number = [&](QStringView key, int value) {
        return line(key, QString::number(value));
    };
    const QStringList lines = {
        line(kProductKey, productName),       QString(),
        line(kHwVersionKey, hwVersion),       QString(),
        line(kSwVersionKey, swVersion),       QString(),
        number(kShockKey, shockLevel),        number(kVoiceKey, voiceRecord),
        number(kSpeakerKey, speakerVolume),   number(kBatteryKey, truckBattery),
        number(kCutOffKey, cutOffVoltage),    number(kTimerKey, powerOffTimer),
        number(kAllocationKey, sdAllocation), number(kHighTempKey, highTempCutOff),
        number(kSecurityLedKey, securityLed),
    };
    return lines.join(u'\n'); // no line end after the last line
}

bool CKelSetupData::WriteSetup()
{
    lastFailure_ = WriteCardFile(SettingFolder(), setupFileName, MakeSetupText());
    return lastFailure_.ok;
}

QString CKelSetupData::MakeTimeText()
{
    const QDateTime now = QDateTime::currentDateTime();
    if (clockDate.isEmpty()) {
        const QDate d = now.date();
        clockDate = QString::asprintf("%.2d/%.2d/%.2d", d.year() - 2000, d.month(), d.day());
    }
    if (clockTime.isEmpty()) {
        const QTime t = now.time();
        clockTime = QString::asprintf("%.2d:%.2d:%.2d", t.hour(), t.minute(), t.second());
    }
    return clockDate + u'\n' + clockTime + u'\n';
}

} // namespace velorina
