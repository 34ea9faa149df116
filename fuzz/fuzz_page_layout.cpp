// The page layout of printing: any text on any page size ends, in a bounded number of pages,
// with the pen inside the page.
#include "FuzzSupport.h"

#include "app/AppError.h"
#include "app/Codec.h"
#include "print/PageLayout.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPdfWriter>

#include <cstring>

namespace {

// Takes what is drawn and keeps only a count: the layout's metrics come from the device's
// resolution, so a page of the same size and resolution lays the text out as a PDF page does,
// without the cost of writing one (a tiny page turns a few kilobytes into thousands of pages).
class CountingEngine final : public QPaintEngine {
public:
    CountingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawTextItem(const QPointF&, const QTextItem& item) override { m_drawn += item.text().size(); }
    Type type() const override { return QPaintEngine::User; }

    qsizetype drawn() const { return m_drawn; }

private:
    qsizetype m_drawn = 0;
};

class CountingPages final : public QPagedPaintDevice {
public:
    CountingPages(const QPageLayout& layout, int resolution)
        : QPagedPaintDevice(nullptr), m_paint(layout.paintRectPixels(resolution)),
          m_paintMm(layout.paintRect(QPageLayout::Millimeter)), m_resolution(resolution)
    {
    }
    bool newPage() override
    {
        ++m_pages;
        return true;
    }
    QPaintEngine* paintEngine() const override { return &m_engine; }
    const CountingEngine& engine() const { return m_engine; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_paint.width();
        case PdmHeight:
            return m_paint.height();
        case PdmWidthMM:
            return qRound(m_paintMm.width());
        case PdmHeightMM:
            return qRound(m_paintMm.height());
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return m_resolution;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    mutable CountingEngine m_engine;
    QRect m_paint;
    QRectF m_paintMm;
    int m_resolution;
    int m_pages = 1;
};

struct Outcome {
    bool laidOut = false;
    int page = 0;
    int x = 0;
    int y = 0;
};

// The text in a few calls, as the print job may write it.
Outcome layOut(QPagedPaintDevice& device, const QString& text, int pieces, qsizetype cut)
{
    Outcome outcome;
    QPainter painter;
    if (!painter.begin(&device))
        return outcome;
    try {
        PageLayout layout(painter, device);
        qsizetype start = 0;
        for (int i = 0; i < pieces; ++i) {
            const qsizetype end = i + 1 == pieces ? text.size() : std::min(text.size(), start + cut);
            layout.write(QStringView(text).mid(start, end - start));
            start = end;
        }
        outcome = {true, layout.page(), layout.x(), layout.y()};
    } catch (const AppError&) {
    }
    painter.end();
    return outcome;
}

} // namespace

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
    const QPageLayout page(QPageSize(QSizeF(width, height), QPageSize::Millimeter), QPageLayout::Portrait,
                           QMarginsF(margin, margin, margin, margin), QPageLayout::Millimeter);

    CountingPages counting(page, resolution);
    const Outcome counted = layOut(counting, text, pieces, cut);
    if (!counted.laidOut)
        return 0;
    if (counted.page < 1 || counted.page > text.size() + 1)
        fuzz::broken("a page count the text cannot fill");
    if (counted.x < 0 || counted.y < 0)
        fuzz::broken("the pen left the page");
    if (counting.engine().drawn() > text.size())
        fuzz::broken("more characters drawn than the text holds");

    // The seed "real-pdf", which ends with the hash of what comes before, goes through a real PDF
    // writer too and must lay out exactly as on the counting pages; the fuzzer's variations of it
    // do not, since a PDF page costs more than thousands of counted ones.
    quint64 tail = 0;
    if (size >= 14)
        std::memcpy(&tail, data + size - 8, 8);
    if (size >= 14 && tail == fuzz::fnv1a(reinterpret_cast<const char*>(data), size - 8)) {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        QPdfWriter writer(&out);
        writer.setResolution(resolution);
        writer.setPageLayout(page);
        const Outcome printed = layOut(writer, text, pieces, cut);
        if (!printed.laidOut || printed.page != counted.page || printed.x != counted.x || printed.y != counted.y)
            fuzz::broken("the counting pages lay the text out unlike a PDF");
    }
    return 0;
}
