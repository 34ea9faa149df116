#pragma once

#include <QString>
#include <QStringList>

// The texts the print window shows and prints. Line breaks are CR LF unless stated otherwise.

// "Pernivak Kartotéka - " and the web address.
QString FooterLine();

// The list of all cards: every item followed by CR LF.
QString ListPrintBody(const QStringList& items);

// The open card: each table line followed by CR LF, a lone CR, then the notes as they are. The lone CR
// prints nothing, so on paper the notes follow the table without an empty line.
QString CardPrintBody(const QStringList& tableLines, const QString& notes);

// The text to print: [heading, CR LF, CR LF] + body + [CR LF, footer line].
QString ComposePrintText(const QString& heading, const QString& body, bool withHeading, bool withFooter);

// The text for the preview, with "\n" line breaks: CR LF, a lone CR and a lone LF each give one break.
QString PreviewText(const QString& text);
