/*
 * Builds print bodies from rows and notes, frames them with an optional heading and footer, and
 * converts the result for the preview.
 */
#include "print/PrintText.h"

#include "app/AppState.h"
#include "cards/NotesText.h"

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

// A body of "x" CR LF with heading "A" and the footer gives "A", an empty line, "x", an empty
// line, then the footer, since the body's own CR LF precedes the added one.
QString ComposePrintText(const QString& heading, const QString& body, bool withHeading, bool withFooter)
{
    QString text;
    if (withHeading)
        text += heading + CrLf + CrLf;
    text += body;
    if (withFooter)
        text += CrLf + FooterLine();
    return text;
}

QString PreviewText(const QString& text)
{
    return WithNewlines(text);
}
