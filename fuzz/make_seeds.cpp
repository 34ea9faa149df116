// Writes the seed inputs of every fuzz target from small fixtures: cards as the program and other
// archivers write them, table and notes texts, settings files and printed texts.
#include "FuzzSupport.h"
#include "ZipRecipe.h"

#include "app/Codec.h"
#include "app/Colors.h"
#include "settings/SettingsFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <zip.h>

#include <cstdio>
#include <map>

namespace {

// Set once in main, before the first call of seed, which builds each path under it.
QString g_root;

// Writes one seed to its own file, so seed("fuzz_csv", "utf16", ...) gives FOLDER/fuzz_csv/utf16.
// A failure ends the whole program with code 1, so callers have no result to check. A second seed
// with the same target and name replaces the first without a message.
void seed(const char* target, const char* name, const QByteArray& bytes)
{
    const QString folder = g_root + u'/' + QString::fromLatin1(target);
    // The result is not looked at here: a folder that could not be made shows up as the failed
    // open below.
    QDir().mkpath(folder);
    QFile file(folder + u'/' + QString::fromLatin1(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "make_seeds: cannot write %s\n", qPrintable(file.fileName()));
        std::exit(1);
    }
}

// A card written by libzip, as the program writes one: Deflate at the given level.
QByteArray libzipCard(const std::map<QByteArray, QByteArray>& members, int level)
{
    zip_error_t error;
    zip_error_init(&error);
    // The archive is built in memory: the source starts with no bytes and libzip grows it.
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    // Closing the archive gives up its hold on the source. This extra reference keeps the finished
    // bytes readable afterwards, and zip_source_free below releases it.
    zip_source_keep(buffer);
    std::vector<QByteArray> keep;
    for (const auto& [name, data] : members) {
        // libzip does not copy the member's bytes and reads them only in zip_close, so they must
        // live until then. When the vector grows, the QByteArray objects move but the bytes they
        // point to stay where they are. The last argument, 0, tells libzip not to free them.
        keep.push_back(data);
        zip_source_t* source = zip_source_buffer(archive, keep.back().constData(), zip_uint64_t(data.size()), 0);
        const zip_int64_t index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_RAW);
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, zip_uint32_t(level));
    }
    // Compression and writing happen here. The archive handle must not be used after this, only
    // the buffer.
    zip_close(archive);
    QByteArray out;
    zip_stat_t st;
    zip_source_stat(buffer, &st);
    out.resize(qsizetype(st.size));
    zip_source_open(buffer);
    zip_source_read(buffer, out.data(), st.size);
    zip_source_close(buffer);
    zip_source_free(buffer);
    zip_error_fini(&error);
    return out;
}

// Builds the file field by field: a 14-byte file header, a 40-byte info header, then the pixel.
// That gives the pixel offset 54 and the whole length 54 + 4 = 58.
QByteArray tinyBitmap()
{
    // A 1 x 1 24-bit Windows bitmap.
    QByteArray bmp("BM");
    // Low byte first, as the format wants: 58 becomes 3a 00 00 00.
    auto u32 = [&bmp](quint32 v) {
        for (int i = 0; i < 4; ++i)
            bmp.append(char((v >> (8 * i)) & 0xff));
    };
    auto u16 = [&bmp](quint16 v) {
        bmp.append(char(v & 0xff));
        bmp.append(char(v >> 8));
    };
    u32(58);
    u32(0);
    u32(54);
    u32(40);
    u32(1);
    u32(1);
    u16(1);
    u16(24);
    u32(0);
    // The size of the pixel data: one pixel takes 3 bytes, and a row is padded to a multiple of 4.
    u32(4);
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    // The length is given because the bytes include zeros, at which a plain literal would end.
    bmp.append("\x00\x00\xff\x00", 4);
    return bmp;
}

// Covers the three fields every recipe here sets; a recipe that needs others sets them on the
// result.
fuzz::RecipeMember member(const QByteArray& name, const QByteArray& data, quint8 flags = 0)
{
    fuzz::RecipeMember m;
    m.name = name;
    m.data = data;
    m.flags = flags;
    return m;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds FOLDER\n");
        return 2;
    }
    g_root = QString::fromLocal8Bit(argv[1]);

    const QByteArray table = toCp1250(QStringLiteral("Jméno=Karel\r\nPříjmení=Čapek\r\nTelefon=123 456 789\r\n"));
    const QByteArray notes = toCp1250(QStringLiteral("První řádek\r\nDruhý řádek\tse\ttabulátory\r\n\r\nKonec"));
    using F = fuzz::RecipeMember::Flag;
    using fuzz::Recipe;

    // Cards.
    seed("fuzz_unpack", "program-card",
         libzipCard({{"Karta.tbl", table}, {"Karta.txt", notes}, {"Karta1.bmp", tinyBitmap()}}, 2));
    seed("fuzz_unpack", "new-card", libzipCard({}, 3));
    seed("fuzz_unpack", "renamed-card", libzipCard({{"Stara.tbl", table}, {"Stara.txt", notes}}, 9));
    seed("fuzz_unpack", "folders-card", libzipCard({{"sub/Karta.tbl", table}, {"Karta.txt", notes}}, 1));

    // A version's name and info file, and a version that is a card.
    seed("fuzz_history", "info",
         "20261231-204012-345Z_4242_0badcafe_pc_1.%C3%A1.krt\ndigest 0123456789abcdef0123456789abcdef01234567\n"
         "rows 1 2 3\nnotes 1\npicture 0\n");
    // The target cuts at the first line feed: the version's name stands before it, the info file
    // after it.
    seed("fuzz_history", "deleted", "20261231-204012-345Z-smazana_7_00000001_pc.krt\ndigest damaged\n");
    seed("fuzz_history", "card",
         libzipCard({{"Karta.tbl", table}, {"Karta.txt", notes}, {"Karta1.bmp", tinyBitmap()}}, 2));

    std::vector<Recipe> recipes;
    recipes.push_back(
        {{member("Karta.tbl", table), member("Karta.txt", notes, F::Deflate), member("Karta1.bmp", tinyBitmap())}, {}});
    // Two members with one name but different rows.
    recipes.push_back({{member("Karta.tbl", "a=1\r\n"), member("Karta.tbl", "a=2\r\n", F::Deflate)}, {}});
    recipes.push_back({{member("Karta.txt", notes, F::Deflate), member("Karta.tbl", {}, F::Overlap)}, {}});
    recipes.push_back({{member("Karta.tbl", table, F::Zip64), member("Karta.txt", notes, F::SizesFull)}, {}});
    recipes.push_back({{member("Jina.tbl/x", "x"), member("../escape", "x"), member("Karta.tbl", "x", F::UnixLink),
                        member("sub/", {}, F::Folder)},
                       {}});
    {
        fuzz::RecipeMember bomb = member("Karta.txt", {}, F::Deflate);
        bomb.repeated = true;
        bomb.fill = 'a';
        bomb.blocks = 2048;
        recipes.push_back({{bomb, member("Karta.tbl", {}, F::Overlap)}, {}});
    }
    {
        fuzz::RecipeMember wrong = member("Karta.tbl", table, F::WrongSizes | F::GeneralBits);
        wrong.extra = 0x08;
        recipes.push_back({{wrong}, {{14, 0xff}}});
    }
    // Seeds are numbered from 1 in the order of the list, so a recipe put in the middle renames
    // those after it.
    int n = 0;
    for (const Recipe& recipe : recipes) {
        const QByteArray name = "recipe-" + QByteArray::number(++n);
        // The same recipe serves two targets: fuzz_unpack_zip decodes and builds it itself, while
        // fuzz_unpack takes the finished ZIP bytes.
        seed("fuzz_unpack_zip", name.constData(), fuzz::encodeRecipe(recipe));
        seed("fuzz_unpack", name.constData(), fuzz::buildZip(recipe));
    }

    // Table and notes texts.
    const std::map<const char*, QByteArray> texts = {
        {"card", table},
        {"notes", notes},
        {"empty", {}},
        {"line-ends", "a=1\rb=2\nc=3\r\nd=4"},
        {"nul", QByteArray("a=1\r\n\0b=2\r\n", 11)},
        {"keys", "=\r\n=x\r\nk=v=w\r\n\r\n"},
        {"code-page", QByteArray("\x80\x81\x83\x88\x8a\x90\x98\x9a\xa0\xa9\xff\r\n", 13)},
    };
    // The map orders its keys by address, not by spelling. That does no harm, since each text goes
    // to files of its own.
    for (const auto& [name, bytes] : texts) {
        seed("fuzz_table", name, bytes);
        seed("fuzz_notes", name, bytes);
    }

    // Settings files.
    seed("fuzz_settings", "shipped",
         SettingsBytes(QStringLiteral("Předmět"), QStringLiteral("Hodnota"), MoneyGreen, QString(), false));
    seed("fuzz_settings", "system-colour",
         SettingsBytes(QStringLiteral("Věc"), QStringLiteral("Číslo"), -16777201, QStringLiteral("/tmp/$KartTemp.file"),
                       true));
    seed("fuzz_settings", "lf-and-ctrl-z", "a\nb\n  +255\n\n1\x1a\nignored\n");
    seed("fuzz_settings", "bad-colour", "a\r\nb\r\n0x10\r\n");
    seed("fuzz_settings", "short", "jen jeden");

    // Printed texts: 6 bytes of page set-up, then the text.
    seed("fuzz_page_layout", "a4-card", QByteArray("\xd1\xff\x0a\x0d\x01\x10", 6) + table + "\r" + notes);
    // An 11 x 11 mm page without margins at 36 dpi. The fifth byte, 7, asks for code page 1250 and
    // 1 + 3 = 4 calls, and the sixth cuts after 3 characters: "abc", a tab with "de", "f" with the
    // form feed and "g", then the rest.
    seed("fuzz_page_layout", "tiny-page", QByteArray("\x01\x01\x00\x00\x07\x03", 6) + "abc\tdef\x0cghi\r\njkl");
    // With no break in the text, lines can only be split between characters. It arrives in two
    // calls, of 64 and 2936 characters.
    seed("fuzz_page_layout", "long-run", QByteArray("\x40\x40\x05\x10\x02\x40", 6) + QByteArray(3000, 'w'));
    // Two pages of a card, 210 x 265 mm at 296 dpi, through a real PDF too: it ends with the hash
    // of what comes before.
    {
        QByteArray pdf =
            QByteArray("\xc8\xff\x0a\x0d\xff\xff", 6) + table + "\r" + notes + "\x0c" + table + "\r\n\t" + notes;
        // Taken over the set-up bytes and the text together, as the target does. Any change to the
        // seed must come before this line, or the target skips the PDF comparison without a word.
        const quint64 hash = fuzz::fnv1a(pdf.constData(), size_t(pdf.size()));
        // The bytes go out in this machine's order and the target copies them straight back into a
        // number, so both must run with the same byte order.
        pdf.append(reinterpret_cast<const char*>(&hash), 8);
        seed("fuzz_page_layout", "real-pdf", pdf);
    }
    // The fifth byte, 4, has its lowest bit clear, so the text is read as UTF-8; it is written in
    // 1 + 2 = 3 calls.
    seed("fuzz_page_layout", "utf8",
         QByteArray("\x60\x60\x05\x08\x04\x05", 6) + "P\xc5\x99\xc3\xad\xc5\xa1t\xc3\xad \xf0\x9f\x98\x80\t\t\tx");

    // Search queries.
    // The first byte chooses the encoding and separator (high bits: as detected).
    seed("fuzz_csv", "czech-1250",
         "\xc0" + toCp1250(QStringLiteral("Karta;Město;Poznámky;Obrázek\r\n"
                                          "Šárka;Brno;\"dva\r\nřádky\";obr/a.png\r\n"
                                          "Jiří;=1+1;\"\"\"x\"\"\";\r\n")));
    seed("fuzz_csv", "utf8-bom-commas", "\xc0\xEF\xBB\xBF" + QStringLiteral("Name,Notes\r\nŽ,\"a,b\"\n").toUtf8());
    seed("fuzz_csv", "sep-line", "\xc0sep=|\r\na|b\r\n1|2");
    // 0x81 has the encoding detected but takes the separator from bits 2 and 3, here 0, a
    // semicolon. The literal is split after \xFE because the "a" would otherwise be read as
    // another hex digit.
    seed("fuzz_csv", "utf16",
         QByteArray("\x81\xFF\xFE"
                    "a\0;\0b\0\r\0\n\0c\0",
                    15));
    seed("fuzz_csv", "unclosed", "\x00a;\"b\r\nc;d");
    // 0xe0 also sets bit 0x20: the records are written back with formula protection, which the
    // target undoes before it compares.
    seed("fuzz_csv", "formulas", "\xe0Karta;x\r\n'=a;''+b\r\n@c;-d\r\n");

    seed("fuzz_search_query", "words", "Novák \"červený šípek\" Nov");
    seed("fuzz_search_query", "operators", "AND NOT OR NEAR(a b) * - ^x col:y \"");
    // Letters of two, three and four bytes in UTF-8.
    seed("fuzz_search_query", "letters", "\xc5\x81\xc3\x9f\xc4\x91 \xf0\x9f\x98\x80 \xe6\x97\xa5");
    // Decomposed letters, a soft hyphen, a zero-width space, a spacing mark, words joined by punctuation.
    seed("fuzz_search_query", "pasted",
         "dvor\xcc\x8c"
         "a\xcc\x81k pra\xc2\xad"
         "ha za\xe2\x80\x8bvod \xe0\xa4\x95\xe0\xa4\xbe e-mail 12.3.2024 a+b=c");

    // Words the ZIP reader looks for.
    QFile dict(g_root + QStringLiteral("/zip.dict"));
    // Nothing here makes the root folder; the calls of seed above have already done so.
    if (!dict.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    // The backslashes are doubled so that the file holds the escapes as text, in quotes and one to
    // a line, as a libFuzzer dictionary expects.
    dict.write("\"PK\\x03\\x04\"\n\"PK\\x01\\x02\"\n\"PK\\x05\\x06\"\n\"PK\\x06\\x06\"\n\"PK\\x06\\x07\"\n"
               "\"PK\\x07\\x08\"\n\"\\x01\\x00\\x10\\x00\"\n\"\\xff\\xff\\xff\\xff\"\n\"Karta.tbl\"\n\"Karta.txt\"\n"
               "\"Karta1.bmp\"\n\"../\"\n");
    return 0;
}
