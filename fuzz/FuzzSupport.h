#pragma once

// What the fuzz targets share: a Qt application object for the code that needs one, a private
// program folder, and a way to stop at once on a broken rule.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace fuzz {

// A text-free application on the offscreen platform: fonts and the palette work without a display.
inline void ensureApplication()
{
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz";
        static char* argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
}

// The folder of this fuzzing process, removed when it ends.
inline const QString& scratchFolder()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/kt-fuzz-XXXXXX"));
    static const QString path = dir.path();
    return path;
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "fuzz: cannot write %s\n", qPrintable(path));
        std::abort();
    }
}

// FNV-1a, 64 bits: marks an input as one written on purpose, which the fuzzer's variations of it
// are not.
inline quint64 fnv1a(const char* data, size_t size)
{
    quint64 h = 1469598103934665603ULL;
    for (size_t i = 0; i < size; ++i) {
        h ^= quint8(data[i]);
        h *= 1099511628211ULL;
    }
    return h;
}

// A rule of the code under test was broken: stop here, so that the fuzzer keeps the input.
[[noreturn]] inline void broken(const char* rule)
{
    std::fprintf(stderr, "fuzz: broken rule: %s\n", rule);
    std::abort();
}

} // namespace fuzz
