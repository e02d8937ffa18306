/*
 * Loads and stores the viewer's options in an INI file, under fixed keys in the DIRECTORY and
 * OPTION sections, through IniDocument. Load writes the defaults first when the file is missing,
 * then checks the save folder and the numbers, keeping a field's default when its text does not
 * qualify. Save rereads the file so unrelated lines survive, sets every key it knows, and replaces
 * the file only after all its bytes are written.
 */
#include "app/viewer_options.h"

#include "app/ini_document.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <climits>

namespace velorina {

namespace {

const QString kDirectorySection = QStringLiteral("DIRECTORY");
const QString kOptionSection = QStringLiteral("OPTION");
const QString kRootKey = QStringLiteral("ROOT_DIRECTORY");
const QString kEventKey = QStringLiteral("EVENT_DIRECTORY");
const QString kContinuousKey = QStringLiteral("CONTINUOS_DIRECTORY"); // spelled so
const QString kSaveKey = QStringLiteral("SAVE_DIRECTORY");
const QString kDriveKey = QStringLiteral("DRIVE_PATH");
const QString kPlayKey = QStringLiteral("PLAY_VALUE");
const QString kUseLogKey = QStringLiteral("USE_LOG");
const QString kLogLevelKey = QStringLiteral("LOG_LEVEL");
const QString kLogTypeKey = QStringLiteral("LOG_TYPE");
const QString kCh1FlipKey = QStringLiteral("CH1_FLIP");
const QString kCh2FlipKey = QStringLiteral("CH2_FLIP");

// The working directory the program started in, taken before main runs.
const QString g_startupDirectory = QDir::currentPath();

bool AllDigits(QStringView text)
{
    // An empty value fails here, so a missing key leaves a numeric field at its default rather
    // than setting it to zero.
    if (text.isEmpty()) {
        return false;
    }
    for (QChar c : text) {
        if (c < u'0' || c > u'9') {
            return false;
        }
    }
    return true;
}

// The number of a text of digits only, saturated at INT_MAX.
int DigitsValue(QStringView digits)
{
    long long v = 0;
    for (QChar c : digits) {
        // Clamping at each step keeps v under eleven times INT_MAX, so "99999999999" gives INT_MAX
        // and the long long never overflows.
        v = std::min<long long>(v * 10 + (c.unicode() - u'0'), INT_MAX);
    }
    return static_cast<int>(v);
}

// As the C library's atoi: leading spaces, a sign, the leading digits; 0 when none.
int LeadingNumber(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace()) {
        ++i;
    }
    bool negative = false;
    // Only one sign is taken: "+-5" stops at the '-' and gives 0, while "  -12ab" gives -12.
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    const qsizetype start = i;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
        ++i;
    }
    const long long magnitude = DigitsValue(text.mid(start, i - start));
    // Negating a saturated magnitude stays in range: "-99999999999" gives -INT_MAX, not INT_MIN.
    return static_cast<int>(negative ? -magnitude : magnitude);
}

} // namespace

QString ViewerOptions::DocumentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString ViewerOptions::DefaultPath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    // When Qt reports no configuration folder, the file goes in the directory the program started
    // in, not in whatever directory is current now.
    return (folder.isEmpty() ? g_startupDirectory : folder) + QStringLiteral("/option.ini");
}

ViewerOptions ViewerOptions::Load()
{
    return Load(DefaultPath());
}

ViewerOptions ViewerOptions::Load(const QString& path)
{
    ViewerOptions options;
    // A missing file is created with the defaults; if that save fails, the result is ignored and
    // the defaults are still returned.
    if (!QFileInfo::exists(path)) {
        Save(options, path);
        return options;
    }
    const IniDocument ini = IniDocument::Read(path);

    options.rootDirectory = ini.Value(kDirectorySection, kRootKey);
    options.eventDirectory = ini.Value(kDirectorySection, kEventKey);
    options.continuousDirectory = ini.Value(kDirectorySection, kContinuousKey);

    const QString save = ini.Value(kOptionSection, kSaveKey);
    // An empty SAVE_DIRECTORY, or one that is not a folder, falls back to the directory that is
    // current when Load runs.
    options.saveDirectory = !save.isEmpty() && QFileInfo(save).isDir() ? save : QDir::currentPath();

    const QString play = ini.Value(kOptionSection, kPlayKey);
    if (AllDigits(play)) {
        const int value = DigitsValue(play);
        // Digits outside 1 to 10 become 5: "0" and "11" both give 5, while "abc" or "-3" skip this
        // branch and keep the default.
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
    // Only TRUE, in any letter case, turns logging on; "1" or "yes" leave it off.
    options.useLog = ini.Value(kOptionSection, kUseLogKey).toUpper() == QStringLiteral("TRUE");
    // The flip values follow the atoi rules, so " 1x" gives 1 and text without digits gives 0.
    options.ch1Flip = LeadingNumber(ini.Value(kOptionSection, kCh1FlipKey));
    options.ch2Flip = LeadingNumber(ini.Value(kOptionSection, kCh2FlipKey));
    // DRIVE_PATH is not read: the field keeps its empty default.
    return options;
}

bool ViewerOptions::Save(const ViewerOptions& options)
{
    return Save(options, DefaultPath());
}

bool ViewerOptions::Save(const ViewerOptions& options, const QString& path)
{
    // The folder is created first, because the save file cannot be opened inside a missing one.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return false;
    }
    IniDocument ini = IniDocument::Read(path); // keeps the lines that are not ours
    ini.SetValue(kDirectorySection, kRootKey, options.rootDirectory);
    ini.SetValue(kDirectorySection, kEventKey, options.eventDirectory);
    ini.SetValue(kDirectorySection, kContinuousKey, options.continuousDirectory);
    ini.SetValue(kOptionSection, kSaveKey, options.saveDirectory);
    ini.SetValue(kOptionSection, kDriveKey, options.drivePath);
    ini.SetValue(kOptionSection, kPlayKey, QString::number(options.playValue));
    ini.SetValue(kOptionSection, kUseLogKey,
                 options.useLog ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    ini.SetValue(kOptionSection, kLogLevelKey, QString::number(options.logLevel));
    ini.SetValue(kOptionSection, kLogTypeKey, QString::number(options.logType));
    ini.SetValue(kOptionSection, kCh1FlipKey, QString::number(options.ch1Flip));
    ini.SetValue(kOptionSection, kCh2FlipKey, QString::number(options.ch2Flip));

    // A temporary file beside the old one, renamed over it once complete.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    const QByteArray bytes = ini.ToBytes();
    // QSaveFile (Qt 6.4) does not see a write that stops part way (file size limit, full
    // disk): it would rename a cut file over the old one. Flush and measure before commit.
    if (file.write(bytes) != bytes.size() || !file.flush() || file.size() != bytes.size()) {
        // Cancelling discards the temporary file, so the old option file stays as it was.
        file.cancelWriting();
        return false;
    }
    // commit renames the temporary file over the target and reports whether that worked.
    return file.commit();
}

} // namespace velorina
