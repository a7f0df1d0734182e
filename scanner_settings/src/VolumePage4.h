// The image name page of the create-media-image wizard: image name, alias and user index of the new volume, the
// job's media type and volume label, and for an audio CD the optional CDDB album lookup with editable track
// titles. Its Next checks the name against the target catalogue folder and sets the job's action. For a database
// catalogue, which keeps only a volume's name and folders, it offers the name alone and says why.
#pragma once

#include "SetupVolume.h"

#include "qzshared/CDDBTypes.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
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
    // Steps a to f of the lookup; the disc id, 0 when it failed.
    uint32_t lookUpAlbums();
    void forgetAlbums();
    void showAlbumControls(bool shown);
    void fillTracks();
    // The "Title" column takes the width the other two leave.
    void fitTitleColumn();
    // The target catalogue folder made current; false when it cannot be reached.
    bool reachTargetFolder(class CArchiveCatalog** catalog);
    // Asks before overwriting an image of the name; true: go on.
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
    QList<CCDDBRecord> m_records;  // one per album entry
};
