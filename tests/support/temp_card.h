#pragma once

#include <QString>
#include <QTemporaryDir>

namespace testing_support {

// The folder of sample cards written for this test run (VELORINA_TEST_CARDS), or empty.
QString TestCardsFolder();

// A scratch folder that is removed with the object.
class TempFolder
{
public:
    TempFolder();
    QString Path(const QString& relative = {}) const;

private:
    QTemporaryDir dir_;
};

} // namespace testing_support
