/*
 * Reads and writes the camera's text files in a chosen card folder, and converts between the
 * card's CP949 bytes and QString. Each path step is opened through a descriptor, so symbolic
 * links, FIFOs and devices on the card are refused rather than followed or opened. ReadCardFile
 * returns a file's lines joined with '^'. CKelSetupData::ReadSetupText parses that text into
 * settings, clamping each number to its range. MakeSetupText builds padded "key: value" lines,
 * which WriteSetup passes to WriteCardFile, and lastFailure_ keeps the outcome of the last read or
 * write.
 */
#include "camera_settings/setup_data.h"

#include "base/atomic_file.h"
#include "base/digits.h"
#include "base/system_error.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace velorina {

namespace {

constexpr const char* kCardEncoding = "CP949";
// ReadUpTo stops at this many bytes, so anything beyond them is never read.
constexpr qint64 kMaxCardFileBytes =
    qint64{64} * 1024; // the camera's files are a few hundred bytes
constexpr int kKeyWidth = 24;
constexpr QStringView kSettingFolder = u"setting";
// The value starts at column 26. For example, "SPK Vol" padded to 24 characters, then ": 3", gives
// the value "3".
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
    // leftJustified does not truncate, so a key longer than 24 characters would keep its length
    // and never equal the 24-character prefix ReadSetupText compares against.
    return key.toString().leftJustified(kKeyWidth, u' ');
}

int InRangeOr(int n, int low, int high, int fallback)
{
    // Both bounds are inclusive. For example, InRangeOr(7, 1, 5, 4) gives 4 and InRangeOr(5, 1, 5,
    // 4) gives 5.
    return n >= low && n <= high ? n : fallback;
}

// An open file descriptor, closed with the object.
class Descriptor
{
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    // Swapping hands this object's previous descriptor to the moved-from one, which closes it when
    // it is destroyed.
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        std::swap(fd_, other.fd_);
        return *this;
    }

    bool IsOpen() const { return fd_ >= 0; }
    int Get() const { return fd_; }

private:
    int fd_ = -1;
};

QString LinkReason()
{
    return QStringLiteral("it is a symbolic link, which is not followed on a card");
}

// A card's folder is where the user chose it: never empty (no card chosen) and never relative
// to the working folder.
bool IsCardFolder(const QString& folder)
{
    return !folder.isEmpty() && QDir::isAbsolutePath(folder);
}

struct CardName
{
    QByteArray subFolder; // empty for a file at the card's root
    QByteArray fileName;
};

// "setting/setup.cfg": the one sub-folder the camera uses and the file's name.
CardName SplitCardName(const QString& name)
{
    // For example, "/setting/setup.cfg" gives the sub-folder "setting" and the file "setup.cfg",
    // while "time.txt" gives an empty sub-folder. A deeper name keeps its inner slashes in the
    // sub-folder, and OpenCardSubFolder then refuses it with EINVAL.
    QString rest = name;
    while (rest.startsWith(u'/')) {
        rest.remove(0, 1);
    }
    const qsizetype slash = rest.lastIndexOf(u'/');
    if (slash < 0) {
        return {{}, QFile::encodeName(rest)};
    }
    return {QFile::encodeName(rest.left(slash)), QFile::encodeName(rest.mid(slash + 1))};
}

// The card's own folder: a link on the way to it is the user's choice and is followed.
Descriptor OpenCardRoot(const QString& folder, int* error)
{
    // O_DIRECTORY makes a non-folder fail with ENOTDIR. There is no O_NOFOLLOW here, so a link
    // naming the card folder is followed.
    Descriptor root(
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    *error = root.IsOpen() ? 0 : errno;
    return root;
}

// A folder on the card, never through a symbolic link (ELOOP); made when missing and create.
Descriptor OpenCardSubFolder(const Descriptor& root, const QByteArray& name, bool create,
                             int* error)
{
    // One folder below the card's, never a path through others or out of the card.
    if (name.contains('/') || name == "." || name == "..") {
        *error = EINVAL;
        return {};
    }
    struct stat st
    {};
    // AT_SYMLINK_NOFOLLOW reports the entry itself, so a link is seen as a link rather than as its
    // target.
    const bool exists = ::fstatat(root.Get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
        *error = ELOOP;
        return {};
    }
    // errno is read only when fstatat failed. EEXIST counts as made, since the folder may appear
    // between the look and the mkdirat. When create is false, the error left is fstatat's.
    const bool made = !exists && errno == ENOENT && create &&
                      (::mkdirat(root.Get(), name.constData(), 0777) == 0 || errno == EEXIST);
    if (!exists && !made) {
        *error = errno; // of the look or of the making
        return {};
    }
    // O_NOFOLLOW also catches a folder replaced by a link after the fstatat above: openat then
    // fails with ELOOP.
    Descriptor folder(
        ::openat(root.Get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    *error = folder.IsOpen() ? 0 : errno;
    return folder;
}

// At most limit bytes of fd.
bool ReadUpTo(int fd, qint64 limit, QByteArray* bytes, int* error)
{
    // The buffer is sized to the limit first and trimmed to what was read. EINTR retries the read,
    // and a read of 0 is the end of the file.
    bytes->resize(limit);
    qint64 done = 0;
    while (done < limit) {
        const ssize_t n = ::read(fd, bytes->data() + done, static_cast<size_t>(limit - done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            *error = errno;
            return false;
        }
        if (n == 0) {
            break;
        }
        done += n;
    }
    bytes->resize(done);
    return true;
}

} // namespace

QString JoinCardPath(const QString& folder, const QString& name)
{
    QString joined = folder;
    // Trailing slashes are dropped, but a lone "/" is kept. For example, ("/media/card//",
    // "/setting") gives "/media/card/setting". An empty folder gives "/" followed by the name.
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

QString ReadCardFile(const QString& folder, const QString& name, CardFileResult* failure)
{
    const QString path = JoinCardPath(folder, name);
    // Each failure records the full path and its reason. The link flag is set only for refusals
    // caused by a symbolic link.
    auto fail = [&](const QString& reason, bool link = false) {
        if (failure != nullptr) {
            *failure = {false, path, reason, link};
        }
        return QString();
    };
    // The result starts as success. A missing card folder, sub-folder or file returns empty text
    // with ok still true, so the caller cannot tell absence from an empty file.
    if (failure != nullptr) {
        *failure = {true, path, {}};
    }
    if (!IsCardFolder(folder)) {
        return {}; // no card chosen: nothing to read
    }
    const auto [subFolder, fileName] = SplitCardName(name);
    int error = 0;
    const Descriptor root = OpenCardRoot(folder, &error);
    if (!root.IsOpen()) {
        return error == ENOENT || error == ENOTDIR ? QString() : fail(SystemReason(error));
    }
    Descriptor files;
    const Descriptor* where = &root;
    if (!subFolder.isEmpty()) {
        files = OpenCardSubFolder(root, subFolder, false, &error);
        if (!files.IsOpen()) {
            if (error == ENOENT || error == ENOTDIR) {
                return {}; // no such folder, so no file
            }
            if (error == ELOOP) {
                return fail(LinkReason(), true);
            }
            return fail(SystemReason(error));
        }
        where = &files;
    }
    // The entry itself first: a link is not followed, and a FIFO or a device is not opened
    // (opening a FIFO would block).
    struct stat st
    {};
    if (::fstatat(where->Get(), fileName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? QString() : fail(SystemReason(errno));
    }
    if (S_ISLNK(st.st_mode)) {
        return fail(LinkReason(), true);
    }
    if (!S_ISREG(st.st_mode)) {
        return fail(QStringLiteral("it is not a regular file"));
    }
    // O_NONBLOCK keeps the open from blocking if the entry was replaced by a FIFO after the
    // fstatat, and the fstat below checks again that what was opened is a regular file.
    const Descriptor file(::openat(where->Get(), fileName.constData(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.IsOpen()) {
        return errno == ELOOP ? fail(LinkReason(), true) : fail(SystemReason(errno));
    }
    if (::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return fail(QStringLiteral("it is not a regular file"));
    }
    QByteArray bytes;
    if (!ReadUpTo(file.Get(), kMaxCardFileBytes, &bytes, &error)) {
        return fail(SystemReason(error));
    }
    // Every line, the last included, is followed by '^', and a CR before each LF is dropped. For
    // example, "A\r\nB\r\n" splits into "A\r", "B\r" and "", giving "A^B^". A final line without a
    // line end keeps any '\r'.
    QStringDecoder decode(kCardEncoding);
    const QString text = decode(bytes);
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
    if (!IsCardFolder(folder)) {
        return {false, path, QStringLiteral("no card has been chosen")};
    }
    const auto [subFolder, fileName] = SplitCardName(name);
    // This path is used only in messages, so a failure names the folder that could not be made.
    const QString subFolderPath = JoinCardPath(folder, QFile::decodeName(subFolder));
    const auto cannotMake = [&](int error) {
        return CardFileResult{false, path,
                              QStringLiteral("the folder %1 cannot be made: %2")
                                  .arg(subFolderPath, SystemReason(error))};
    };
    int error = 0;
    const Descriptor root = OpenCardRoot(folder, &error);
    if (!root.IsOpen()) {
        // When a sub-folder is wanted, failing to open the card folder is reported as that
        // sub-folder not being made.
        return subFolder.isEmpty() ? CardFileResult{false, path, SystemReason(error)}
                                   : cannotMake(error);
    }
    Descriptor files;
    const Descriptor* where = &root;
    if (!subFolder.isEmpty()) {
        files = OpenCardSubFolder(root, subFolder, true, &error);
        if (!files.IsOpen()) {
            if (error == ELOOP) {
                return {false, subFolderPath, LinkReason(), true};
            }
            return cannotMake(error);
        }
        where = &files;
    }
    QString lines = text;
    // Line ends become CR LF before encoding to CP949. WriteFileAtomicallyAt's link flag is
    // reported with the same reason ReadCardFile gives.
    lines.replace(u'\n', QStringLiteral("\r\n"));
    QStringEncoder encode(kCardEncoding);
    const QByteArray bytes = encode(lines);
    const FileWriteResult written =
        WriteFileAtomicallyAt(where->Get(), QFile::decodeName(fileName), bytes);
    return {written.ok, path, written.link ? LinkReason() : written.reason, written.link};
}

CKelSetupData::CKelSetupData() = default;

QString CKelSetupData::SettingFolder() const
{
    return JoinCardPath(folder, kSettingFolder.toString());
}

QString CKelSetupData::SetupFileName() const
{
    // This is relative to the card, "setting/" plus the file name, because ReadCardFile and
    // WriteCardFile join it to folder themselves.
    return JoinCardPath(kSettingFolder.toString(), setupFileName);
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
    // Empty text leaves every field as it was. The result is true also when the file is simply
    // absent.
    const QString text = ReadCardFile(folder, SetupFileName(), &lastFailure_);
    if (!text.isEmpty()) {
        ReadSetupText(text);
    }
    return lastFailure_.ok;
}

void CKelSetupData::ReadSetupText(const QString& text)
{
    // This default-constructed record supplies the fallbacks for the last three numeric keys.
    const CKelSetupData fresh;
    for (QStringView line : QStringView(text).split(u'^', Qt::SkipEmptyParts)) {
        // A line shorter than 27 characters has an empty value. Numeric keys and text keys are
        // checked separately, so the three text keys take their value as written, digits or not.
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
                // Any value other than 1, out of range or not, becomes 0.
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
    // The three text lines are each followed by an empty line. ReadSetupText skips empty parts, so
    // these blank lines do not affect a later read.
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
    // WriteCardFile turns these '\n' into CR LF when it writes the file.
    return lines.join(u'\n'); // no line end after the last line
}

bool CKelSetupData::WriteSetup()
{
    lastFailure_ = WriteCardFile(folder, SetupFileName(), MakeSetupText());
    return lastFailure_.ok;
}

QString CKelSetupData::MakeTimeText()
{
    const QDateTime now = QDateTime::currentDateTime();
    // Only empty fields are filled, from the local clock, as a two-digit year (year minus 2000)
    // with month and day, and as hours, minutes and seconds. The values are stored, so later calls
    // repeat them instead of reading the clock again.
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
