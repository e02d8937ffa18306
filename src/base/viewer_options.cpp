#include "base/viewer_options.h"

#include "base/atomic_file.h"
#include "base/digits.h"
#include "base/ini_document.h"
#include "base/log.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <climits>

namespace velorina {

namespace {

constexpr QStringView kDirectorySection = u"DIRECTORY";
constexpr QStringView kOptionSection = u"OPTION";
constexpr QStringView kRootKey = u"ROOT_DIRECTORY";
constexpr QStringView kEventKey = u"EVENT_DIRECTORY";
constexpr QStringView kContinuousKey = u"CONTINUOS_DIRECTORY"; // spelled so
constexpr QStringView kSaveKey = u"SAVE_DIRECTORY";
constexpr QStringView kDriveKey = u"DRIVE_PATH";
constexpr QStringView kPlayKey = u"PLAY_VALUE";
constexpr QStringView kUseLogKey = u"USE_LOG";
constexpr QStringView kLogLevelKey = u"LOG_LEVEL";
constexpr QStringView kLogTypeKey = u"LOG_TYPE";
constexpr QStringView kCh1FlipKey = u"CH1_FLIP";
constexpr QStringView kCh2FlipKey = u"CH2_FLIP";
constexpr QStringView kViewerSection = u"VIEWER";
constexpr QStringView kEventThresholdKey = u"EVENT_THRESHOLD_G";
constexpr QStringView kGroupByTripKey = u"GROUP_BY_TRIP";
constexpr QStringView kSpeedCurveKey = u"SPEED_CURVE";

// The working directory the program started in, taken before main runs (so before any window
// exists); a failure here can only be running out of memory, which ends the program anyway.
const QString gStartupDirectory = QDir::currentPath(); // NOLINT(cert-err58-cpp)

// As the C library's atoi: leading spaces, a sign, the leading digits; 0 when none.
int LeadingNumber(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace()) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    const qsizetype start = i;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
        ++i;
    }
    const long long magnitude = DigitsValue(text.mid(start, i - start));
    return static_cast<int>(negative ? -magnitude : magnitude);
}

// The options the document gives, over the defaults already in options. DRIVE_PATH is not
// read: the field keeps its empty default.
void ReadValues(const IniDocument& ini, ViewerOptions& options)
{
    options.rootDirectory = ini.Value(kDirectorySection, kRootKey);
    options.eventDirectory = ini.Value(kDirectorySection, kEventKey);
    options.continuousDirectory = ini.Value(kDirectorySection, kContinuousKey);

    const QString save = ini.Value(kOptionSection, kSaveKey);
    options.saveDirectory = !save.isEmpty() && QFileInfo(save).isDir() ? save : QDir::currentPath();

    const QString play = ini.Value(kOptionSection, kPlayKey);
    if (AllDigits(play)) {
        const int value = DigitsValue(play);
        options.playValue = value >= 1 && value <= 10 ? value : 5;
    }
    const QString level = ini.Value(kOptionSection, kLogLevelKey);
    if (AllDigits(level)) {
        options.logLevel = DigitsValue(level);
    }
    const QString type = ini.Value(kOptionSection, kLogTypeKey);
    if (AllDigits(type)) {
        options.logType = DigitsValue(type);
    }
    options.useLog = ini.Value(kOptionSection, kUseLogKey).toUpper() == QStringLiteral("TRUE");
    options.ch1Flip = LeadingNumber(ini.Value(kOptionSection, kCh1FlipKey));
    options.ch2Flip = LeadingNumber(ini.Value(kOptionSection, kCh2FlipKey));
    bool thresholdRead = false;
    const double threshold = ini.Value(kViewerSection, kEventThresholdKey).toDouble(&thresholdRead);
    if (thresholdRead && threshold >= ViewerOptions::kMinEventThresholdG &&
        threshold <= ViewerOptions::kMaxEventThresholdG) {
        options.eventThresholdG = threshold;
    }
    options.groupByTrip = ini.Value(kViewerSection, kGroupByTripKey).toUpper() == u"TRUE";
    options.showSpeedCurve = ini.Value(kViewerSection, kSpeedCurveKey).toUpper() == u"TRUE";
}

} // namespace

QString ViewerOptions::DocumentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString ViewerOptions::DefaultPath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    return (folder.isEmpty() ? gStartupDirectory : folder) + QStringLiteral("/option.ini");
}

ViewerOptions ViewerOptions::Load()
{
    return Load(DefaultPath());
}

ViewerOptions ViewerOptions::Load(const QString& path)
{
    ViewerOptions options;
    if (!QFileInfo::exists(path)) {
        Save(options, path);
        return options;
    }
    const IniDocument ini = IniDocument::Read(path);
    if (!ini.IsComplete()) {
        LogEvent(QStringLiteral("option.ini could not be read whole (not a regular file, "
                                "unreadable or over 1 MiB): ") +
                     path,
                 "ViewerOptions", "Load");
        if (!QFileInfo(path).isFile()) {
            return options; // a FIFO or a device: the defaults, as for a missing file
        }
    }

    ReadValues(ini, options);
    return options;
}

FileWriteResult ViewerOptions::Save(const ViewerOptions& options)
{
    return Save(options, DefaultPath());
}

FileWriteResult ViewerOptions::Save(const ViewerOptions& options, const QString& path)
{
    const auto failed = [&path](const QString& reason) {
        LogEvent(QStringLiteral("option.ini not written (%1): %2").arg(reason, path),
                 "ViewerOptions", "Save");
        return FileWriteResult{false, reason};
    };
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return failed(QStringLiteral("its folder cannot be made"));
    }
    // Refuse a device or FIFO before reading it: reading a FIFO would block.
    if (const FileWriteResult replaceable = CheckReplaceable(path); !replaceable) {
        return failed(replaceable.reason);
    }
    IniDocument ini = IniDocument::Read(path); // keeps the lines that are not ours
    if (!ini.IsComplete()) {
        // Writing back what was read would drop the rest of the file.
        return failed(QStringLiteral("the old file could not be read whole"));
    }
    // A value the options cannot hold (a NUL in it, longer than a value is read, not UTF-8)
    // was read as something else; while the option still is what was read from it, the line
    // stays as it is instead of becoming that reading.
    ViewerOptions asRead;
    ReadValues(ini, asRead);
    const auto set = [&ini](QStringView section, QStringView key, const QString& value,
                            bool unchanged) {
        if (!unchanged || ini.ValueIsExact(section, key)) {
            ini.SetValue(section, key, value);
        }
    };
    const auto flag = [](bool on) {
        return on ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    };
    set(kDirectorySection, kRootKey, options.rootDirectory,
        options.rootDirectory == asRead.rootDirectory);
    set(kDirectorySection, kEventKey, options.eventDirectory,
        options.eventDirectory == asRead.eventDirectory);
    set(kDirectorySection, kContinuousKey, options.continuousDirectory,
        options.continuousDirectory == asRead.continuousDirectory);
    set(kOptionSection, kSaveKey, options.saveDirectory,
        options.saveDirectory == asRead.saveDirectory);
    set(kOptionSection, kDriveKey, options.drivePath, options.drivePath == asRead.drivePath);
    set(kOptionSection, kPlayKey, QString::number(options.playValue),
        options.playValue == asRead.playValue);
    set(kOptionSection, kUseLogKey, flag(options.useLog), options.useLog == asRead.useLog);
    set(kOptionSection, kLogLevelKey, QString::number(options.logLevel),
        options.logLevel == asRead.logLevel);
    set(kOptionSection, kLogTypeKey, QString::number(options.logType),
        options.logType == asRead.logType);
    set(kOptionSection, kCh1FlipKey, QString::number(options.ch1Flip),
        options.ch1Flip == asRead.ch1Flip);
    set(kOptionSection, kCh2FlipKey, QString::number(options.ch2Flip),
        options.ch2Flip == asRead.ch2Flip);
    set(kViewerSection, kEventThresholdKey, QString::number(options.eventThresholdG),
        options.eventThresholdG == asRead.eventThresholdG);
    set(kViewerSection, kGroupByTripKey, flag(options.groupByTrip),
        options.groupByTrip == asRead.groupByTrip);
    set(kViewerSection, kSpeedCurveKey, flag(options.showSpeedCurve),
        options.showSpeedCurve == asRead.showSpeedCurve);

    // A temporary file beside the old one, synced and renamed over it once complete.
    const FileWriteResult written = WriteFileAtomically(path, ini.ToBytes());
    return written ? written : failed(written.reason);
}

} // namespace velorina
