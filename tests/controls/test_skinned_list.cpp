#include "controls/bitmap_button.h"
#include "controls/bitmap_slider.h"
#include "controls/button_style.h"
#include "controls/control_ids.h"
#include "controls/enhanced_slider.h"
#include "controls/picture.h"
#include "controls/resource_manager.h"
#include "controls/skin_drawing.h"
#include "controls/skin_list.h"
#include "controls_test_support.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

using namespace velorina;
using controls_test::App;
using controls_test::Grab;
using controls_test::Near;

namespace {

// A list pane in miniature: the list at (1, 35) in a parent, rows numbered from 1.
class SkinListTest : public controls_test::WidgetTest
{
protected:
    void SetUp() override
    {
        App();
        pane.resize(280, 300);
        list = new CSkinListCtrl(&pane); // owned by the pane
        list->setGeometry(1, 35, 279, 262);
        rows.setHorizontalHeaderLabels({QStringLiteral("Index"), QStringLiteral("Date"),
                                        QStringLiteral("Time"), QStringLiteral("Type")});
        list->setModel(&rows);
        list->Initialise();
        pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    }

    void Fill(int count)
    {
        rows.setRowCount(0);
        for (int i = 1; i <= count; ++i) {
            rows.appendRow({new QStandardItem(QString::number(i)),
                            new QStandardItem(QStringLiteral("2024-05-0%1").arg(i % 10)),
                            new QStandardItem(QStringLiteral("12:00:00")),
                            new QStandardItem(QStringLiteral("Event"))});
        }
        QCoreApplication::processEvents();
        list->ScrollBar()->UpdateThumbPosition();
    }

    // The background of a row, at its left edge where no text is drawn.
    QColor RowColour(int row)
    {
        const QRect r = list->RowRect(row);
        return Grab(*list->viewport()).pixelColor(2, r.center().y());
    }

    QPoint RowPoint(int row) { return list->RowRect(row).center(); }

    QStandardItemModel rows;
    QWidget pane;
    CSkinListCtrl* list = nullptr;
};

TEST_F(SkinListTest, RowsAlternateGreysAndTheCurrentRecordingIsBlue)
{
    Fill(4);
    list->SetCurrentNumber(3);
    EXPECT_EQ(RowColour(0), skin::kEvenRow);
    EXPECT_EQ(RowColour(1), skin::kOddRow);
    EXPECT_EQ(RowColour(2), skin::kCurrentRow);
    EXPECT_EQ(RowColour(3), skin::kOddRow);
    // Below the rows: the list's background.
    const QImage viewport = Grab(*list->viewport());
    EXPECT_EQ(viewport.pixelColor(2, viewport.height() - 2), skin::kPaneBackground);
}

TEST_F(SkinListTest, AClickedRowShowsOrangeOnceThenReturnsToGrey)
{
    Fill(4);
    list->SetCurrentNumber(1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowPoint(1));
    EXPECT_EQ(RowColour(1), skin::kAccent);
    QTest::qWait(50);
    EXPECT_TRUE(list->selectionModel()->selectedRows().isEmpty());
    EXPECT_EQ(RowColour(1), skin::kOddRow);
    EXPECT_EQ(RowColour(0), skin::kCurrentRow);
}

TEST_F(SkinListTest, ASelectionMadeWhileFollowingPlaybackStaysOrange)
{
    Fill(4);
    list->SetClickedFlag(false);
    list->selectionModel()->select(rows.index(2, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::qWait(50);
    EXPECT_EQ(RowColour(2), skin::kAccent);
    EXPECT_EQ(list->selectionModel()->selectedRows().size(), 1);
    // The current recording's row is blue whatever its selection.
    list->SetCurrentNumber(3);
    EXPECT_EQ(RowColour(2), skin::kCurrentRow);
}

TEST_F(SkinListTest, ScrollBarSitsBesideTheListAndShowsNoThumbWhenThereIsNothingToScroll)
{
    CSkinVerticleScrollbar* bar = list->ScrollBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->parentWidget(), &pane);
    EXPECT_EQ(ControlId(bar), ids::kSkinScrollBar);
    EXPECT_EQ(bar->geometry(), QRect(1 + 279 - 22, 35, 20, 262 + 2));
    list->move(5, 40);
    EXPECT_EQ(bar->geometry().topLeft(), QPoint(5 + 279 - 22, 40));

    Fill(4);
    EXPECT_FALSE(bar->CanScroll());
    const QImage empty = Grab(*bar);
    Fill(60);
    EXPECT_TRUE(bar->CanScroll());
    const QImage scrollable = Grab(*bar);
    // The thumb is the only difference: it sits at the top of the track.
    EXPECT_EQ(bar->ThumbTop(), 36);
    EXPECT_NE(empty.pixelColor(9, 36 + 9), scrollable.pixelColor(9, 36 + 9));
    EXPECT_EQ(empty.pixelColor(9, 100), scrollable.pixelColor(9, 100));
}

// Counts the paints of the widgets it watches.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return QObject::eventFilter(watched, event);
    }
};

TEST_F(SkinListTest, AListAtRestIsNotPaintedAgain)
{
    Fill(60);
    list->ScrollLines(10);
    list->SetCurrentNumber(12);
    const auto turns = [](int n) {
        for (int i = 0; i < n; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    };
    turns(20); // the changes above are drawn
    PaintCounter counter;
    list->viewport()->installEventFilter(&counter);
    list->ScrollBar()->installEventFilter(&counter);
    pane.installEventFilter(&counter);
    turns(50);
    // Each paint of the list used to ask the scroll bar for one, whose repaint painted the list
    // below it again: the window was redrawn without end.
    EXPECT_EQ(counter.paints, 0) << "paints in 50 turns of the event loop with nothing changed";

    // A change is still drawn, once.
    list->ScrollLines(5);
    turns(50);
    EXPECT_GE(counter.paints, 1);
    EXPECT_LE(counter.paints, 3);
}

TEST_F(SkinListTest, TheThumbFollowsTheListAndCanBeDragged)
{
    Fill(60);
    CSkinVerticleScrollbar* bar = list->ScrollBar();
    const int h = bar->height();
    const int limit = list->ScrollLimit();
    ASSERT_GT(limit, 10);
    EXPECT_DOUBLE_EQ(bar->PixelsPerLine(), (h - 90) / static_cast<double>(limit));

    list->ScrollLines(10);
    EXPECT_EQ(bar->ThumbTop(), static_cast<int>((h - 90) / static_cast<double>(limit) * 10) + 36);
    list->ScrollLines(1000);
    EXPECT_EQ(bar->ThumbTop(), h - 54); // kept above the bottom arrow

    // Drag the thumb back to the top, then to the middle of the track.
    list->ScrollLines(-1000);
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(9, 40));
    QTest::mouseMove(bar, QPoint(9, 0));
    EXPECT_EQ(list->ScrollPosition(), 0);
    const int y = 36 + 13 + static_cast<int>(bar->PixelsPerLine() * 20.5);
    QTest::mouseMove(bar, QPoint(9, y));
    EXPECT_EQ(list->ScrollPosition(), 20);
    EXPECT_EQ(bar->ThumbTop(), y - 13); // follows the mouse while held
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(9, y));
    EXPECT_EQ(bar->ThumbTop(), static_cast<int>(bar->PixelsPerLine() * 20) + 36);
    EXPECT_EQ(list->ScrollPosition(), 20); // a drag neither pages nor steps
}

TEST_F(SkinListTest, ArrowsStepOnReleaseAndRepeatWhileHeld)
{
    Fill(60);
    CSkinVerticleScrollbar* bar = list->ScrollBar();
    const QPoint down(9, bar->height() - 27);
    const QPoint up(9, 25);

    // Released at once (well within 250 ms): one line.
    QTest::mousePress(bar, Qt::LeftButton, {}, down);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, down);
    EXPECT_EQ(list->ScrollPosition(), 1);
    QTest::mouseClick(bar, Qt::LeftButton, {}, up);
    EXPECT_EQ(list->ScrollPosition(), 0);

    // Held: nothing until the delay, then a line per tick.
    QTest::mousePress(bar, Qt::LeftButton, {}, down);
    EXPECT_EQ(list->ScrollPosition(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(list->ScrollPosition() >= 4, 5000);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, down);
    const int afterRelease = list->ScrollPosition();
    QTest::qWait(300);
    EXPECT_EQ(list->ScrollPosition(), afterRelease) << "the repeat stops with the release";

    // Released off the arrow: the repeated lines stay, no extra line.
    QTest::mousePress(bar, Qt::LeftButton, {}, up);
    QTRY_VERIFY_WITH_TIMEOUT(list->ScrollPosition() < afterRelease, 5000);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(9, 150));
    const int offArrow = list->ScrollPosition();
    QTest::qWait(300);
    EXPECT_EQ(list->ScrollPosition(), offArrow);
}

TEST_F(SkinListTest, AClickAtTheTopOrBottomEdgePages)
{
    Fill(60);
    CSkinVerticleScrollbar* bar = list->ScrollBar();
    const int page = list->verticalScrollBar()->pageStep();
    ASSERT_GT(page, 1);
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(9, bar->height() - 5));
    EXPECT_EQ(list->ScrollPosition(), page);
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(9, 5));
    EXPECT_EQ(list->ScrollPosition(), 0);
    // The middle of the track does nothing.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(9, 150));
    EXPECT_EQ(list->ScrollPosition(), 0);
}

TEST_F(SkinListTest, HeaderIsEighteenPixelsHighAndDrawnDark)
{
    Fill(2);
    CSkinHeaderCtrl* header = list->SkinHeader();
    EXPECT_EQ(header->height(), CSkinHeaderCtrl::kHeight);
    const QImage image = Grab(*header);
    const QImage fill = ResourceManager::Instance().GetBitmap(124, 1.0).toImage();
    // Between two columns' titles and edges, the header shows its fill bitmap.
    const int x = header->sectionViewportPosition(1) + 4;
    EXPECT_TRUE(Near(image.pixelColor(x, 3), fill.pixelColor(0, 3), 6));
}

// Without the container every control still draws (without pictures), and each missing
// picture is logged.
class WithoutContainerTest : public controls_test::LoggedTest
{
protected:
    void SetUp() override
    {
        LoggedTest::SetUp();
        ResourceManager::Reload({folder_.Path()});
    }
    void TearDown() override
    {
        ResourceManager::Release();
        LoggedTest::TearDown();
    }
};

TEST_F(WithoutContainerTest, ControlsDrawWithoutTheirPictures)
{
    EXPECT_EQ(CountLines("ResourceManager", "init", "DirovAzuZadevudo.dll Load fail"), 1);
    QWidget pane;
    pane.resize(400, 300);

    auto* button = new CButtonStyle(&pane);
    button->setGeometry(10, 10, 32, 32);
    button->SetIcons(194, 195, 196);
    button->SetBackground(108);

    auto* bitmapButton = new CMyBitmapButton(&pane);
    EXPECT_FALSE(bitmapButton->LoadBitmaps(128, 128, 128, 130));
    bitmapButton->setText(QStringLiteral("All"));
    bitmapButton->setGeometry(50, 10, 43, 23);

    auto* volume = new CBitmapSlider(&pane);
    EXPECT_FALSE(volume->SetBitmapChannel(186, 185, true));
    volume->SetParentBackground(107);
    volume->setGeometry(100, 10, 70, 21);

    auto* bar = new CMySliderControl(&pane);
    bar->setGeometry(10, 50, 200, 25);
    bar->SetRange(0, 10000);

    auto* picture = new CPicture(&pane);
    EXPECT_FALSE(picture->SetBitmap(310));

    QStandardItemModel rows;
    rows.setHorizontalHeaderLabels({QStringLiteral("Index")});
    for (int i = 1; i <= 30; ++i) {
        rows.appendRow(new QStandardItem(QString::number(i)));
    }
    auto* list = new CSkinListCtrl(&pane);
    list->setGeometry(10, 90, 260, 200);
    list->setModel(&rows);
    list->Initialise();
    list->SetCurrentNumber(2);

    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    const QImage shown = Grab(pane);
    EXPECT_FALSE(shown.isNull());
    // The rows keep their colours without any picture.
    const QRect second = list->RowRect(1);
    EXPECT_EQ(Grab(*list->viewport()).pixelColor(2, second.center().y()), skin::kCurrentRow);
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(100, 12));
    EXPECT_EQ(bar->GetPos(), 5000);

    EXPECT_EQ(CountLines("ResourceManager", "GetIcon", "ICon NULL"), 3);
    EXPECT_GE(CountLines("ResourceManager", "GetBitmap", "Bitmap NULL"), 10);
}

} // namespace
