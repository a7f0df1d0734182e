// The create-media-image wizard: four pages (media, image name, scanning rule, summary) under a drawn header
// strip, with Back, Next, Start, Cancel and Help. The pages write the user's choices into the job of the state
// block; Start writes the track items of an audio CD named through CDDB and remembers the path and the rule in
// "qzImage.xml".
//
// Our own dialog with a stack of pages rather than QWizard: Back here goes to the page the current page names
// (the summary of a CDDB job skips the rule page), not to the page visited before.
#pragma once

#include "qzcatalog/ScannerRecords.h"

#include <QDialog>
#include <QList>
#include <QStringList>

#include <array>

class CSetupVolume;
class QPushButton;
class QStackedWidget;

// The indexes of the pages, in the order the user sees them.
enum QZE_WizardPage : int { QZ_PAGE_MEDIA = 0, QZ_PAGE_IMAGE_NAME = 1, QZ_PAGE_RULE = 2, QZ_PAGE_SUMMARY = 3 };

// One page of the wizard.
class CWizardPage : public QWidget {
    Q_OBJECT
public:
    CWizardPage(CSetupVolume* sheet, int dialogId);

    int dialogId() const { return m_dialogId; }
    // The page becomes the shown one; previousIndex is the page shown before (-1 at the start).
    virtual void enter(int previousIndex) = 0;
    // The page Next goes to; -1 stays.
    virtual int next() = 0;
    // The page Back goes to.
    virtual int back() = 0;

protected:
    QZ_SHARED_PARSER* state() const;
    CParserParam* job() const;
    // True when the job's volume lies in a database catalogue, whose volume row keeps only a name and folders.
    bool targetIsDatabase() const;

    CSetupVolume* m_sheet;

private:
    int m_dialogId;
};

// The picture strip at the top: the page's picture and a marker for each of the four steps.
class CWizardHeader : public QWidget {
public:
    static constexpr int kHeight = 59;
    explicit CWizardHeader(CSetupVolume* sheet);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CSetupVolume* m_sheet;
};

class CSetupVolume : public QDialog {
    Q_OBJECT
public:
    static constexpr int kCaptionId = 23006;
    static constexpr int kHelpContext = 24000;

    CSetupVolume(QZ_SHARED_PARSER* state, QWidget* parent = nullptr);

    QZ_SHARED_PARSER* state() const { return m_state; }
    // -1 before the first page shows.
    int activeIndex() const { return m_active; }
    CWizardPage* page(int index) const { return m_pages[size_t(index)]; }
    // The path of "qzImage.xml", read when the wizard was made.
    const QString& rememberedPath() const { return m_rememberedPath; }

    // The buttons the shown page offers.
    void setButtons(bool back, bool next);
    // The track titles and lengths (seconds) of a CDDB job, filled by the image name page.
    QStringList trackTitles;
    QList<uint16_t> trackLengths;

    // Start: the summary page's items, then "qzImage.xml".
    void accept() override;

private:
    void goTo(int index);
    void onNext();
    void onBack();
    void loadImageSettings();
    void saveImageSettings();

    QZ_SHARED_PARSER* m_state;
    int m_active = -1;
    QString m_rememberedPath;
    CWizardHeader* m_header;
    QStackedWidget* m_stack;
    std::array<CWizardPage*, 4> m_pages{};
    QPushButton* m_back;
    QPushButton* m_next;
    QPushButton* m_start;
};

// "qzImage.xml" in the data folder.
QString ImageSettingsPath(const QString& dataFolder);
