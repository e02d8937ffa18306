// velorina-skin-sheet CONTAINER OUT.png
//
// Draws every picture of the skin container on one sheet for review: grouped by kind, each
// with its number and kind, the 1x picture at its own size and, for the small ones, the 2x
// picture beside it. The sheet reads the container itself, so it shows what the program gets.

#include <QCollator>
#include <QDir>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QResource>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {

// The container is registered under this root in main, and every path built by Numbers and Load
// starts with ":" plus this root, so the two must agree.
const QString kRoot = QStringLiteral("/skin-sheet");
constexpr int kSheetWidth = 1500;
constexpr int kMargin = 24;
constexpr int kGap = 16;
// The limit is on the drawn width and keeps the aspect ratio, so an 840 by 100 picture is drawn at
// 420 by 50.
constexpr int kMaxShownWidth = 420;  // larger pictures are shown scaled down
// This is checked against the 2x picture's own width, not the 1x width.
constexpr int kMaxDoubleWidth = 130; // 2x pictures wider than this are not repeated

// One entry of the review grid, built in main before layout; size is the footprint the flow layout
// reserves for it.
struct Cell
{
    QString label;
    QImage single;
    QImage doubled; // null when not shown
    QSize shown;    // size the 1x picture is drawn at
    QSize size;     // the cell with its label
};

// Lists one kind's directory and keeps only 1x files, because any name with '@' is a 2x variant.
// It drops the last four characters, such as ".png", and parses the rest, so "12.png" gives 12.
// Names that do not parse are skipped. The numeric sort puts 9 before 10, where a name sort would
// not.
QList<int> Numbers(const QString& kind)
{
    QList<int> numbers;
    const QDir dir(QStringLiteral(":") + kRoot + QLatin1Char('/') + kind);
    for (const QString& name : dir.entryList(QDir::Files)) {
        if (name.contains(QLatin1Char('@'))) {
            continue;
        }
        bool ok = false;
        const int n = QStringView(name).chopped(4).toInt(&ok);
        if (ok) {
            numbers.append(n);
        }
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

QImage Load(const QString& kind, int number, bool doubled)
{
    return QImage(QStringLiteral(":%1/%2/%3%4.png")
                      .arg(kRoot, kind)
                      .arg(number)
                      .arg(doubled ? QStringLiteral("@2x") : QString()));
}

// The square parity is counted from the rectangle's own corner, so every picture's checker starts
// with the same shade. The clip keeps the last partial squares inside the rectangle. Save and
// restore stop that clip from reaching later drawing.
void DrawChecker(QPainter& p, const QRect& r)
{
    // A faint checker behind each picture shows where it is transparent.
    p.save();
    p.setClipRect(r);
    for (int y = r.top(); y <= r.bottom(); y += 8) {
        for (int x = r.left(); x <= r.right(); x += 8) {
            const bool odd = (((x - r.left()) / 8) + ((y - r.top()) / 8)) % 2 != 0;
            p.fillRect(QRect(x, y, 8, 8), odd ? QColor(66, 66, 68) : QColor(58, 58, 60));
        }
    }
    p.restore();
}

// Loads only the 1x picture; the preview uses it at its own size.
QPixmap Picture(const QString& kind, int number)
{
    return QPixmap::fromImage(Load(kind, number, false));
}

QPixmap Bitmap(int number)
{
    return Picture(QStringLiteral("bitmap"), number);
}

QPixmap Icon(int number)
{
    return Picture(QStringLiteral("icon"), number);
}

// Vertical centring and single-line layout are always added to the caller's flags. The pen is left
// set to the colour afterwards.
void Text(QPainter& p, const QRect& r, const QString& text, int flags = Qt::AlignLeft,
          QColor colour = QColor(200, 200, 200))
{
    p.setPen(colour);
    p.drawText(r, flags | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

// A tab picture with its caption drawn over it, as the buttons draw it.
void Tab(QPainter& p, QPoint at, int number, const QString& caption)
{
    // The caption colour comes from the gray level of the tab's centre pixel. Above 150 gives
    // near-black ink, below 52 gives mid grey, and anything else gives light ink. So a centre gray
    // of 200 gets dark text, and 100 gets the light default.
    const QPixmap tab = Bitmap(number);
    p.drawPixmap(at, tab);
    const QImage image = tab.toImage();
    const QRgb middle = image.pixel(image.width() / 2, image.height() / 2);
    const bool light = qGray(middle) > 150;
    const bool grey = qGray(middle) < 52;
    Text(p, QRect(at, tab.size()), caption, Qt::AlignCenter,
         light  ? QColor(20, 20, 20)
         : grey ? QColor(110, 110, 110)
                : QColor(200, 200, 200));
}

// A slider bar as the skinned trackbar draws it: channel, elapsed part, thumb.
void Bar(QPainter& p, const QRect& r, double fraction, bool pressed = false)
{
    // The channel is inset 8 pixels on each side, and the thumb is 11 pixels wide and centred at
    // fraction of the inset width. For a bar 90 wide at x 0 with fraction 0.5, left is 8, width is
    // 74 and centre is 45. The elapsed part then runs from 8 to 51, and the thumb covers 40 to 50.
    // The thumb is drawn last, so it hides the elapsed part's end.
    p.fillRect(r, QColor(39, 38, 40));
    const int left = r.left() + 8;
    const int width = r.width() - 16;
    p.drawPixmap(QRect(left, r.top() + 10, width, 6), Bitmap(170));
    const int centre = left + static_cast<int>(fraction * width);
    p.drawPixmap(QRect(left, r.top() + 10, centre - 5 - r.left() + 3, 6), Bitmap(167));
    p.drawPixmap(QRect(centre - 5, r.top() + 4, 11, 19), Bitmap(pressed ? 172 : 171));
}

// A mock of the main window drawn only from the container's pictures, to judge them
// together. Returns its height.
int DrawPreview(QPainter& p, QPoint origin)
{
    // R and H are the mock's width and height; main reserves kPreviewHeight for it, so that
    // constant must equal H.
    constexpr int R = 1065;
    constexpr int H = 700;
    p.save();
    p.translate(origin);
    // The clip keeps every pane and stretched picture inside the mock's box.
    p.setClipRect(QRect(0, 0, R, H));
    QFont font;
    font.setFamilies({QStringLiteral("Noto Sans CJK KR"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(11);
    p.setFont(font);
    p.fillRect(QRect(0, 0, R, H), QColor(39, 38, 40));

    // Caption strip, toolbar (the settings button under the mouse), logo, caption buttons.
    p.drawPixmap(QRect(0, 0, R, 46), Bitmap(108));
    p.drawPixmap(15, 9, Icon(194));
    p.drawPixmap(57, 9, Icon(191));
    p.drawPixmap(99, 9, Icon(199));
    p.drawPixmap(141, 9, Icon(188));
    // This places the logo left of the three caption buttons, at 1065 - 99 - 9 - 150 = 807.
    p.drawPixmap(R - 3 * 33 - 9 - 150, 7, Bitmap(153));
    // The caption buttons step 36 pixels in from the right edge, at 957, 993 and 1029.
    p.drawPixmap(R - 3 * 36, 12, Bitmap(337));
    p.drawPixmap(R - 2 * 36, 12, Bitmap(334));
    p.drawPixmap(R - 36, 12, Bitmap(331));

    // Player pane.
    const QRect player(5, 46, R - 295, H - 50);
    p.save();
    p.translate(player.topLeft());
    const int W = player.width();
    const int B = player.height();
    // The top picture takes all but the bottom 245 pixels, 405 of 650. The bands below fill
    // exactly those 245: an info strip of 30, a bar of 25, a graph of 135 and a transport band of
    // 55.
    p.drawPixmap(QRect(0, 0, W, B - 245), Bitmap(310));
    p.fillRect(QRect(0, B - 245, W, 30), QColor(39, 38, 40));
    Text(p, QRect(10, B - 235, 60, 20), QStringLiteral("Span:"));
    Text(p, QRect(80, B - 235, 90, 20), QStringLiteral("01:12 / 03:00"));
    Text(p, QRect(200, B - 235, 70, 20), QStringLiteral("Play Speed:"));
    Text(p, QRect(270, B - 235, 50, 20), QStringLiteral("1.00 x"));
    Tab(p, QPoint(W - 150, B - 236), 118, QStringLiteral("CH1"));
    Tab(p, QPoint(W - 102, B - 236), 120, QStringLiteral("CH2"));
    Tab(p, QPoint(W - 54, B - 236), 114, QStringLiteral("ALL"));
    Bar(p, QRect(0, B - 215, W, 25), 0.4);
    // G-sensor graph area.
    const QRect graph(0, B - 190, W, 135);
    p.fillRect(graph, QColor(39, 38, 40));
    p.setPen(QColor(60, 60, 62));
    for (int x = graph.left() + 40; x < graph.right(); x += 60) {
        p.drawLine(x, graph.top() + 6, x, graph.bottom() - 6);
    }
    for (int y = graph.top() + 16; y < graph.bottom(); y += 27) {
        p.drawLine(graph.left() + 30, y, graph.right() - 6, y);
    }
    const QColor curves[] = {QColor(255, 100, 0), QColor(255, 255, 100), QColor(0, 255, 64)};
    for (int c = 0; c < 3; ++c) {
        p.setPen(curves[c]);
        QPointF last;
        // Each curve is shifted 18 pixels up, not at all, or down by c - 1, and has its own phase.
        // The first sample only sets last, because no earlier point exists to join.
        for (int x = graph.left() + 30; x < graph.right() - 6; x += 3) {
            const double t = x / 37.0 + c * 1.7;
            const QPointF point(x, graph.center().y() + (c - 1) * 18 +
                                       std::sin(t) * 9 * std::sin(t / 5.3 + c));
            if (x > graph.left() + 30) {
                p.drawLine(last, point);
            }
            last = point;
        }
    }
    // Transport band.
    p.drawPixmap(QRect(0, B - 55, W, 55), Bitmap(107));
    // With a pane 770 wide this starts the transport row at 25, and later controls are placed from
    // this offset.
    const int x0 = W / 2 - 360;
    const int transport[] = {228, 232, 227, 212, 216};
    for (int i = 0; i < 5; ++i) {
        p.drawPixmap(x0 + 40 * i, B - 45, Icon(transport[i]));
    }
    p.drawPixmap(x0 + 220, B - 39, Bitmap(181));
    Bar(p, QRect(x0 + 245, B - 40, 90, 25), 0.5);
    p.drawPixmap(x0 + 340, B - 39, Bitmap(109));
    Bar(p, QRect(x0 + 365, B - 40, 90, 25), 0.5, true);
    p.drawPixmap(x0 + 460, B - 39, Bitmap(183));
    // The wedge splits at 30 percent of its width; a 60 pixel wedge splits at 18. Columns right of
    // the split come from bitmap 186 and those left of it from bitmap 185. Both are drawn at
    // matching offsets, so they join into one wedge.
    const QPixmap wedge = Bitmap(186);
    const int volume = 30 * wedge.width() / 100;
    p.drawPixmap(QPoint(x0 + 500 + volume, B - 40), wedge,
                 QRect(volume, 0, wedge.width() - volume, wedge.height()));
    p.drawPixmap(QPoint(x0 + 500, B - 40), Bitmap(185), QRect(0, 0, volume, wedge.height()));
    p.restore();

    // Map pane.
    const int A = H / 3 + 50;
    const QRect map(R - 285, 46, 280, A);
    p.save();
    p.translate(map.topLeft());
    p.fillRect(QRect(0, 0, map.width(), map.height()), QColor(51, 51, 51));
    p.drawPixmap(QRect(0, -1, map.width(), 34), Bitmap(152));
    Text(p, QRect(10, 11, 70, 20), QStringLiteral("Map"));
    p.drawPixmap(map.width() - 40, 1, Icon(353));
    // The offsets centre a 128 by 158 picture in the pane.
    p.drawPixmap((map.width() - 128) / 2, (map.height() - 158) / 2,
                 Picture(QStringLiteral("png"), 268));
    Text(p, QRect(20, map.height() - 23, 60, 13), QStringLiteral("Latitude :"));
    Text(p, QRect(80, map.height() - 23, 60, 13), QStringLiteral("-"));
    Text(p, QRect(150, map.height() - 23, 60, 13), QStringLiteral("Longitude :"));
    Text(p, QRect(220, map.height() - 23, 50, 13), QStringLiteral("-"));
    p.restore();

    // List pane.
    const QRect list(R - 285, 46 + A, 280, H * 2 / 3 - 99);
    p.save();
    p.translate(list.topLeft());
    const int LW = list.width();
    const int LH = list.height();
    p.fillRect(QRect(0, 0, LW, LH), QColor(51, 51, 51));
    p.drawPixmap(QRect(0, 0, LW, 33), Bitmap(152));
    const QString tabs[] = {QStringLiteral("All"), QStringLiteral("Always"),
                            QStringLiteral("Event"), QStringLiteral("Parking"),
                            QStringLiteral("Manual")};
    // Each bitmap is paired by index with the caption in tabs.
    const int tabBitmaps[] = {128, 138, 139, 146, 350};
    for (int i = 0; i < 5; ++i) {
        Tab(p, QPoint(40 + 48 * i, 5), tabBitmaps[i], tabs[i]);
    }
    const QRect rows(1, 35, LW - 1, LH - 38);
    p.drawPixmap(QRect(rows.left() + 2, rows.top(), rows.width() - 2, 18), Bitmap(124));
    // With LW 280, a is 23 and the column widths are 34, 69, 57 and 69, which sum to 229.
    const int a = (LW - 50) / 10;
    const int widths[] = {a * 3 / 2, a * 3, a * 5 / 2, a * 3};
    const QString titles[] = {QStringLiteral("Index"), QStringLiteral("Date"),
                              QStringLiteral("Time"), QStringLiteral("Type")};
    QFont header = font;
    int x = rows.left();
    for (int c = 0; c < 4; ++c) {
        p.drawPixmap(QRect(x, rows.top(), 2, 18), Bitmap(123));
        p.drawPixmap(QRect(x + widths[c] - 2, rows.top(), 2, 18), Bitmap(125));
        p.setFont(header);
        Text(p, QRect(x + 2, rows.top(), widths[c] - 4, 18), titles[c], Qt::AlignCenter);
        x += widths[c];
    }
    p.setFont(font);
    const QString types[] = {QStringLiteral("Event"), QStringLiteral("Always"),
                             QStringLiteral("Always"), QStringLiteral("Parking")};
    // The loop stops once a further row would cross the last 18 pixels of the list. With rows 329
    // tall it draws rows 0 to 16, 17 rows in all.
    for (int r = 0; r * 18 + 18 < rows.height() - 18; ++r) {
        const QRect line(rows.left(), rows.top() + 18 + r * 18, rows.width(), 18);
        QColor background = r % 2 == 0 ? QColor(80, 80, 80) : QColor(60, 60, 60);
        QColor ink(200, 200, 200);
        // Rows 2 and 5 are given fixed highlight colours; row 5 also switches to dark ink to stay
        // readable on orange.
        if (r == 2) {
            background = QColor(49, 106, 197);
        } else if (r == 5) {
            background = QColor(255, 165, 0);
            ink = QColor(20, 20, 20);
        }
        p.fillRect(line, background);
        // The sample text comes from r alone. For r = 7 it gives index 8, a day field of 3 + 7 / 4
        // padded to "04", the time "11:49:00" and type "Parking".
        const QString cells[] = {
            QString::number(r + 1),
            QStringLiteral("2024-05-%1").arg(3 + r / 4, 2, 10, QLatin1Char('0')),
            QStringLiteral("%1:%2:00").arg(9 + r / 3).arg(r * 7 % 60, 2, 10, QLatin1Char('0')),
            types[r % 4]};
        int cx = rows.left();
        for (int c = 0; c < 4; ++c) {
            Text(p, QRect(cx + 6, line.top(), widths[c] - 12, 18), cells[c], Qt::AlignLeft, ink);
            cx += widths[c];
        }
    }
    // Scroll bar beside the list.
    p.translate(rows.left() + rows.width() - 22, rows.top());
    const int sh = rows.height() + 2;
    p.fillRect(QRect(0, 0, 20, sh), QColor(80, 80, 80));
    p.drawPixmap(QRect(0, 0, 18, 18), Bitmap(180));
    p.drawPixmap(QRect(0, 17, 18, 18), Bitmap(177));
    // The track is drawn before the lower pieces and the thumb at y 60, so they cover it where
    // they overlap.
    p.drawPixmap(QRect(0, 37, 18, sh - 37), Bitmap(179));
    p.drawPixmap(QRect(0, sh - 37, 18, 18), Bitmap(175));
    p.drawPixmap(QRect(1, sh - 19, 18, 18), Bitmap(178));
    p.drawPixmap(QRect(0, 60, 18, 18), Bitmap(176));
    p.restore();

    p.restore();
    return H;
}

} // namespace

int main(int argc, char** argv)
{
    // A QGuiApplication must exist before QPixmap, fonts or font metrics are used below.
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // Usage errors exit with 2; failures to open the container or write the sheet exit with 1.
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: velorina-skin-sheet CONTAINER OUT.png\n");
        return 2;
    }
    // Maps the compiled Qt resource file at the given path under kRoot, and every later read goes
    // through that mapping.
    if (!QResource::registerResource(args[1], kRoot)) {
        std::fprintf(stderr, "velorina-skin-sheet: cannot open %s\n", qPrintable(args[1]));
        return 1;
    }

    QFont labelFont(QStringLiteral("DejaVu Sans"));
    labelFont.setPixelSize(11);
    QFont titleFont(QStringLiteral("DejaVu Sans"));
    titleFont.setPixelSize(18);
    titleFont.setBold(true);
    // These metrics size each label for layout and place its baseline when drawing, so both must
    // use labelFont.
    const QFontMetrics lm(labelFont);

    struct Section
    {
        QString title;
        QList<Cell> cells;
    };
    QList<Section> sections;
    int total = 0;
    for (const QString& kind :
         {QStringLiteral("icon"), QStringLiteral("bitmap"), QStringLiteral("png")}) {
        Section section;
        const QList<int> numbers = Numbers(kind);
        // The title reads like "icon (42)", counting only 1x files.
        section.title = QStringLiteral("%1 (%2)").arg(kind).arg(numbers.size());
        for (const int n : numbers) {
            Cell c;
            c.label = QStringLiteral("%1 %2").arg(n).arg(kind);
            c.single = Load(kind, n, false);
            const QImage doubled = Load(kind, n, true);
            c.shown = c.single.size();
            // The 10000 height bound never limits, so only the width rule applies here.
            if (c.shown.width() > kMaxShownWidth) {
                c.shown = c.shown.scaled(kMaxShownWidth, 10000, Qt::KeepAspectRatio);
            }
            // A missing 2x file loads as a null image of width 0. It passes this test but stays
            // null, so nothing is drawn beside the 1x picture.
            if (doubled.width() <= kMaxDoubleWidth) {
                c.doubled = doubled;
                c.doubled.setDevicePixelRatio(1.0); // shown pixel for pixel
            }
            // A picture a few pixels wide is drawn larger so that it can be seen at all.
            if (c.shown.width() < 8) {
                // This enlarges only the drawn 1x size, after the 2x check, so a 2 by 18 picture
                // is drawn at 8 by 72.
                c.shown = c.shown * 4;
            }
            // The reserved width is the 1x width, plus a 6 pixel gap and the 2x width when one is
            // shown, and never less than the label. The height adds 4 pixels and one label line
            // under the taller picture.
            const int pictures = c.shown.width() + (c.doubled.isNull() ? 0 : 6 + c.doubled.width());
            const int height = std::max(c.shown.height(), c.doubled.height());
            c.size =
                QSize(std::max(pictures, lm.horizontalAdvance(c.label)), height + 4 + lm.height());
            section.cells.append(c);
        }
        total += static_cast<int>(numbers.size());
        sections.append(section);
    }

    // Flow layout: cells left to right, wrapping, rows as tall as their tallest cell.
    struct Placed
    {
        // This points into a section's cell list; sections is not changed after this point, so the
        // address holds until drawing.
        const Cell* cell;
        QPoint at;
    };
    QList<Placed> placed;
    QList<std::pair<QString, int>> titles;
    // This must match the H used inside DrawPreview, since the cells are laid out below this
    // reserved band.
    constexpr int kPreviewHeight = 700;
    const int previewTop = kMargin + 36;
    // Sections start below the title line and the preview, with two gaps between.
    int y = previewTop + kPreviewHeight + 2 * kGap;
    for (const Section& s : std::as_const(sections)) {
        titles.append({s.title, y});
        // Each section's title takes 30 pixels above its cells.
        y += 30;
        int x = kMargin;
        int rowHeight = 0;
        for (const Cell& c : s.cells) {
            // A cell wraps only when it is not first in its row, so a cell wider than the sheet
            // still gets a row to itself. At x 1400, a cell 80 wide would end at 1480, past 1476,
            // and so it wraps.
            if (x > kMargin && x + c.size.width() > kSheetWidth - kMargin) {
                x = kMargin;
                y += rowHeight + kGap;
                rowHeight = 0;
            }
            placed.append({&c, QPoint(x, y)});
            x += c.size.width() + kGap;
            rowHeight = std::max(rowHeight, c.size.height());
        }
        // This closes the last row and adds 16 more pixels of space before the next section.
        y += rowHeight + kGap + 16;
    }

    // The sheet's height is the final y plus the bottom margin; the width is fixed.
    QImage sheet(kSheetWidth, y + kMargin, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(51, 51, 51));
    QPainter p(&sheet);
    // Smooth scaling matters for pictures drawn below their size and for the stretched preview
    // bitmaps.
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setFont(titleFont);
    p.setPen(QColor(255, 165, 0));
    p.drawText(
        kMargin, kMargin + 18,
        QStringLiteral("DirovAzuZadevudo.rcc — %1 pictures: the main window drawn from them, "
                       "then each (1x, and 2x beside the small ones)")
            .arg(total));
    DrawPreview(p, QPoint(kMargin, previewTop));
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const auto& [title, ty] : std::as_const(titles)) {
        p.setFont(titleFont);
        p.setPen(QColor(200, 200, 200));
        p.drawText(kMargin, ty + 18, title);
    }
    p.setFont(labelFont);
    for (const Placed& pl : std::as_const(placed)) {
        const Cell& c = *pl.cell;
        // The 1x picture is drawn into its shown size, so scaled-down and 4x-enlarged cases
        // stretch here.
        const QRect single(pl.at, c.shown);
        DrawChecker(p, single);
        p.drawImage(single, c.single);
        if (!c.doubled.isNull()) {
            // The 2x picture sits 6 pixels right of the 1x one and is drawn unscaled at its own
            // pixel size.
            const QRect doubled(pl.at + QPoint(c.shown.width() + 6, 0), c.doubled.size());
            DrawChecker(p, doubled);
            p.drawImage(doubled.topLeft(), c.doubled);
        }
        const int pictureHeight = std::max(c.shown.height(), c.doubled.height());
        p.setPen(QColor(200, 200, 200));
        // The baseline lies 4 pixels plus the ascent below the taller picture, matching the height
        // reserved in c.size.
        p.drawText(pl.at.x(), pl.at.y() + pictureHeight + 4 + lm.ascent(), c.label);
    }
    // Painting must end before the image is saved.
    p.end();
    if (!sheet.save(args[2], "PNG")) {
        std::fprintf(stderr, "velorina-skin-sheet: cannot write %s\n", qPrintable(args[2]));
        return 1;
    }
    return 0;
}
