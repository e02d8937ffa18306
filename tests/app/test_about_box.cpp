#include "app/about_box.h"
#include "controls/bitmap_button.h"
#include "velorina_version.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace velorina;

namespace {

// The box as shown: 291 x 159, the version line from the build system, OK at its place.
TEST(AboutBox, ShowsTheBuildsVersionAndClosesWithOk)
{
    AboutBox box;
    EXPECT_EQ(box.size(), QSize(291, 159));
    const QString line = box.VersionLabel()->text();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Version \\d+\\.\\d+\\.\\d+ \\(Build \\d+\\)$"))
                    .match(line)
                    .hasMatch())
        << line.toStdString();
    EXPECT_TRUE(line.contains(QString::fromLatin1(VELORINA_VERSION_TEXT)));
    EXPECT_EQ(box.OkButton()->pos(), QPoint(190, 120));

    QTimer::singleShot(0, &box, [&] { QTest::mouseClick(box.OkButton(), Qt::LeftButton); });
    EXPECT_EQ(box.exec(), QDialog::Accepted);
}

// Return and Enter close the box as OK does, wherever the focus is; they never open the
// credits.
TEST(AboutBox, ReturnClosesTheBoxAndNeverOpensTheCredits)
{
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        AboutBox box;
        bool creditsShown = false;
        // Closes the credits, should they open (their own exec would wait for it).
        QTimer guard;
        QObject::connect(&guard, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->isVisible() && w != &box && qobject_cast<QDialog*>(w) != nullptr) {
                    creditsShown = true;
                    qobject_cast<QDialog*>(w)->reject();
                }
            }
        });
        guard.start(10);
        QTimer::singleShot(0, &box, [&] {
            // The key as it reaches a focused credits button, and then the box itself.
            QTest::keyClick(box.CreditsButton(), key);
            if (box.isVisible()) {
                QTest::keyClick(&box, key);
            }
            if (box.isVisible()) {
                box.reject();
            }
        });
        EXPECT_EQ(box.exec(), QDialog::Accepted) << key;
        EXPECT_FALSE(creditsShown) << key;
    }
}

// Only the strip takes the press that moves the box; the body leaves it alone.
TEST(AboutBox, OnlyTheStripStartsAMove)
{
    AboutBox box;
    box.show();
    QMouseEvent onStrip(QEvent::MouseButtonPress, QPointF(100, 10), QPointF(100, 10),
                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    EXPECT_TRUE(box.eventFilter(box.CaptionStrip(), &onStrip));
    QMouseEvent onBody(QEvent::MouseButtonPress, QPointF(100, 100), QPointF(100, 100),
                       Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    EXPECT_FALSE(box.eventFilter(&box, &onBody));
    EXPECT_EQ(box.childAt(100, 10), box.CaptionStrip());
    EXPECT_NE(box.childAt(100, 100), box.CaptionStrip());
}

// The credits name every library and the map data's attribution, and open from the box.
TEST(AboutBox, CreditsNameTheLibrariesAndTheirLicences)
{
    const QString text = CreditsText();
    for (const char* needle :
         {"GPL version 3 or later", "Qt", "LGPL version 3", "libvlc", "LGPL version 2.1", "Leaflet",
          "BSD 2-Clause", "OpenStreetMap", "Open Database Licence"}) {
        EXPECT_TRUE(text.contains(QLatin1String(needle))) << needle;
    }
    AboutBox box;
    bool shown = false;
    QTimer::singleShot(0, &box, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w != &box && qobject_cast<QDialog*>(w) != nullptr) {
                shown = true;
                qobject_cast<QDialog*>(w)->reject();
            }
        }
    });
    QTest::mouseClick(box.CreditsButton(), Qt::LeftButton);
    EXPECT_TRUE(shown);
}

} // namespace
