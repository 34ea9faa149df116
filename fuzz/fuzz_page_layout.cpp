// The page layout of printing: any text on any page size ends, in a bounded number of pages,
// with the pen inside the page.
#include "FuzzSupport.h"

#include "app/AppError.h"
#include "app/Codec.h"
#include "print/PageLayout.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ensureApplication();
    if (size < 6)
        return 0;
    // Page width and height 10 to 265 mm, margins 0 to 63 mm (more than the page, too), 36 to 1056
    // dots per inch. Smaller pages hold a character or none, and only make more pages of the same.
    const double width = 10 + data[0];
    const double height = 10 + data[1];
    const double margin = data[2] % 64;
    const int resolution = 36 + (data[3] % 52) * 20;
    const bool cp1250 = data[4] & 1;
    const int pieces = 1 + (data[4] >> 1) % 4;
    const int cut = data[5];
    const QByteArray bytes(reinterpret_cast<const char*>(data + 6), qsizetype(size - 6));
    const QString text = cp1250 ? fromCp1250(bytes) : QString::fromUtf8(bytes);

    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QPdfWriter writer(&out);
    writer.setResolution(resolution);
    writer.setPageLayout(QPageLayout(QPageSize(QSizeF(width, height), QPageSize::Millimeter), QPageLayout::Portrait,
                                     QMarginsF(margin, margin, margin, margin), QPageLayout::Millimeter));
    QPainter painter;
    if (!painter.begin(&writer))
        return 0;
    try {
        PageLayout layout(painter, writer);
        // The text in a few calls, as the print job may write it.
        qsizetype start = 0;
        for (int i = 0; i < pieces; ++i) {
            const qsizetype end = i + 1 == pieces ? text.size() : std::min(text.size(), start + cut);
            layout.write(QStringView(text).mid(start, end - start));
            start = end;
        }
        if (layout.page() < 1 || layout.page() > text.size() + 1)
            fuzz::broken("a page count the text cannot fill");
        if (layout.x() < 0 || layout.y() < 0)
            fuzz::broken("the pen left the page");
    } catch (const AppError&) {
    }
    painter.end();
    return 0;
}
