/*
 * Turns fuzzer bytes into a ZIP archive in two steps: decodeRecipe reads them through RecipeReader
 * into a Recipe, and buildZip writes that out as local entries, central directory and end record.
 * encodeRecipe goes the other way, from a Recipe built in code to bytes that decodeRecipe accepts.
 * The two share one byte layout, so a field added, dropped or moved in one must change in the
 * other too. Any input decodes to some recipe, because missing bytes read as zero and counts are
 * reduced by modulo.
 */
#pragma once

// A ZIP file described by a few fuzzer-chosen bytes: members with names, data, compression,
// attributes and header fields that may lie (sizes, CRC, overlapping data, 0xFFFFFFFF sizes with
// or without a zip64 field), and a few bytes patched afterwards. Written by hand, not by libzip,
// so that it can hold what no well-behaved archiver writes (duplicate names among them).

#include <QByteArray>
#include <QList>

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz {

// One archive member. `extra` serves two flags at once: with WrongSizes and GeneralBits both set,
// the same value is added to the size and used as the general-purpose bits.
struct RecipeMember {
    enum Flag : quint8 {
        Deflate = 0x01,
        Overlap = 0x02,     // no data of its own: points at an earlier member's local header
        UnixLink = 0x04,    // Unix attributes of a symbolic link
        Folder = 0x08,      // Unix and DOS attributes of a folder
        SizesFull = 0x10,   // 0xFFFFFFFF sizes without a zip64 field
        WrongSizes = 0x20,  // the declared uncompressed size is off by `extra`, the CRC is wrong
        Zip64 = 0x40,       // sizes in a zip64 field
        GeneralBits = 0x80, // general-purpose bits taken from `extra` (encryption, data descriptor ...)
    };
    quint8 flags = 0;
    quint8 extra = 0;
    quint8 overlapWith = 0;
    QByteArray name;
    QByteArray data;
    bool repeated = false; // `blocks` * 64 bytes of `fill` instead of `data`
    quint8 fill = 0;
    quint16 blocks = 0;
};

struct Recipe {
    std::vector<RecipeMember> members;
    std::vector<std::pair<quint16, quint8>> patches; // offset (modulo the size), new byte
};

// Names worth trying; a name byte of 0xC0 or more picks one of them.
inline const QList<QByteArray>& recipeNames()
{
    // The position in this list is part of the byte format, so inserting or reordering names
    // changes what existing inputs mean. Only 64 byte values, 0xC0 to 0xFF, select a name, so
    // entries past the 64th could not be reached.
    static const QList<QByteArray> names = {
        "Karta.tbl",
        "Karta.txt",
        "Karta1.bmp",
        "KARTA.TBL",
        "karta.txt",
        "Jina.tbl",
        "Jina.tbl/x",
        "sub/Karta.tbl",
        "../escape",
        "/kt-fuzz-escape",
        "Karta.tbl/",
        "x/",
        "",
        ".",
        "..",
        "a\\..\\escape",
        "C:escape",
        "TEMP",
        "./Karta.txt",
        "sub/../../escape",
        "Karta.tbl/x/y",
        QByteArray(300, 'n'),
        "Ka\xc5\x99ta.txt",
        "K\x8arta.tbl",
    };
    return names;
}

// Reads the input front to back and keeps m_pos at or below m_size. Past the end, numbers read as
// 0 and byte runs come back shorter than asked, so callers need no end check.
class RecipeReader {
public:
    RecipeReader(const uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    quint8 byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    quint16 u16()
    {
        // The low byte is read in a statement of its own because C++ does not fix the order in
        // which the operands of | are evaluated. Bytes 0x34 0x12 give 0x1234.
        const quint16 lo = byte();
        return quint16(lo | (quint16(byte()) << 8));
    }
    QByteArray bytes(std::size_t n)
    {
        n = std::min(n, m_size - m_pos);
        QByteArray out(reinterpret_cast<const char*>(m_data + m_pos), qsizetype(n));
        m_pos += n;
        return out;
    }

private:
    const uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

// Empty input gives a recipe with no members and no patches, which buildZip turns into a valid
// empty archive.
inline Recipe decodeRecipe(const uint8_t* data, std::size_t size)
{
    RecipeReader r(data, size);
    Recipe recipe;
    const int count = r.byte() % 9;
    for (int i = 0; i < count; ++i) {
        RecipeMember m;
        m.flags = r.byte();
        m.extra = r.byte();
        m.overlapWith = r.byte();
        const quint8 nameByte = r.byte();
        // Below 0xC0 the byte is the length of a name that follows in the input. From 0xC0 on it
        // is an index that wraps round the list: with 24 names, 0xD5 gives entry 21 and 0xD8 gives
        // entry 0 again.
        if (nameByte >= 0xC0)
            m.name = recipeNames().at((nameByte - 0xC0) % recipeNames().size());
        else
            m.name = r.bytes(nameByte);
        if (r.byte() & 1) {
            m.repeated = true;
            m.fill = r.byte();
            m.blocks = r.u16() % 4096; // at most 256 KiB a member
        } else {
            m.data = r.bytes(r.u16() % 8192);
        }
        recipe.members.push_back(m);
    }
    const int patches = r.byte() % 8;
    for (int i = 0; i < patches; ++i) {
        // Read before the call, since the evaluation order of function arguments is not fixed and
        // the offset comes first in the input.
        const quint16 offset = r.u16();
        recipe.patches.emplace_back(offset, r.byte());
    }
    return recipe;
}

// The result decodes to the same recipe only within the decoder's limits: at most 8 members, 7
// patches, 4095 blocks and 8191 data bytes a member. Nothing is checked here; 9 members, for
// example, would be read back as 0.
inline QByteArray encodeRecipe(const Recipe& recipe)
{
    QByteArray out;
    auto u16 = [&out](quint16 v) {
        out.append(char(v & 0xff));
        out.append(char(v >> 8));
    };
    out.append(char(recipe.members.size()));
    for (const RecipeMember& m : recipe.members) {
        out.append(char(m.flags));
        out.append(char(m.extra));
        out.append(char(m.overlapWith));
        const qsizetype known = recipeNames().indexOf(m.name);
        // Only names too long for a length byte need the index form; in the list that is the one
        // of 300 bytes, written as 0xD5. Shorter listed names are written out in full, and
        // unlisted long ones are cut to 191 bytes.
        if (m.name.size() >= 0xC0 && known >= 0) {
            out.append(char(0xC0 + known));
        } else {
            const QByteArray name = m.name.left(0xBF);
            out.append(char(name.size()));
            out.append(name);
        }
        out.append(char(m.repeated ? 1 : 0));
        if (m.repeated) {
            out.append(char(m.fill));
            u16(m.blocks);
        } else {
            u16(quint16(m.data.size()));
            out.append(m.data);
        }
    }
    out.append(char(recipe.patches.size()));
    for (const auto& [offset, value] : recipe.patches) {
        u16(offset);
        out.append(char(value));
    }
    return out;
}

// Negative window bits make zlib leave out its own header and checksum, as ZIP method 8 requires.
// deflateBound gives the worst-case size, so a single call with Z_FINISH completes the stream, and
// the buffer is then cut to the bytes produced.
inline QByteArray rawDeflate(const QByteArray& in)
{
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&z, uLong(in.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

inline QByteArray buildZip(const Recipe& recipe)
{
    QByteArray out;
    // Writes the low 16 bits in little-endian order, as ZIP fields need; the wider helpers below
    // build on it, low half first.
    auto u16 = [](QByteArray& b, quint32 v) {
        b.append(char(v & 0xff));
        b.append(char((v >> 8) & 0xff));
    };
    auto u32 = [&u16](QByteArray& b, quint32 v) {
        u16(b, v & 0xffff);
        u16(b, v >> 16);
    };
    auto u64 = [&u32](QByteArray& b, quint64 v) {
        u32(b, quint32(v));
        u32(b, quint32(v >> 32));
    };
    // What the central directory needs to know about a member's local entry. One record is kept
    // for each member, overlapping ones included, so that later members can point at any of them.
    struct Written {
        quint32 offset, crc;
        quint64 csize, usize;
        quint16 method, general;
    };
    std::vector<Written> written;
    QByteArray central;
    using F = RecipeMember::Flag;
    for (const RecipeMember& m : recipe.members) {
        Written w{};
        // An overlapping member copies an earlier record and writes no local entry: overlapWith 5
        // with 3 records picks index 2. Method, CRC, sizes and general bits then come from that
        // record, while name, attributes and the form of the size fields are its own. The first
        // member has nothing to point at and is written normally.
        if ((m.flags & F::Overlap) && !written.empty()) {
            w = written[m.overlapWith % written.size()];
        } else {
            const QByteArray payload = m.repeated ? QByteArray(qsizetype(m.blocks) * 64, char(m.fill)) : m.data;
            const QByteArray stored = (m.flags & F::Deflate) ? rawDeflate(payload) : payload;
            w.offset = quint32(out.size());
            // ZIP takes the CRC over the uncompressed data, so it is computed from the payload and
            // not from the stored bytes.
            w.crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(payload.constData()), uInt(payload.size())));
            w.csize = quint64(stored.size());
            w.usize = quint64(payload.size());
            w.method = (m.flags & F::Deflate) ? 8 : 0;
            w.general = (m.flags & F::GeneralBits) ? m.extra : 0;
            // Changed in the record, so the local and central headers tell the same lie. With
            // `extra` 0 the size stays right and only the CRC is wrong.
            if (m.flags & F::WrongSizes) {
                w.usize += m.extra;
                w.crc ^= 0x5a5a5a5a;
            }
            QByteArray extra;
            const bool zip64 = m.flags & F::Zip64;
            // The zip64 field: its tag, the length of its body (two 8-byte sizes), then the
            // uncompressed size before the compressed one. That order is the reverse of the size
            // fields in the header.
            if (zip64) {
                u16(extra, 0x0001);
                u16(extra, 16);
                u64(extra, w.usize);
                u64(extra, w.csize);
            }
            // The value 0xFFFFFFFF sends a reader to the zip64 field; SizesFull alone writes it
            // with no such field to find.
            const bool full = zip64 || (m.flags & F::SizesFull);
            u32(out, 0x04034b50);
            u16(out, zip64 ? 45 : 20);
            u16(out, w.general);
            u16(out, w.method);
            u16(out, 0);
            u16(out, 0x21);
            u32(out, w.crc);
            u32(out, full ? 0xffffffffu : quint32(w.csize));
            u32(out, full ? 0xffffffffu : quint32(w.usize));
            u16(out, quint32(m.name.size()));
            u16(out, quint32(extra.size()));
            out.append(m.name);
            out.append(extra);
            out.append(stored);
        }
        written.push_back(w);

        // Worked out again from this member's own flags, because an overlapping member skipped the
        // branch above.
        const bool zip64 = m.flags & F::Zip64;
        const bool full = zip64 || (m.flags & F::SizesFull);
        QByteArray extra;
        if (zip64) {
            u16(extra, 0x0001);
            u16(extra, 16);
            u64(extra, w.usize);
            u64(extra, w.csize);
        }
        // The upper 16 bits hold the Unix mode, here a regular file. Folder is tested after
        // UnixLink, so it wins when both are set.
        quint32 attributes = 0100644u << 16;
        if (m.flags & F::UnixLink)
            attributes = 0120777u << 16;
        if (m.flags & F::Folder)
            attributes = (0040755u << 16) | 0x10;
        u32(central, 0x02014b50);
        // The high byte 3 names Unix as the creating system, which tells readers to look for a
        // Unix mode in the attributes.
        u16(central, (3 << 8) | 20);
        u16(central, zip64 ? 45 : 20);
        u16(central, w.general);
        u16(central, w.method);
        u16(central, 0);
        u16(central, 0x21);
        u32(central, w.crc);
        u32(central, full ? 0xffffffffu : quint32(w.csize));
        u32(central, full ? 0xffffffffu : quint32(w.usize));
        u16(central, quint32(m.name.size()));
        u16(central, quint32(extra.size()));
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u32(central, attributes);
        u32(central, w.offset);
        central.append(m.name);
        central.append(extra);
    }
    // Taken before the central directory is appended, since the end record must give the position
    // where it starts.
    const quint32 centralOffset = quint32(out.size());
    out.append(central);
    u32(out, 0x06054b50);
    u16(out, 0);
    u16(out, 0);
    u16(out, quint32(recipe.members.size()));
    u16(out, quint32(recipe.members.size()));
    u32(out, quint32(central.size()));
    u32(out, centralOffset);
    u16(out, 0);
    // The end record alone is 22 bytes, so the modulo never divides by zero; in such an empty
    // archive offset 30 changes byte 8. Patches run last and in order, so they can hit any
    // structure, and the later of two on one byte wins. Being 16 bits wide, offsets reach only the
    // first 64 KiB.
    for (const auto& [offset, value] : recipe.patches)
        out[offset % out.size()] = char(value);
    return out;
}

} // namespace fuzz
