#include "print/PageLayout.h"

#include "app/AppError.h"

#include <QFontMetrics>
#include <QPagedPaintDevice>
#include <QPainter>

#include <algorithm>

QFont PrintFont()
{
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

PageLayout::PageLayout(QPainter& painter, QPagedPaintDevice& device)
    : m_painter(painter), m_device(device), m_width(device.width()), m_height(device.height())
{
    m_painter.setFont(QFont(PrintFont(), &device));
    const QFontMetrics metrics = m_painter.fontMetrics();
    m_textHeight = metrics.height();
    m_ascent = metrics.ascent();
    m_charWidth = std::max(1, metrics.averageCharWidth());
    m_tab = 8 * metrics.averageCharWidth();
}

int PageLayout::textWidth(QStringView text) const
{
    return m_painter.fontMetrics().horizontalAdvance(text.toString());
}

void PageLayout::write(QStringView text)
{
    qsizetype start = 0;
    const auto flush = [&](qsizetype end) {
        if (end > start)
            printRun(text.mid(start, end - start));
        start = end + 1;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        switch (text.at(i).unicode()) {
        case 9:
            flush(i);
            tab();
            break;
        case 10:
            flush(i);
            newLine();
            break;
        case 12:
            flush(i);
            newPage();
            break;
        case 13:
            flush(i);
            break;
        default:
            break;
        }
    }
    flush(text.size());
}

qsizetype PageLayout::fittingLength(QStringView run) const
{
    // The longest part that fits in what is left of the line; prefix widths grow with the length, so
    // this finds what shortening from the end would. The probe grows from about what the room holds,
    // so that the cost follows the printed line, not the rest of a long run, and a line with room
    // for a character or none costs a probe or two.
    const int room = m_width - m_x;
    const auto fits = [&](qsizetype n) { return textWidth(run.left(n)) <= room; };
    qsizetype lo = 0;
    qsizetype hi = std::max(1, room / m_charWidth + 1);
    while (hi < run.size() && fits(hi)) {
        lo = hi;
        hi *= 2;
    }
    if (hi >= run.size()) {
        if (fits(run.size()))
            return run.size();
        hi = run.size();
    }
    while (hi - lo > 1) {
        const qsizetype mid = lo + (hi - lo) / 2;
        if (fits(mid))
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

void PageLayout::printRun(QStringView run)
{
    while (!run.isEmpty()) {
        qsizetype fit = fittingLength(run);
        // A character wider than a whole line still goes on a line of its own; otherwise the text
        // would never move on.
        if (fit == 0 && m_x == 0)
            fit = 1;
        if (fit > 0) {
            const QStringView part = run.left(fit);
            m_painter.drawText(m_x, m_y + m_ascent, part.toString());
            if (m_h < m_textHeight)
                m_h = m_textHeight + 2;
            m_x += textWidth(part);
        }
        run = run.mid(fit);
        if (!run.isEmpty())
            newLine();
    }
}

void PageLayout::tab()
{
    if (m_tab > 0)
        m_x = m_x + m_tab - ((m_x + m_tab + 1) % m_tab) + 1;
    if (m_x > m_width)
        newLine();
}

void PageLayout::newLine()
{
    m_x = 0;
    m_y += m_h != 0 ? m_h : m_textHeight;
    if (m_y > m_height - 2 * m_h)
        newPage();
    m_h = 0;
}

void PageLayout::newPage()
{
    if (!m_device.newPage())
        throw AppError(QStringLiteral("Cannot begin a new page"));
    ++m_page;
    m_x = 0;
    m_y = 0;
}
