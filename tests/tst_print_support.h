#pragma once

// Helpers of the printing tests: reading PDFs back with poppler's tools.

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// Runs a tool and returns its standard output; empty when it failed.
inline QString runTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The text of each page as pdftotext -layout reads it: lines without trailing blanks and without
// the empty lines at the end of the page.
inline QList<QStringList> pdfPages(const QString& pdf)
{
    QStringList pages =
        runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")}).split(u'\f');
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast(); // pdftotext ends every page with a form feed
    QList<QStringList> out;
    for (const QString& page : pages) {
        QStringList lines = page.split(u'\n');
        for (QString& line : lines)
            line.remove(QRegularExpression(QStringLiteral("\\s+$")));
        while (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        out.append(lines);
    }
    return out;
}

// The page count pdfinfo gives; -1 when it cannot read the file.
inline int pdfPageCount(const QString& pdf)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)$"), QRegularExpression::MultilineOption)
            .match(runTool(QStringLiteral("pdfinfo"), {pdf}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}
