// Draws the program's icons as PNG files: kes_draw_icons OUTPUT_FOLDER. The PNGs are kept in the
// repository; run this again after changing a drawing.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <functional>
#include <numbers>

namespace {

using Draw = std::function<void(QPainter&)>;

// Every drawing works on a 16 x 16 grid and is scaled to the size written.
void Save(const QString& folder, const QString& name, int width, int height, const Draw& draw) {
    // A premultiplied ARGB image, filled transparent on the next line so the corners outside each
    // drawing stay see-through.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Maps the 16-unit grid onto the image. For the 15 x 17 arrows the scale is 15/16 across and
    // 17/16 down, so those drawings are slightly stretched.
    painter.scale(width / 16.0, height / 16.0);
    draw(painter);
    painter.end();
    // The ".png" suffix selects the file format.
    image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Round joins and caps keep the corners of the small outlines soft.
QPen Outline(const QColor& colour, double width = 1.0) {
    QPen pen(colour, width);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    return pen;
}

void Start(QPainter& p) {
    p.setPen(Outline(QColor(0x1e, 0x7b, 0x2e)));
    p.setBrush(QColor(0x3c, 0xb3, 0x4a));
    // A triangle pointing right.
    p.drawPolygon(QPolygonF({{4.0, 2.5}, {13.5, 8.0}, {4.0, 13.5}}));
}

void Analyze(QPainter& p) {
    p.setPen(Outline(QColor(0x1f, 0x4e, 0x8c)));
    p.setBrush(QColor(0x4a, 0x90, 0xd9));
    // The .5 offsets put the 1-unit outlines on pixel centres at 16 px. The three bars are 5, 9
    // and 11 units tall and all end at y 13.5.
    p.drawRect(QRectF(2.5, 8.5, 3, 5));
    p.drawRect(QRectF(6.5, 4.5, 3, 9));
    p.drawRect(QRectF(10.5, 2.5, 3, 11));
}

void Pause(QPainter& p) {
    p.setPen(Outline(QColor(0x1f, 0x4e, 0x8c)));
    p.setBrush(QColor(0x4a, 0x90, 0xd9));
    p.drawRoundedRect(QRectF(3.5, 2.5, 3, 11), 0.8, 0.8);
    p.drawRoundedRect(QRectF(9.5, 2.5, 3, 11), 0.8, 0.8);
}

void Stop(QPainter& p) {
    p.setPen(Outline(QColor(0x9b, 0x1c, 0x1c)));
    p.setBrush(QColor(0xdd, 0x3b, 0x3b));
    p.drawRoundedRect(QRectF(3, 3, 10, 10), 1.5, 1.5);
}

void SavePlaylist(QPainter& p) {
    p.setPen(Outline(QColor(0x60, 0x60, 0x60)));
    p.setBrush(Qt::white);
    // A page whose top-right corner is cut off from (10.5, 1.5) to (13.5, 4.5).
    p.drawPolygon(QPolygonF({{2.5, 1.5}, {10.5, 1.5}, {13.5, 4.5}, {13.5, 14.5}, {2.5, 14.5}}));
    p.setPen(Outline(QColor(0x90, 0x90, 0x90)));
    for (double y : {5.0, 7.5, 10.0}) {
        p.drawLine(QPointF(4.5, y), QPointF(8.0, y));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2f, 0x6f, 0xc0));
    // A note on the page: an oval head, a stem rising from its right side, and a short flag at the
    // top.
    p.drawEllipse(QPointF(9.2, 11.8), 1.6, 1.3);
    p.drawRect(QRectF(10.2, 6.0, 0.9, 5.8));
    p.drawRect(QRectF(10.2, 6.0, 2.3, 0.9));
}

void Options(QPainter& p) {
    QPainterPath gear;
    const QPointF centre(8, 8);
    // Sixteen arc steps of pi/8 each, alternating between radius 7 (a tooth) and 5.2 (a gap), so
    // the gear has eight teeth. Each step is drawn as a straight chord from a to b. The start
    // offset of -pi/16 centres tooth 0 on angle 0, pointing right.
    for (int i = 0; i < 16; ++i) {
        const double angle = i * std::numbers::pi / 8 - std::numbers::pi / 16;
        const double radius = (i % 2 == 0) ? 7.0 : 5.2;
        const QPointF a(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
        const double next = angle + std::numbers::pi / 8;
        const QPointF b(centre.x() + radius * std::cos(next), centre.y() + radius * std::sin(next));
        if (i == 0) {
            gear.moveTo(a);
        } else {
            gear.lineTo(a);
        }
        gear.lineTo(b);
    }
    gear.closeSubpath();
    // QPainterPath fills with the odd-even rule by default, so this inner circle is left as a
    // hole.
    gear.addEllipse(centre, 2.2, 2.2);
    p.setPen(Outline(QColor(0x50, 0x50, 0x58), 0.8));
    p.setBrush(QColor(0x9a, 0x9e, 0xa8));
    p.drawPath(gear);
}

void About(QPainter& p) {
    p.setPen(Outline(QColor(0x1f, 0x4e, 0x8c)));
    p.setBrush(QColor(0x3a, 0x7b, 0xd5));
    p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // The dot and the stem of an "i" in white.
    p.drawEllipse(QPointF(8, 4.8), 1.1, 1.1);
    p.drawRoundedRect(QRectF(7.0, 6.8, 2.0, 5.8), 0.6, 0.6);
}

Draw Group(int number, const QColor& colour) {
    // Captures the number and colour by value, so the returned Draw stays usable after Group
    // returns.
    return [number, colour](QPainter& p) {
        p.setPen(Outline(colour.darker(150)));
        p.setBrush(colour);
        p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setBold(true);
        font.setPixelSize(11);
        p.setFont(font);
        p.setPen(Qt::white);
        // The text box starts 0.5 units lower, which moves the digit down a little within the
        // rounded square.
        p.drawText(QRectF(0, 0.5, 16, 16), Qt::AlignCenter, QString::number(number));
    };
}

void Automark(QPainter& p) {
    p.setPen(Outline(QColor(0x60, 0x60, 0x60)));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(1.5, 3.5, 10, 10), 1.5, 1.5);
    p.setPen(Outline(QColor(0x2a, 0x9d, 0x3a), 2.2));
    p.setBrush(Qt::NoBrush);
    // The tick runs past the box's top-right edge, up to (14, 2.5).
    p.drawPolyline(QPolygonF({{4.0, 8.0}, {7.0, 11.0}, {14.0, 2.5}}));
}

void Arrow(QPainter& p, bool up, const QColor& colour) {
    p.setPen(Outline(colour.darker(140)));
    p.setBrush(colour);
    if (up) {
        // Seven points: the tip, the two ends of the head, and the four corners of the shaft,
        // which spans x 5.5 to 10.5.
        p.drawPolygon(QPolygonF(
            {{8, 2.5}, {13.5, 8.5}, {10.5, 8.5}, {10.5, 13.5}, {5.5, 13.5}, {5.5, 8.5}, {2.5, 8.5}}));
    } else {
        p.drawPolygon(QPolygonF(
            {{8, 13.5}, {13.5, 7.5}, {10.5, 7.5}, {10.5, 2.5}, {5.5, 2.5}, {5.5, 7.5}, {2.5, 7.5}}));
    }
}

void Rearrange(QPainter& p) {
    p.save();
    // Squeezes both arrows to 0.6 of their width. The translate is applied in these scaled units:
    // the first arrow covers x 1.5 to 8.1 and the second, moved 10.7 x 0.6 = 6.42 units, covers
    // 7.92 to 14.52. The outline widths are squeezed horizontally too.
    p.scale(0.6, 1.0);
    Arrow(p, true, QColor(0x4a, 0x90, 0xd9));
    p.translate(10.7, 0);
    Arrow(p, false, QColor(0xe8, 0x8e, 0x2a));
    p.restore();
}

void Program(QPainter& p) {
    // The gradient runs from the top-left corner, lighter, to the bottom-right corner, darker.
    QLinearGradient fill(0, 0, 16, 16);
    fill.setColorAt(0, QColor(0x3a, 0x7b, 0xd5));
    fill.setColorAt(1, QColor(0x1c, 0x3f, 0x7a));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3.5, 3.5);
    // Two notes joined by a beam, one of them doubled: the collection and its duplicate.
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(5.0, 11.6), 2.0, 1.6);
    p.drawEllipse(QPointF(11.0, 10.6), 2.0, 1.6);
    p.drawRect(QRectF(6.3, 3.6, 1.1, 8.0));
    p.drawRect(QRectF(12.3, 2.6, 1.1, 8.0));
    // The slanted beam joining the tops of the two stems.
    p.drawPolygon(QPolygonF({{6.3, 3.6}, {13.4, 2.6}, {13.4, 4.6}, {6.3, 5.6}}));
}

} // namespace

int main(int argc, char** argv) {
    // The QApplication must exist before QFont is used by the group icons.
    QApplication application(argc, argv);
    if (argc != 2) {
        // Exit code 2 when the output folder argument is missing or there are extra arguments.
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // Creates the folder and any missing parents.
    QDir().mkpath(folder);
    const std::vector<std::pair<QString, Draw>> buttons{
        {QStringLiteral("start"), Start},         {QStringLiteral("pause"), Pause},
        {QStringLiteral("stop"), Stop},           {QStringLiteral("save-playlist"), SavePlaylist},
        {QStringLiteral("rearrange"), Rearrange}, {QStringLiteral("automark"), Automark},
        {QStringLiteral("options"), Options},     {QStringLiteral("about"), About},
    };
    for (const auto& [name, draw] : buttons) {
        // Each button is written at 16 px and at 24 px; the larger file takes the "-24" suffix.
        Save(folder, name, 16, 16, draw);
        Save(folder, name + QStringLiteral("-24"), 24, 24, draw);
    }
    Save(folder, QStringLiteral("analyze"), 16, 16, Analyze);
    const QColor groups[] = {QColor(0x3a, 0x7b, 0xd5), QColor(0x2e, 0x9d, 0x4a), QColor(0xe0, 0x82, 0x1e),
                             QColor(0x8e, 0x4a, 0xc0)};
    for (int g = 0; g < 4; ++g) {
        // Writes group-1 to group-4, each showing its number on its own colour.
        Save(folder, QStringLiteral("group-%1").arg(g + 1), 16, 16, Group(g + 1, groups[g]));
    }
    Save(folder, QStringLiteral("arrow-up"), 15, 17,
         [](QPainter& p) { Arrow(p, true, QColor(0x50, 0x50, 0x58)); });
    Save(folder, QStringLiteral("arrow-down"), 15, 17,
         [](QPainter& p) { Arrow(p, false, QColor(0x50, 0x50, 0x58)); });
    Save(folder, QStringLiteral("arrow-up-disabled"), 15, 17,
         [](QPainter& p) { Arrow(p, true, QColor(0xb8, 0xb8, 0xb8)); });
    Save(folder, QStringLiteral("arrow-down-disabled"), 15, 17,
         [](QPainter& p) { Arrow(p, false, QColor(0xb8, 0xb8, 0xb8)); });
    // The program icon is the only drawing written at four sizes.
    for (int size : {16, 32, 64, 128}) {
        Save(folder, QStringLiteral("program-%1").arg(size), size, size, Program);
    }
    return 0;
}
