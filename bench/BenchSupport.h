#pragma once
// What the benchmarks share: the large card's notes and picture, the median of timed runs, and
// the start of a benchmark program.

#include <QImage>
#include <QRandomGenerator>
#include <QString>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

// Windows of a benchmark are drawn off the screen unless a platform is chosen; called before the
// application object is made.
inline void UseOffscreenUnlessChosen()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Runs the benchmarks the program registered, as its command line selects them.
inline void RunRegisteredBenchmarks(int& argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}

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
