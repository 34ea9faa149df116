/*
 * Loads Qt's Czech catalogue into a translator that withholds the texts of file and picture
 * classes, so that those keep their English wording. The translator reaches the application only
 * after its catalogue has loaded; otherwise it is deleted and the caller gets false.
 */
#include "app/QtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstring>

namespace {

// Qt's translation without the error texts of files and pictures, which the program shows as the
// platform words them.
class CzechQtTexts final : public QTranslator {
public:
    using QTranslator::QTranslator;

    QString translate(const char* context, const char* sourceText, const char* disambiguation, int n) const override
    {
        // A null string counts as no translation: Qt then asks the next translator and finally
        // falls back to the source text.
        if (context) {
            for (const char* english : {"QIODevice", "QFile", "QFileDevice", "QFSFileEngine", "QSaveFile",
                                        "QTemporaryFile", "QLockFile", "QDir", "QImageReader", "QImageWriter"})
                if (std::strcmp(context, english) == 0)
                    return QString();
        }
        return QTranslator::translate(context, sourceText, disambiguation, n);
    }
};

} // namespace

bool InstallQtTranslation(QCoreApplication& application)
{
    auto* translator = new CzechQtTexts(&application);
    if (!translator->load(QStringLiteral("qtbase_cs"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}
