#pragma once

#include <QString>

namespace velorina {

// The outcome of reading or writing one of the camera's files: the file and, on failure, why.
struct CardFileResult
{
    bool ok = true;
    QString path;      // the file concerned
    QString reason;    // empty when ok
    bool link = false; // refused: the file, or its folder on the card, is a symbolic link

    explicit operator bool() const { return ok; }
};

// A camera settings record: the settings the camera reads from its card.
class CSetupDataEx
{
public:
    CSetupDataEx() = default;
    virtual ~CSetupDataEx() = default;
    CSetupDataEx(const CSetupDataEx&) = default;
    CSetupDataEx& operator=(const CSetupDataEx&) = default;
    CSetupDataEx(CSetupDataEx&&) = default;
    CSetupDataEx& operator=(CSetupDataEx&&) = default;

    // Fills the record from the card. False only when a settings file exists but cannot be
    // read (LastFailure says which and why); a card without one leaves the record as it is.
    virtual bool ReadSetup() { return true; }
    // Writes the record to the card. False when nothing could be written (LastFailure says
    // which file and why); the card's previous file is then left as it was.
    virtual bool WriteSetup() { return true; }
    // The settings file's text, lines separated by "\n".
    virtual QString MakeSetupText() const { return {}; }

    const CardFileResult& LastFailure() const { return lastFailure_; }

protected:
    CardFileResult lastFailure_;
};

// The settings of the Velorina camera: "setup.cfg" in the card's "setting" folder and the clock
// file "time.cfg" at the card's root.
class CKelSetupData : public CSetupDataEx
{
public:
    // A new record: the values "restore defaults" brings back. Its folder is empty: no card is
    // chosen, so nothing is read and a write is refused until the folder is set.
    CKelSetupData();

    bool ReadSetup() override;
    bool WriteSetup() override;
    QString MakeSetupText() const override;
    // Takes the values of a settings file's text as ReadCardFile gives it (lines joined by
    // "^"); lines it does not know, and values out of their range, are skipped or fall back.
    void ReadSetupText(const QString& text);

    // The clock file's text: clockDate and clockTime, each followed by "\n". An empty date or
    // time is first set to the local date ("yy/MM/dd") or time ("HH:mm:ss") of now.
    QString MakeTimeText();

    QString SettingFolder() const; // folder/setting
    QString SetupFileName() const; // setting/setup.cfg, on the card
    QString SetupFilePath() const; // folder/setting/setup.cfg
    QString TimeFilePath() const;  // folder/time.cfg

    QString folder; // the card's folder, as the user chose it; empty: none
    QString timeFileName = QStringLiteral("time.cfg");
    QString setupFileName = QStringLiteral("setup.cfg");
    QString productName = QStringLiteral("Velorina");
    QString hwVersion = QStringLiteral("V1.0.0");
    QString swVersion;
    QString clockDate;      // "yy/MM/dd"
    QString clockTime;      // "HH:mm:ss"
    int shockLevel = 4;     // 1..5, very low to very high sensitivity
    int voiceRecord = 1;    // 0..1
    int speakerVolume = 3;  // 0..4, mute to very loud
    int truckBattery = 0;   // 0 car (12 V), 1 truck (24 V)
    int cutOffVoltage = 3;  // 0..4, index into the car or truck voltages
    int powerOffTimer = 2;  // 0..5, off, 6, 12, 24, 48, 60 hours
    int sdAllocation = 0;   // 0 default, 1 A-Type, 2 B-Type, 3 C-Type
    int securityLed = 1;    // 0..1
    int highTempCutOff = 0; // 0..1
};

// folder and name joined by exactly one "/".
QString JoinCardPath(const QString& folder, const QString& name);

// Files on a card are reached from the card's folder (where the user chose the card; links on
// the way there are the user's and are followed) by name, which may go through the one
// sub-folder the camera uses ("setting/setup.cfg"). Nothing below the card's folder is followed
// if it is a symbolic link: a card may have been prepared elsewhere, and its link would make
// the viewer read or replace a file of the user's. Such a link is refused (link set) and it and
// what it points to stay as they were. An empty or relative folder is no card: nothing is read
// from or written to the working folder.

// The lines of the camera text file name on the card in folder (CP949), each followed by "^";
// empty when the file does not exist. A file that exists but cannot be read (no permission,
// not a regular file, a link) also gives an empty text, and failure (when given) says why.
QString ReadCardFile(const QString& folder, const QString& name, CardFileResult* failure = nullptr);

// Writes text as the camera text file name on the card in folder: "\n" becomes CR LF, CP949,
// replacing any old file atomically (a temporary file created exclusively beside it, renamed
// over it). A missing sub-folder is made. On failure the old file stays.
CardFileResult WriteCardFile(const QString& folder, const QString& name, const QString& text);

// The name new code uses (the camera software's own name is kept for the existing code).
using CameraSettings = CKelSetupData;

} // namespace velorina
