// A test application in a temporary folder: fixed start time, its own data folder, program folder with the help
// pages, single-instance socket and settings, a viewer that records the help pages it is asked to open.
#pragma once

#include "app/CatalogApp.h"
#include "frame/MainFrame.h"
#include "app/ScannerFacade.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

// True when neither the group nor others may touch the file.
inline bool PrivateToOwner(const QString& path)
{
    const QFileDevice::Permissions permissions = QFile::permissions(path);
    const QFileDevice::Permissions shared = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    return (permissions & QFileDevice::ReadOwner) && !(permissions & shared);
}

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QSettings(QStringLiteral("Harrowen"), QStringLiteral("Velkor 2.0")).clear();
        QDir(m_dir.path()).mkpath(QStringLiteral("program/help"));
        const QDir help(QStringLiteral(VELKOR_HELP_DIR));
        for (const QString& page : help.entryList(QDir::Files))
            QFile::copy(help.filePath(page), ProgramFolder() + QStringLiteral("/help/") + page);
    }

    QString DataBase() const { return m_dir.filePath(QStringLiteral("data")); }
    QString DataFolder() const { return DataBase() + QStringLiteral("/Harrowen/Velkor/"); }
    QString ProgramFolder() const { return m_dir.filePath(QStringLiteral("program")); }

    SAppSeams Seams()
    {
        SAppSeams seams;
        seams.clock = [] { return QDateTime(QDate(2005, 3, 6), QTime(12, 28, 21)); };
        seams.dataBase = DataBase();
        seams.programFolder = ProgramFolder();
        seams.instanceName = QStringLiteral("velkor-test");
        seams.instanceFolder = m_dir.path();
        seams.helpViewer = [this](const QUrl& url) {
            openedPages.append(url.fileName());
            return true;
        };
        seams.dataSourceFactory = &CreateCatalogDataSource;
        seams.scannerFactory = &CreateScannerFacade;
        seams.frameFactory = [](CCatalogApp& app) { return new CMainFrame(app); };
        return seams;
    }

    // A started application; the test ends it with Shutdown() or lets the fixture drop it.
    std::unique_ptr<CCatalogApp> Start(SAppSeams seams)
    {
        auto app = std::make_unique<CCatalogApp>(std::move(seams));
        EXPECT_TRUE(app->InitInstance());
        return app;
    }
    std::unique_ptr<CCatalogApp> Start() { return Start(Seams()); }

    // The program's end: the frame closes, is deleted, then ExitInstance and the destructor run.
    static void Shutdown(std::unique_ptr<CCatalogApp>& app)
    {
        if (CMainFrame* frame = app->MainFrame())
            frame->close();
        app->ExitInstance();
        app.reset();
    }

    QTemporaryDir m_dir;
    QStringList openedPages;
};
