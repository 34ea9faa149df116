#pragma once

#include <QFont>
#include <QString>
#include <QStringView>

class QPagedPaintDevice;
class QPainter;

// The font of printed pages: the desktop's sans-serif at 8 points, regular.
QFont PrintFont();

// Lays plain text out on pages the way a line printer would, drawing on a painter that is active
// on a paged device. All distances are device dots; the page is the device's printable area.
//
// Ordinary characters are printed in runs; a run wider than what is left of the line is split
// between characters. LF starts a new line, CR prints nothing, FF starts a new page, TAB moves to
// the next tab stop. A printed line advances by the text height plus 2 dots, an empty one by the
// character height; a page ends once the next line would start lower than two line heights above
// the bottom.
class PageLayout final {
public:
    // Sets the painter's font; the painter must stay active while the layout is used.
    PageLayout(QPainter& painter, QPagedPaintDevice& device);

    // Prints text at the pen position; may be called repeatedly. Throws AppError when the device
    // cannot begin a new page.
    void write(QStringView text);

    // The pen position and the number of the current page, from 1.
    int x() const { return m_x; }
    int y() const { return m_y; }
    int page() const { return m_page; }

    // The metrics the layout works with.
    int pageWidth() const { return m_width; }
    int pageHeight() const { return m_height; }
    int textHeight() const { return m_textHeight; }
    int tabWidth() const { return m_tab; }
    int textWidth(QStringView text) const;

private:
    qsizetype fittingLength(QStringView run) const;
    void printRun(QStringView run);
    void tab();
    void newLine();
    void newPage();

    QPainter& m_painter;
    QPagedPaintDevice& m_device;
    int m_width;
    int m_height;
    int m_textHeight;
    int m_ascent;
    int m_tab;
    int m_charWidth; // the font's average, where the search for a fitting line starts
    int m_x = 0;
    int m_y = 0;
    int m_h = 0;
    int m_page = 1;
};
