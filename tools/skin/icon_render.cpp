// velorina-icon-render SVG OUT_DIR NAME SIZE...
//
// Draws the program's scalable icon at each SIZE into OUT_DIR/<SIZE>x<SIZE>/apps/NAME.png, the
// layout of the hicolor icon theme, for desktops and software centres that want bitmaps.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // The program name plus SVG, OUT_DIR, NAME and at least one SIZE make five arguments. Every
    // argument from the fourth on is a size. Usage errors exit with 2, and read or write errors
    // exit with 1.
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: velorina-icon-render SVG OUT_DIR NAME SIZE...\n");
        return 2;
    }
    QSvgRenderer renderer(args[1]);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "velorina-icon-render: cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    // Sizes are handled in the order given, so a bad size late in the list stops the run with 2
    // after the earlier sizes are already written.
    for (qsizetype i = 4; i < args.size(); ++i) {
        bool ok = false;
        const int size = args[i].toInt(&ok);
        if (!ok || size <= 0 || size > 1024) {
            std::fprintf(stderr, "velorina-icon-render: bad size %s\n", qPrintable(args[i]));
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // The image starts fully transparent, so areas the SVG leaves unpainted stay clear in the
        // PNG.
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            renderer.render(&painter, QRectF(0, 0, size, size));
        }
        // %2 is used twice, so a size of 48 gives OUT_DIR/48x48/apps.
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(args[2]).arg(size);
        const QString file = QStringLiteral("%1/%2.png").arg(folder, args[3]);
        if (!QDir().mkpath(folder) || !image.save(file, "PNG")) {
            std::fprintf(stderr, "velorina-icon-render: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
