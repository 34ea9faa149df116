#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// A file written whole beside its final place and moved there only when complete. A link at the
// final path is replaced, never followed, and a failure leaves neither a partial file nor a
// stray temporary one. Failures throw CannotCreateFile with the final path.
class NewFile final {
public:
    explicit NewFile(QString target);
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    void write(const char* data, qint64 size);
    void commit();

private:
    void fail(const QString& reason);

    QString m_target;
    QFile m_temp;
    bool m_committed = false;
};

void WriteNewFile(const QString& path, const QByteArray& bytes);

// The whole file; throws CannotOpenFile.
QByteArray ReadWorkingFile(const QString& path);
