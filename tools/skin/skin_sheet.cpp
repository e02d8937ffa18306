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
#include <QResource>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

const QString kRoot = QStringLiteral("/skin-sheet");
constexpr int kSheetWidth = 1500;
constexpr int kMargin = 24;
constexpr int kGap = 16;
constexpr int kMaxShownWidth = 420;  // larger pictures are shown scaled down
constexpr int kMaxDoubleWidth = 130; // 2x pictures wider than this are not repeated

struct Cell
{
    QString label;
    QImage single;
    QImage doubled; // null when not shown
    QSize shown;    // size the 1x picture is drawn at
    QSize size;     // the cell with its label
};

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

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: velorina-skin-sheet CONTAINER OUT.png\n");
        return 2;
    }
    if (!QResource::registerResource(args[1], kRoot)) {
        std::fprintf(stderr, "velorina-skin-sheet: cannot open %s\n", qPrintable(args[1]));
        return 1;
    }

    QFont labelFont(QStringLiteral("DejaVu Sans"));
    labelFont.setPixelSize(11);
    QFont titleFont(QStringLiteral("DejaVu Sans"));
    titleFont.setPixelSize(18);
    titleFont.setBold(true);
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
        section.title = QStringLiteral("%1 (%2)").arg(kind).arg(numbers.size());
        for (const int n : numbers) {
            Cell c;
            c.label = QStringLiteral("%1 %2").arg(n).arg(kind);
            c.single = Load(kind, n, false);
            const QImage doubled = Load(kind, n, true);
            c.shown = c.single.size();
            if (c.shown.width() > kMaxShownWidth) {
                c.shown = c.shown.scaled(kMaxShownWidth, 10000, Qt::KeepAspectRatio);
            }
            if (doubled.width() <= kMaxDoubleWidth) {
                c.doubled = doubled;
                c.doubled.setDevicePixelRatio(1.0); // shown pixel for pixel
            }
            // A picture a few pixels wide is drawn larger so that it can be seen at all.
            if (c.shown.width() < 8) {
                c.shown = c.shown * 4;
            }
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
        const Cell* cell;
        QPoint at;
    };
    QList<Placed> placed;
    QList<std::pair<QString, int>> titles;
    int y = kMargin + 36;
    for (const Section& s : std::as_const(sections)) {
        titles.append({s.title, y});
        y += 30;
        int x = kMargin;
        int rowHeight = 0;
        for (const Cell& c : s.cells) {
            if (x > kMargin && x + c.size.width() > kSheetWidth - kMargin) {
                x = kMargin;
                y += rowHeight + kGap;
                rowHeight = 0;
            }
            placed.append({&c, QPoint(x, y)});
            x += c.size.width() + kGap;
            rowHeight = std::max(rowHeight, c.size.height());
        }
        y += rowHeight + kGap + 16;
    }

    QImage sheet(kSheetWidth, y + kMargin, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(51, 51, 51));
    QPainter p(&sheet);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setFont(titleFont);
    p.setPen(QColor(255, 165, 0));
    p.drawText(kMargin, kMargin + 18,
               QStringLiteral("DirovAzuZadevudo.rcc — %1 pictures (1x, and 2x beside the small "
                              "ones)")
                   .arg(total));
    for (const auto& [title, ty] : std::as_const(titles)) {
        p.setFont(titleFont);
        p.setPen(QColor(200, 200, 200));
        p.drawText(kMargin, ty + 18, title);
    }
    p.setFont(labelFont);
    for (const Placed& pl : std::as_const(placed)) {
        const Cell& c = *pl.cell;
        const QRect single(pl.at, c.shown);
        DrawChecker(p, single);
        p.drawImage(single, c.single);
        if (!c.doubled.isNull()) {
            const QRect doubled(pl.at + QPoint(c.shown.width() + 6, 0), c.doubled.size());
            DrawChecker(p, doubled);
            p.drawImage(doubled.topLeft(), c.doubled);
        }
        const int pictureHeight = std::max(c.shown.height(), c.doubled.height());
        p.setPen(QColor(200, 200, 200));
        p.drawText(pl.at.x(), pl.at.y() + pictureHeight + 4 + lm.ascent(), c.label);
    }
    p.end();
    if (!sheet.save(args[2], "PNG")) {
        std::fprintf(stderr, "velorina-skin-sheet: cannot write %s\n", qPrintable(args[2]));
        return 1;
    }
    return 0;
}
