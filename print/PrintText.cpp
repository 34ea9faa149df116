/*
 * Builds the text of a print job from table lines, notes, heading and footer, and turns it into a
 * preview.
 */
#include "print/PrintText.h"

#include "app/AppState.h"

namespace {

const QString CrLf = QStringLiteral("\r\n");

} // namespace

QString FooterLine()
{
    return QStringLiteral("Pernivak Kartotéka - ") + QString::fromUtf16(WebAddress);
}

QString ListPrintBody(const QStringList& items)
{
    QString body;
    for (const QString& item : items)
        body += item + CrLf;
    return body;
}

QString CardPrintBody(const QStringList& tableLines, const QString& notes)
{
    QString body = ListPrintBody(tableLines);
    body += u'\r';
    body += notes;
    return body;
}

QString ComposePrintText(const QString& heading, const QString& body, bool withHeading, bool withFooter)
{
    QString text;
    // A body ending in CR LF gets an empty line before the footer: "A", CR LF, CR LF, footer.
    if (withHeading)
        text += heading + CrLf + CrLf;
    text += body;
    if (withFooter)
        text += CrLf + FooterLine();
    return text;
}

QString PreviewText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // Skipping the LF of a pair keeps it from counting twice: "a", CR, LF, CR, "b" becomes "a",
    // two breaks, "b".
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r') {
            if (i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            out += u'\n';
        } else {
            out += c;
        }
    }
    return out;
}
