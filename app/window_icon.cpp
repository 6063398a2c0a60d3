#include "app/window_icon.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

// packaging/kelvaro.svg is this drawing for the desktop menu; change both together.
QImage WindowIconImage(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size / 32.0;
    p.scale(s, s);

    // Strap.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 40, 48));
    p.drawRoundedRect(QRectF(11, 0, 10, 32), 2, 2);
    // Case and face.
    p.setBrush(QColor(20, 60, 130));
    p.drawEllipse(QRectF(3, 3, 26, 26));
    p.setBrush(QColor(190, 225, 245));
    p.drawEllipse(QRectF(7, 7, 18, 18));
    // An arrow turning back to its start: memory set back to new.
    QPen pen(QColor(200, 40, 30), 2.6, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(10.5, 10.5, 11, 11), 100 * 16, 290 * 16);
    QPainterPath head;
    head.moveTo(17.5, 8.2);
    head.lineTo(13.2, 10.2);
    head.lineTo(17.0, 13.4);
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 40, 30));
    p.drawPath(head);
    p.end();
    return image;
}

QIcon WindowIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(QPixmap::fromImage(WindowIconImage(size)));
    return icon;
}
