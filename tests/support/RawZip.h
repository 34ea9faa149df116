#pragma once

#include <QByteArray>
#include <QList>

// Hand-made ZIP archives for tests: each header says what the test wants it to say, true or not.

quint32 crc32Of(const QByteArray& data);

void put16(QByteArray& out, quint32 v);
void put32(QByteArray& out, quint32 v);
void put64(QByteArray& out, quint64 v);
quint32 get16(const QByteArray& in, qsizetype at);
quint32 get32(const QByteArray& in, qsizetype at);

// One stored member of a hand-made archive, with whatever its header should claim.
struct RawMember {
    QByteArray name; // stored bytes
    QByteArray data;
    quint16 flags = 0;
    quint32 attributes = 0100644u << 16; // Unix regular file
    qint64 crc = -1;                     // -1: the right one
    qint64 size = -1;                    // recorded uncompressed size; -1: the data's
    qint64 compressed = -1;              // recorded compressed size; -1: the data's
};

// The members stored one after the other, their list and the end record; a zip64 field where a
// recorded size calls for one.
QByteArray buildZip(const QList<RawMember>& members);

// Only an end record (with a zip64 record and locator before it when the counts call for one),
// declaring a list of members of that many entries and bytes.
QByteArray endRecords(quint64 members, quint64 listSize);
