#pragma once

// Shared pieces of the skinned-control tests: the application object, a fixture that captures
// the log of a test, and image helpers.

#include "base/log.h"
#include "support/temp_card.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace controls_test {

// The application object made by the tests' main().
inline QApplication& App()
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (app == nullptr) {
        ADD_FAILURE() << "no QApplication: the widget tests need their own main()";
        std::abort();
    }
    return *app;
}

// A test whose fixture holds widgets: the application exists before they are made.
class WidgetTest : public ::testing::Test
{
protected:
    WidgetTest() { App(); }
};

// Runs a test in a fresh working directory with the log on, and reads back its lines.
class LoggedTest : public WidgetTest
{
protected:
    void SetUp() override
    {
        previous_ = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(folder_.Path()));
        velorina::Logger& log = velorina::Logger::Instance();
        log.SetFolder(folder_.Path(QStringLiteral("LOG")));
        log.SetType(3);
        log.SetLevel(3);
        log.SetEnabled(true);
    }
    void TearDown() override
    {
        velorina::Logger::Instance().SetEnabled(false);
        velorina::Logger::Instance().SetFolder({});
        QDir::setCurrent(previous_);
    }

    // The log lines written so far.
    QStringList LogLines() const
    {
        QStringList lines;
        const QDir dir(folder_.Path(QStringLiteral("LOG")));
        for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
            QFile f(dir.filePath(name));
            if (f.open(QIODevice::ReadOnly)) {
                for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n')) {
                    if (!line.trimmed().isEmpty()) {
                        lines << line.trimmed();
                    }
                }
            }
        }
        return lines;
    }
    // How many log lines carry "[className]\t[function]\tmessage".
    int CountLines(const QString& className, const QString& function, const QString& message) const
    {
        const QString tail = QStringLiteral("[%1]\t[%2]\t%3").arg(className, function, message);
        int n = 0;
        for (const QString& line : LogLines()) {
            n += line.endsWith(tail) ? 1 : 0;
        }
        return n;
    }

    testing_support::TempFolder folder_;
    QString previous_;
};

// The widget as drawn, in its own pixels (transparent where it draws nothing).
inline QImage Grab(QWidget& w)
{
    return w.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

inline bool Near(const QColor& a, const QColor& b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

inline bool IsOrange(const QColor& c)
{
    return c.red() > 200 && c.green() > 120 && c.green() < 200 && c.blue() < 80;
}

} // namespace controls_test
