// velorina-skin-render TABLE SOURCE_DIR OUT_DIR
//
// Renders every picture listed in TABLE (see resources/skin/skin.table) from the SVG sources in
// SOURCE_DIR, at 1x and 2x, into OUT_DIR/<kind>/<number>.png and OUT_DIR/<kind>/<number>@2x.png,
// and writes OUT_DIR/skin.qrc listing them for rcc. Any error in the table or a source stops
// the build with a message naming the table line.

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QSvgRenderer>
#include <QTextStream>

#include <cstdio>
#include <map>
#include <utility>

namespace {

// One picture line of the table, kept in table order. The line number is carried so that render
// errors can name it.
struct Picture
{
    // The kind also becomes the output subfolder, and numbers may repeat across different kinds.
    QString kind; // icon, bitmap or png
    int number = 0;
    QSize size;
    // Either the name of a palette defined on an earlier table line, or "-" for no recolouring.
    QString palette;
    // Base names of SVG files in SOURCE_DIR, drawn in order, each on top of the last.
    QStringList layers;
    int line = 0;
};

using Palette = QHash<QString, QString>; // "#rrggbb" -> "#rrggbb", lower case

struct Table
{
    // A later palette line with the same name replaces the earlier one.
    std::map<QString, Palette> palettes;
    QList<Picture> pictures;
};

// This only prints the message; each caller returns the failure itself.
void Fail(const QString& message)
{
    std::fprintf(stderr, "velorina-skin-render: %s\n", qPrintable(message));
}

// "32x24" gives 32 wide and 24 high. "32x24x2" fails on the part count, and "0x16" or "5000x16"
// fail the range check. The size is written even when the result is false.
bool ParseSize(const QString& text, QSize& size)
{
    const QStringList parts = text.split(QLatin1Char('x'));
    if (parts.size() != 2) {
        return false;
    }
    bool okW = false;
    bool okH = false;
    size = QSize(parts[0].toInt(&okW), parts[1].toInt(&okH));
    return okW && okH && size.width() > 0 && size.height() > 0 && size.width() <= 4096 &&
           size.height() <= 4096;
}

// The table is read line by line and the first bad line stops it. A picture may only use a palette
// that appears above it, because unknown names are checked against the palettes read so far.
bool ReadTable(const QString& path, Table& table)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        Fail(QStringLiteral("cannot read %1").arg(path));
        return false;
    }
    static const QRegularExpression kColour(QStringLiteral("^#[0-9a-f]{6}$"));
    QSet<QString> seen; // kind/number
    int lineNumber = 0;
    QTextStream in(&file);
    while (!in.atEnd()) {
        ++lineNumber;
        // Trimming keeps leading spaces from making an empty first field, so f[0] is always a real
        // word below.
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        const QStringList f = line.split(QRegularExpression(QStringLiteral("\\s+")));
        const QString where = QStringLiteral("%1:%2: ").arg(path).arg(lineNumber);
        if (f[0] == QLatin1String("palette")) {
            // A palette line with a name but no swaps is accepted and gives an empty palette.
            if (f.size() < 2) {
                Fail(where + QStringLiteral("palette without a name"));
                return false;
            }
            Palette palette;
            for (qsizetype i = 2; i < f.size(); ++i) {
                // Lower-casing lets "#FF0000=#00FF00" pass kColour and matches how Recolour looks
                // colours up.
                const QStringList swap = f[i].toLower().split(QLatin1Char('='));
                if (swap.size() != 2 || !kColour.match(swap[0]).hasMatch() ||
                    !kColour.match(swap[1]).hasMatch()) {
                    Fail(where + QStringLiteral("bad colour swap \"%1\"").arg(f[i]));
                    return false;
                }
                palette.insert(swap[0], swap[1]);
            }
            table.palettes[f[1]] = palette;
            continue;
        }
        // A picture line needs exactly five fields, so spaces inside the layer list are rejected.
        if (f.size() != 5 || (f[0] != QLatin1String("icon") && f[0] != QLatin1String("bitmap") &&
                              f[0] != QLatin1String("png"))) {
            Fail(where + QStringLiteral("expected \"KIND NUMBER SIZE PALETTE LAYERS\""));
            return false;
        }
        Picture p;
        p.kind = f[0];
        bool ok = false;
        p.number = f[1].toInt(&ok);
        if (!ok || p.number < 1 || p.number > 65535) {
            Fail(where + QStringLiteral("bad number \"%1\"").arg(f[1]));
            return false;
        }
        if (!ParseSize(f[2], p.size)) {
            Fail(where + QStringLiteral("bad size \"%1\"").arg(f[2]));
            return false;
        }
        p.palette = f[3];
        if (p.palette != QLatin1String("-") && table.palettes.count(p.palette) == 0) {
            Fail(where + QStringLiteral("unknown palette \"%1\"").arg(p.palette));
            return false;
        }
        // "base+badge" draws base.svg and then badge.svg over it.
        p.layers = f[4].split(QLatin1Char('+'));
        p.line = lineNumber;
        // A key such as "icon/3" rejects a second "icon 3" line but allows "bitmap 3".
        const QString key = p.kind + QLatin1Char('/') + QString::number(p.number);
        if (seen.contains(key)) {
            Fail(where + QStringLiteral("%1 %2 listed twice").arg(p.kind).arg(p.number));
            return false;
        }
        seen.insert(key);
        table.pictures.append(p);
    }
    return true;
}

// The SVG text with every colour of the palette swapped (all at once, so a swap never feeds
// another).
QByteArray Recolour(const QByteArray& svg, const Palette& palette)
{
    // With no swaps, the bytes are returned without being decoded and re-encoded.
    if (palette.isEmpty()) {
        return svg;
    }
    // The word boundary stops an eight-digit value such as #aabbccdd from matching.
    static const QRegularExpression kAnyColour(QStringLiteral("#[0-9a-fA-F]{6}\\b"));
    const QString text = QString::fromUtf8(svg);
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    for (auto it = kAnyColour.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // The text between matches is copied through unchanged.
        out += QStringView(text).mid(last, m.capturedStart() - last);
        const QString colour = m.captured().toLower();
        // A colour that is not in the palette is kept, but lower-cased: "#ABCDEF" becomes
        // "#abcdef".
        out += palette.value(colour, colour);
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out.toUtf8();
}

// Every layer is drawn into one image of p.size times scale, so a 16x16 picture at scale 2 is
// 32x32. Drawing stops at the first unreadable or invalid layer.
bool Render(const Picture& p, const Palette& palette, const QString& sourceDir, int scale,
            QImage& image)
{
    image = QImage(p.size * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const QString& layer : p.layers) {
        QFile file(sourceDir + QLatin1Char('/') + layer + QStringLiteral(".svg"));
        if (!file.open(QIODevice::ReadOnly)) {
            Fail(QStringLiteral("line %1: cannot read %2").arg(p.line).arg(file.fileName()));
            return false;
        }
        QSvgRenderer renderer(Recolour(file.readAll(), palette));
        if (!renderer.isValid()) {
            Fail(QStringLiteral("line %1: %2 is not valid SVG").arg(p.line).arg(file.fileName()));
            return false;
        }
        // Each layer's view box is stretched to fill the whole picture, even when its proportions
        // differ.
        renderer.setAspectRatioMode(Qt::IgnoreAspectRatio);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(p.size * scale)));
    }
    return true;
}

bool WriteQrc(const QString& path, const QStringList& files)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any earlier skin.qrc in place.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text)) {
        return false;
    }
    QTextStream s(&out);
    s << "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/\">\n";
    for (const QString& f : files) {
        s << "  <file>" << f << "</file>\n";
    }
    s << "</qresource>\n</RCC>\n";
    // The stream's buffer is flushed before commit so that no text is lost.
    s.flush();
    return out.commit();
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv); // fonts for the logo's lettering
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 4) {
        Fail(QStringLiteral("usage: velorina-skin-render TABLE SOURCE_DIR OUT_DIR"));
        return 2;
    }
    Table table;
    if (!ReadTable(args[1], table)) {
        return 1;
    }
    const QString sourceDir = args[2];
    const QDir out(args[3]);
    QStringList files;
    // Pictures are rendered in table order, which is also their order in the qrc.
    for (const Picture& p : std::as_const(table.pictures)) {
        if (!out.mkpath(p.kind)) {
            Fail(QStringLiteral("cannot create %1").arg(out.filePath(p.kind)));
            return 1;
        }
        // ReadTable has already rejected unknown palette names, so at finds the entry.
        const Palette palette =
            p.palette == QLatin1String("-") ? Palette() : table.palettes.at(p.palette);
        for (const int scale : {1, 2}) {
            QImage image;
            if (!Render(p, palette, sourceDir, scale, image)) {
                return 1;
            }
            const QString name = QStringLiteral("%1/%2%3.png")
                                     .arg(p.kind)
                                     .arg(p.number)
                                     .arg(scale == 2 ? QStringLiteral("@2x") : QString());
            if (!image.save(out.filePath(name), "PNG")) {
                Fail(QStringLiteral("cannot write %1").arg(out.filePath(name)));
                return 1;
            }
            files.append(name);
        }
    }
    // The qrc is written only after every picture has rendered and saved, so any earlier failure
    // leaves no new skin.qrc.
    if (!WriteQrc(out.filePath(QStringLiteral("skin.qrc")), files)) {
        Fail(QStringLiteral("cannot write %1").arg(out.filePath(QStringLiteral("skin.qrc"))));
        return 1;
    }
    return 0;
}
