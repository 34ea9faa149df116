/*
 * Turns text into the lower-case, accent-free form that searching compares, and cuts it into
 * words. A folding table, built on first use, serves the low characters, and foldOne computes the
 * others on demand. WordSpans finds the words, SplitWords adds their folded text, FoldedWords
 * joins them for the index and FoldedStartsWith tests one word without building its folding. Their
 * results agree because they share isWordChar and the same folding rules.
 */
#include "cards/TextFold.h"

#include <algorithm>
#include <array>

namespace {

constexpr char32_t TableEnd = 0x250; // Latin-1 and the Latin Extended blocks hold every Windows-1250 letter

// The folding of one character, which may be two (ß).
QString foldOne(char32_t c)
{
    switch (c) {
    case 0x00DF: // ß
        return QStringLiteral("ss");
    case 0x0141: // Ł
    case 0x0142: // ł
        return QStringLiteral("l");
    case 0x0110: // Đ
    case 0x0111: // đ
    case 0x00D0: // Ð
        return QStringLiteral("d");
    default:
        break;
    }
    // A canonical decomposition starts with the base letter: É gives E and an accent, E is kept
    // and then lowered to e. Compatibility decompositions are not followed, so such characters are
    // merely lowered.
    char32_t base = c;
    if (QChar::decompositionTag(c) == QChar::Canonical) {
        const QString parts = QChar::decomposition(c);
        if (!parts.isEmpty())
            base = parts.at(0).unicode();
    }
    return QString(QChar(char16_t(QChar::toLower(base))));
}

const std::array<QString, TableEnd>& foldTable()
{
    // A function-local static is initialised once, even when several threads arrive here first,
    // and is only read afterwards.
    static const std::array<QString, TableEnd> table = [] {
        std::array<QString, TableEnd> t;
        for (char32_t c = 0; c < TableEnd; ++c)
            t[c] = foldOne(c);
        return t;
    }();
    return table;
}

bool isWordChar(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
    // Combining marks and surrogates are neither letters nor numbers, so they separate words.
    return c.isLetterOrNumber();
}

void appendFolded(QString& out, QChar c, const std::array<QString, TableEnd>& table)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        out.append(QChar(u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u));
    else if (u < TableEnd)
        out.append(table[u]);
    else
        out.append(foldOne(u));
}

} // namespace

QString FoldText(QStringView text)
{
    const auto& table = foldTable();
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        appendFolded(out, c, table);
    return out;
}

QList<TextWord> SplitWords(QStringView text)
{
    QList<TextWord> words;
    // Start and length count characters of the original text, since folding can lengthen a word: ß
    // is one character there and two in the folded text.
    for (const auto& [start, end] : WordSpans(text))
        words.append({start, end - start, FoldText(text.sliced(start, end - start))});
    return words;
}

QList<std::pair<qsizetype, qsizetype>> WordSpans(QStringView text)
{
    QList<std::pair<qsizetype, qsizetype>> spans;
    const qsizetype n = text.size();
    // About the words of an ordinary card's text, so that it seldom grows; not more, since a long
    // text may be one word.
    spans.reserve(std::min<qsizetype>(n / 6 + 1, 1024));
    qsizetype i = 0;
    while (i < n) {
        while (i < n && !isWordChar(text[i]))
            ++i;
        if (i == n)
            break;
        const qsizetype start = i;
        while (i < n && isWordChar(text[i]))
            ++i;
        spans.append({start, i});
    }
    return spans;
}

bool FoldedStartsWith(QStringView word, QStringView foldedPrefix)
{
    // k counts the prefix characters matched so far; an empty prefix matches every word.
    const auto& table = foldTable();
    qsizetype k = 0;
    const auto next = [&](QChar f) {
        if (foldedPrefix[k] != f)
            return false;
        ++k;
        return true;
    };
    for (QChar c : word) {
        if (k == foldedPrefix.size())
            return true;
        const char16_t u = c.unicode();
        if (u < 0x80) {
            if (!next(QChar(u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u)))
                return false;
            continue;
        }
        const QString rare = u < TableEnd ? QString() : foldOne(u);
        const QString& folded = u < TableEnd ? table[u] : rare;
        // The prefix may end inside a two-letter folding. For "Straße" and "stras", ß gives "ss":
        // its first s completes the prefix, and the bound on k skips the second.
        for (QChar f : folded)
            if (k < foldedPrefix.size() && !next(f))
                return false;
    }
    return k == foldedPrefix.size();
}

QString FoldedWords(QStringView text)
{
    const auto& table = foldTable();
    QString out;
    out.reserve(text.size());
    bool inWord = false;
    for (QChar c : text) {
        if (isWordChar(c)) {
            // The space is written when the next word begins, so none leads or trails: " Řeka,
            // 12!" becomes "reka 12".
            if (!inWord && !out.isEmpty())
                out.append(u' ');
            inWord = true;
            appendFolded(out, c, table);
        } else {
            inWord = false;
        }
    }
    return out;
}
