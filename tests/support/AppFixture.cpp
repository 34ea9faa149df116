#include "tests/support/AppFixture.h"

#include "app/AppState.h"
#include "cards/EndProcess.h"
#include "app/KForm.h"
#include "main/Windows.h"
#include "cards/WorkingFolder.h"
#include "editor/Unit1.h"

#include <QDir>
#include <QFile>

#ifndef KT_SOURCE_DIR
#error KT_SOURCE_DIR must be defined
#endif

QByteArray ShippedConfig()
{
    QFile f(QStringLiteral(KT_SOURCE_DIR "/resources/config.txt"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

AppFixture::AppFixture(bool withConfig)
{
    if (withConfig)
        writeFile(QStringLiteral("config.txt"), ShippedConfig());
    QFile::copy(QStringLiteral(KT_SOURCE_DIR "/resources/nselect.bmp"), path(QStringLiteral("nselect.bmp")));
    ResetAppState(dir());
    // The search index of every test's program folder goes beside it, never into the user's cache.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cache.path()));
    KForm::setModalHook([this](KForm* form) { modalShown.append(form); });
    setEndProcessHook([this] {
        ++processEnds;
        throw ProcessEnded{};
    });
}

AppFixture::~AppFixture()
{
    stop();
    setEndProcessHook({});
    KForm::setModalHook({});
}

bool AppFixture::start()
{
    m_started = true;
    try {
        CreateWindows();
    } catch (const ProcessEnded&) {
        // The window being created was unwound by the throw; none of the windows remains.
        m_started = false;
        Form1 = nullptr;
        return false;
    }
    return true;
}

void AppFixture::stop()
{
    if (m_started) {
        DestroyWindows();
        // The run on this program folder is over, as at the end of the process.
        ReleaseWorkingFolder();
    }
    m_started = false;
}

QString AppFixture::dir() const
{
    // As the program writes its own folder.
    return QDir::toNativeSeparators(m_dir.path()) + QDir::separator();
}

void AppFixture::writeFile(const QString& name, const QByteArray& bytes) const
{
    const QString p = path(name);
    QDir().mkpath(QFileInfo(p).path());
    QFile f(p);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

QByteArray AppFixture::readFile(const QString& name) const
{
    QFile f(path(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}
