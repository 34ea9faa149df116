#pragma once
// What the benchmarks share: the large card's notes and picture, and the median of timed runs.

#include <QImage>
#include <QRandomGenerator>
#include <QString>

#include <algorithm>
#include <vector>

// Notes of ordinary lines, CR LF between them, cut to the given number of characters.
inline QString LargeCardNotes(qsizetype size)
{
    QString notes = QStringLiteral("Poznámka ke kartě.");
    while (notes.size() < size)
        notes += QStringLiteral("\r\nDalší řádek poznámek, tentokrát o něco delší než ten předchozí.");
    return notes.left(size);
}

// A photograph-like picture: smooth areas with some noise, 2000 x 2000 x 24 bits = 12 MB.
inline QImage LargeCardPicture()
{
    QImage image(2000, 2000, QImage::Format_RGB888);
    QRandomGenerator gen(7);
    for (int y = 0; y < image.height(); ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            const int noise = int(gen.bounded(8));
            line[3 * x] = uchar(x / 8 + noise);
            line[3 * x + 1] = uchar(y / 8 + noise);
            line[3 * x + 2] = uchar(((x * y) >> 12) + noise);
        }
    }
    return image;
}

// The median: other work on a loaded machine lengthens some runs, never shortens one.
inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
