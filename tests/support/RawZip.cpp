/*
 * Builds ZIP archives byte by byte, so that a test can get headers that contradict the data behind
 * them. The put functions append little-endian numbers, and both archive builders lay out their
 * fields with them. buildZip writes real members and lets recorded values be overridden, while
 * endRecords writes just the closing records for a list that is not there.
 */
#include "tests/support/RawZip.h"

#include <array>

quint32 crc32Of(const QByteArray& data)
{
    // Built once, at the first call: entry i is the effect of shifting byte i through the
    // reflected polynomial, lowest bit first.
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (const char ch : data)
        crc = table[(crc ^ quint8(ch)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void put16(QByteArray& out, quint32 v)
{
    // Bits above the sixteenth are dropped: 0x12345 becomes the bytes 45 23.
    out.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
}
void put32(QByteArray& out, quint32 v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
void put64(QByteArray& out, quint64 v)
{
    put32(out, quint32(v));
    put32(out, quint32(v >> 32));
}
quint32 get16(const QByteArray& in, qsizetype at)
{
    // The casts through quint8 keep a byte such as 0xFF from being sign-extended where char is
    // signed. Both bytes must exist, as the index is not checked here.
    return quint8(in[at]) | (quint32(quint8(in[at + 1])) << 8);
}
quint32 get32(const QByteArray& in, qsizetype at)
{
    return get16(in, at) | (get16(in, at + 2) << 16);
}

QByteArray buildZip(const QList<RawMember>& members)
{
    QByteArray out;
    QByteArray central;
    for (const RawMember& m : members) {
        const quint32 crc = m.crc < 0 ? crc32Of(m.data) : quint32(m.crc);
        const quint64 size = m.size < 0 ? quint64(m.data.size()) : quint64(m.size);
        const quint64 compressed = m.compressed < 0 ? quint64(m.data.size()) : quint64(m.compressed);
        const bool zip64 = size > 0xFFFFFFFFu || compressed > 0xFFFFFFFFu;
        QByteArray extra;
        if (zip64) {
            // The zip64 extra field: its id, the count of the 16 bytes that follow, then the
            // uncompressed size before the compressed one.
            put16(extra, 1);
            put16(extra, 16);
            put64(extra, size);
            put64(extra, compressed);
        }
        // Taken before the local header goes in, since the central entry must point at that
        // header.
        const quint32 offset = quint32(out.size());
        auto header = [&](QByteArray& h, bool local) {
            put32(h, local ? 0x04034b50u : 0x02014b50u);
            if (!local)
                put16(h, (3u << 8) | 45u);
            put16(h, zip64 ? 45 : 20);
            put16(h, m.flags);
            put16(h, 0); // stored
            put16(h, 0);
            put16(h, (41u << 9) | (1u << 5) | 1u); // 2021-01-01
            put32(h, crc);
            // All ones send the reader to the extra field, which holds both sizes even when only
            // one of them is too large.
            put32(h, zip64 ? 0xFFFFFFFFu : quint32(compressed));
            put32(h, zip64 ? 0xFFFFFFFFu : quint32(size));
            put16(h, quint32(m.name.size()));
            put16(h, quint32(extra.size()));
            if (!local) {
                put16(h, 0);
                put16(h, 0);
                put16(h, 0);
                put32(h, m.attributes);
                put32(h, offset);
            }
            h.append(m.name).append(extra);
        };
        header(out, true);
        out.append(m.data);
        header(central, false);
    }
    const quint32 centralOffset = quint32(out.size());
    out.append(central);
    put32(out, 0x06054b50u);
    put32(out, 0);
    put16(out, quint32(members.size()));
    put16(out, quint32(members.size()));
    put32(out, quint32(central.size()));
    put32(out, centralOffset);
    put16(out, 0);
    return out;
}

QByteArray endRecords(quint64 members, quint64 listSize)
{
    QByteArray out;
    const bool zip64 = members > 0xFFFF || listSize > 0xFFFFFFFFu;
    if (zip64) {
        put32(out, 0x06064b50u);
        // The bytes left in this record after this field: 2 + 2 + 4 + 4 and four times 8.
        put64(out, 44);
        put16(out, 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(out, members);
        put64(out, members);
        put64(out, listSize);
        put64(out, 0);
        put32(out, 0x07064b50u);
        put32(out, 0);
        // The zip64 record starts at offset 0, because nothing is written before it.
        put64(out, 0);
        put32(out, 1);
    }
    put32(out, 0x06054b50u);
    put32(out, 0);
    put16(out, zip64 ? 0xFFFF : quint32(members));
    put16(out, zip64 ? 0xFFFF : quint32(members));
    put32(out, zip64 ? 0xFFFFFFFFu : quint32(listSize));
    put32(out, zip64 ? 0xFFFFFFFFu : 0);
    put16(out, 0);
    return out;
}
