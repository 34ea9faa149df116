#include "app/Codec.h"

#include "app/AppError.h"

#include <algorithm>
#include <array>

namespace {

// Windows-1250's upper half, as the platform's codec maps it. The five bytes the code page leaves
// undefined (0x81, 0x83, 0x88, 0x90, 0x98) map to the C1 controls of the same number, as Windows
// does, so such bytes in a card survive a load and a save. The lower half is ASCII. A table of our
// own: the platform's codecs cost start-up time and memory for one small code page.
constexpr char16_t UpperHalf[128] = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021, 0x0088, 0x2030, 0x0160, 0x2039, 0x015A,
    0x0164, 0x017D, 0x0179, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, 0x00B0, 0x00B1, 0x02DB, 0x0142,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, 0x0154,
    0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD,
    0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA,
    0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4,
    0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

constexpr char16_t toUnicode(unsigned char byte)
{
    return byte < 0x80 ? char16_t(byte) : UpperHalf[byte - 0x80];
}

// The byte of each character Windows-1250 holds, 0 for the others (only U+0000 has the byte 0);
// made when first needed, since most runs only read config.txt.
struct FromUnicode {
    std::array<quint8, 0x10000> byte{};

    FromUnicode()
    {
        for (int b = 255; b > 0; --b)
            byte[toUnicode(static_cast<unsigned char>(b))] = quint8(b);
    }
    bool holds(char16_t c) const { return c == 0 || byte[c] != 0; }
};

const FromUnicode& fromUnicode()
{
    static const FromUnicode t;
    return t;
}

} // namespace

QString fromCp1250(const QByteArray& bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* dst = out.data();
    const auto* src = reinterpret_cast<const unsigned char*>(bytes.constData());
    for (qsizetype i = 0, n = bytes.size(); i < n; ++i)
        dst[i] = QChar(toUnicode(src[i]));
    return out;
}

QByteArray toCp1250(const QString& text)
{
    const auto& t = fromUnicode();
    QByteArray out(text.size(), Qt::Uninitialized);
    char* dst = out.data();
    const QChar* src = text.constData();
    for (qsizetype i = 0, n = text.size(); i < n; ++i) {
        const char16_t c = src[i].unicode();
        if (!t.holds(c))
            throw AppError(QStringLiteral("Znak \"%1\" nelze uložit v kódování Windows-1250").arg(src[i]));
        dst[i] = char(t.byte[c]);
    }
    return out;
}

bool cp1250CanHold(QChar c)
{
    return fromUnicode().holds(c.unicode());
}

StorableText KeepStorable(QStringView text, qsizetype cursor, QStringView refused)
{
    StorableText out{QString(), QString(), cursor};
    qsizetype i = 0;
    // Nothing to leave out is the common case: the text is taken as it is.
    while (i < text.size() && cp1250CanHold(text[i]) && !refused.contains(text[i]))
        ++i;
    if (i == text.size()) {
        out.text = text.toString();
        return out;
    }
    out.text.reserve(text.size());
    out.text.append(text.left(i));
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool held = cp1250CanHold(c);
        if (held && !refused.contains(c)) {
            out.text.append(c);
            continue;
        }
        const qsizetype length = c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        if (i < cursor)
            out.cursor -= std::min(length, cursor - i);
        if (!held) {
            const QStringView character = text.mid(i, length);
            if (!out.dropped.contains(character))
                out.dropped.append(character);
        }
        i += length - 1;
    }
    return out;
}
