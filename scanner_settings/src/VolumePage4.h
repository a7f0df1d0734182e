// The image name page of the create-media-image wizard: image name, alias and user index of the new volume, the
// job's media type and volume label, and for an audio CD the optional CDDB album lookup with editable track
// titles. Its Next checks the name against the target catalogue folder and sets the job's action. For a database
// catalogue, which keeps only a volume's name and folders, it offers the name alone and says why.
//
// The lookup reads the disc here, then asks the server in the background (CCddbLookUp): meanwhile the page shows
// that it is waiting, with a Cancel that ends the lookup at once, and the wizard cannot leave the page.
#pragma once

#include "SetupVolume.h"

#include "qzshared/CDDBTypes.h"

class CCddbLookUp;
struct SCddbLookUpResult;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

class CVolumePage4 : public CWizardPage {
    Q_OBJECT
public:
    static constexpr int kDialogId = 23025;

    explicit CVolumePage4(CSetupVolume* sheet);

    void enter(int previousIndex) override;
    int next() override;
    int back() override { return QZ_PAGE_MEDIA; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void initialiseFromMedia();
    void onCddbClicked(bool checked);
    // The disc id and the track positions, and whether to go on offline; false, with its message, when the lookup
    // cannot start. The disc id is 0 when it could not be read or the user declined.
    bool readDisc(uint32_t* discId, QList<CCDDBTrackPosition>* positions);
    void onLookUpFinished(const SCddbLookUpResult& result);
    void onLookUpCancelled();
    // The waiting row shown or hidden; while it shows, the check box and the wizard's Back and Next are off.
    void showWaiting(bool waiting);
    // The end of every lookup: the job's disc id, then the album controls as the check box stands.
    void showLookUpEnd(uint32_t discId);
    // Forgets the albums, their note and the album name the page put into Alias.
    void forgetAlbums();
    // Puts the album's name (or nothing) into Alias unless the user typed an alias of their own there: Alias and
    // the track titles come from the same album, or the alias is the user's.
    void offerAlias(const QString& albumName);
    void showAlbumControls(bool shown);
    void fillTracks();
    // The "Title" column takes the width the other two leave.
    void fitTitleColumn();
    // The target catalogue folder made current; false when it cannot be reached.
    bool reachTargetFolder(class CArchiveCatalog** catalog);
    // Asks before overwriting an image of the name; true: go on. A yes lets the scan's volume replace that
    // image, and only that one.
    bool confirmOverwrite(CArchiveCatalog* catalog, const QString& name);

    QLineEdit* m_imageName;
    QLineEdit* m_alias;
    QLineEdit* m_userIndex;
    QList<QWidget*> m_volumeRecordFields;  // the alias and user index with their labels
    QLabel* m_databaseNote;
    QCheckBox* m_useCddb;
    QLabel* m_albumLabel;
    QComboBox* m_albums;
    QTreeWidget* m_tracks;
    QWidget* m_waiting;
    QLabel* m_waitingText;
    QPushButton* m_cancelLookUp;
    QLabel* m_lookUpNote;
    QList<CCDDBRecord> m_records;  // one per album entry
    CCddbLookUp* m_lookUp;
    uint32_t m_lookUpDiscId = 0;  // the disc id of the running lookup
    QString m_offeredAlias;       // the album name the page put into Alias; empty when none
};
