// CCatalogDataSource: the one model object through which the views see the catalogues. It holds the
// directory catalogue and the database catalogue connections, turns an identifier into a place in a
// catalogue, lists the children of a place as new identifiers with their images, and answers the views'
// questions (node level, item details, volume record, column texts, order, paths, column sets).
//
// Node levels: 1 the root while both catalogues are open; 2 a catalogue root, a catalogue folder, or the root
// while one catalogue is open; 3 a volume or a folder inside a volume.
//
// An operation that only reads a volume of the directory catalogue leaves it open at the folder it read, so
// that the next one below (the next level of a tree walking down) goes on from there instead of from the
// volume's root. It serves again only while the catalogue would open that very file, unchanged since
// (CArchiveCatalog::IsVolumeCurrent); every other operation closes it, and so does every command (a refresh
// reads anew). It is kept only for the piece of work under way: when the event loop next turns it is closed,
// so that no file of a medium or share stays open while the user looks. Only the user-interface thread uses
// the data source.
#pragma once

#include "CatalogImages.h"
#include "IconSource.h"
#include "ViewDataSource.h"

#include "qzarchive/ArchiveCatalog.h"
#include "qzarchive/ArchiveVolume.h"

#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QSettings;

// Which connections failed to open, for the start-up notes.
enum : uint32_t {
    QZ_OPEN_FAILED_DIRECTORY = 0x1,
    QZ_OPEN_FAILED_DATABASE = 0x2,
};

// Reconnect opened the database catalogue that could not be opened before: the root lists anew.
constexpr int32_t QZ_S_CATALOGUE_JOINED = 1;

// How the default comparison of two items treats aliases.
enum class CompareMode {
    Name,          // by name
    NameAndAlias,  // by "name [alias]" when an alias is given
};

// The message of an item that a view still shows but that was deleted, moved or renamed since it was listed;
// location is its display path.
QString NoLongerInCatalogueText(const QString& location);

// What the catalogues answered about a place that a view shows.
enum class PlaceCheck {
    Held,        // they still hold it
    Gone,        // they answered that it is not there
    Unreadable,  // its database catalogue did not answer: nothing is known of the place
};

class CCatalogDataSource : public CViewDataSource {
public:
    // store keeps the column sets (read now, written at destruction); iconSource (the scanner, may be null)
    // and shellIcons (the desktop's, null for the theme's) supply icons of files without stored pictures.
    CCatalogDataSource(QSettings& store, IIconSource* iconSource = nullptr, IShellIcons* shellIcons = nullptr);
    ~CCatalogDataSource() override;

    // Closes what is open, then connects the directory catalogue at root and the database catalogue with
    // the connection string (each when not empty). The first negative status, else 0. A root that is not an
    // existing directory fails that connection, and the database connection is still tried.
    int32_t Open(const QString& root, const QString& connection);
    void Close();
    // QZ_OPEN_FAILED_* bits of the last Open.
    uint32_t GetFailedConnections() const { return m_failedConnections; }
    // Sends an error note for each connection the last Open could not make, once the receiver of the error
    // channel is there: "Unable to open the catalogue <root>", "Unable to open the shared catalogue (<kind and
    // place>): <the driver's reason>" (the connection string may hold a password and is never shown).
    void ReportFailedConnections() const;
    // Opens the database catalogue's connection anew, so that a server that was lost and is back serves the
    // views again (View > Refresh); a failure is an error note as at the start. 0 without a database catalogue;
    // QZ_S_CATALOGUE_JOINED when the database catalogue that the last Open could not open opened now.
    int32_t Reconnect();
    // For people: which catalogue a catalogue root element (or the root while one catalogue is shown) stands
    // for, "Directory catalogue: <root>" or "Database catalogue: <kind and place>", with " - not open: <reason>"
    // for a database catalogue that could not be opened; empty for other elements.
    QString CatalogueDescription(const CCatalogItemIDList& element) const;
    // Whether the catalogue root element stands for a catalogue that is shown but could not be opened.
    bool IsCatalogueClosed(const CCatalogItemIDList& element) const;
    // Icon style 2 is the only one; the thumbnail size is kept for the caller.
    void SetIconStyle(uint16_t style, uint32_t thumbnailSize);
    uint32_t GetThumbnailSize() const { return m_thumbnailSize; }
    // 0 the directory catalogue, 1 the database catalogue (null when not open); 0x80004005 for other indexes.
    int32_t GetCatalogue(int index, CArchiveCatalog** catalogue) const;

    int32_t GetDataSourceType(uint8_t* type) override;
    int32_t GetRootIdentifier(CCatalogItemIDList& identifier) override;
    int32_t GetNodeLevel(const CCatalogItemIDList& identifier, uint32_t* level) override;
    int32_t HasSubItems(const CCatalogItemIDList& identifier, uint32_t* yes) override;
    // The record of the volume the identifier leads into; 0x80004005 when it leads into none.
    int32_t ReadVolumeInfo(const CCatalogItemIDList& identifier, CArchiveVolumeInfo* info);
    // The length of the files at every level of the volume that the identifier leads into, in the form of the
    // Length column (the duration for a volume of audio-CD tracks only); empty when it leads into none. It walks
    // the whole volume, so only the properties of one volume ask for it.
    QString VolumeLengthText(const CCatalogItemIDList& identifier);

    int32_t EnumChildren(const CCatalogItemIDList& parent, uint32_t flags, CIconList* icons,
                         CThumbnailList* thumbnails) override;
    int32_t DetachChildren(CCatalogItemList* children) override;
    int32_t DetachImageLists(std::unique_ptr<CIconList>* icons, std::unique_ptr<CThumbnailList>* thumbnails) override;
    // Fills details from its items; 0x80004005 without details or items.
    int32_t GetItemDetails(CItemDetails* details);

    // Column texts, order and column sets (CatalogDataSourceColumns.cpp).
    int32_t GetColumnTexts(const CCatalogItemIDList& identifier, int elementIndex, const QList<uint16_t>& columns,
                           QStringList& texts, QList<uint32_t>* flags, int* iconIndex, int* secondIconIndex) override;
    int32_t GetColumnInfo(uint32_t column, uint32_t* command, QString& caption) override;
    int32_t GetColumnFromCommand(uint32_t command, uint16_t* column) override;
    int32_t CompareItems(const CCatalogItemIDList& first, const CCatalogItemIDList& second) override;
    // The comparison the lists sort with: the first elements of two identifiers, by the set's sort column
    // and direction, or without a set by group and name (mode: with aliases).
    static int CompareItemsCallback(const CCatalogItemIDList& first, const CCatalogItemIDList& second,
                                    const CColumnSet* set, CompareMode mode = CompareMode::Name);
    int32_t GetColumnSettings(CColumnSettings* settings, bool overwrite) override;
    int32_t PutColumnSettings(const CColumnSettings& settings, bool overwrite) override;

    // Paths (CatalogDataSourcePaths.cpp).
    int32_t GetDisplayPath(const CCatalogItemIDList& identifier, uint32_t flags, QString& path) override;
    // The catalogue-relative path ("\Photos\Disk 1\") of a catalogue folder or volume and its catalogue:
    // 0 directory, 1 database, 0xFFFF the root while both are open.
    int32_t GetCataloguePath(const CCatalogItemIDList& identifier, QString& path, uint16_t* catalogue);

    // Item operations (CatalogDataSourceOperations.cpp).
    int32_t GetCommandMask(SCommandContext* context, const CCatalogItemIDList* node,
                           const CCatalogItemList* selection) override;
    // Removes from bits the commands that do not apply to an item of that kind.
    void AdjustCommandMask(uint8_t kind, uint32_t* bits) const;
    int32_t BuildContextMenu(QMenu* menu, const SCommandContext& context) override;
    int32_t SetItemValues(const CCatalogItemIDList& identifier, const QList<uint16_t>& columns,
                          const QStringList& values, CCatalogItemIDList* newIdentifier) override;
    int32_t CheckNamesFree(const CCatalogItemIDList& target, const CCatalogItemList& items,
                           QStringList* clashes = nullptr) override;
    int32_t ParseDisplayPath(const QString& path, CCatalogItemIDList* out) override;
    // The longest part of identifier that the catalogues still hold, each element as they list it now: every
    // step is looked up among its parent's children as FindSameNode matches. 0 when the whole identifier was
    // found, 1 when only a part (at least the root), 0x80004005 when the identifier does not start at the root
    // or a step could not be listed (a database catalogue that does not answer).
    int32_t FindExistingPart(const CCatalogItemIDList& identifier, CCatalogItemIDList* found);
    // Whether the catalogues still hold the place of identifier: one walk down its steps, nothing listed.
    PlaceCheck CheckPlace(const CCatalogItemIDList& identifier);
    // The message of a place that cannot be read because its database catalogue does not answer, with the
    // driver's reason; location is its display path.
    QString UnreadablePlaceText(const QString& location) const;
    // True when the catalogues no longer hold the place of identifier (a catalogue folder or volume on the way
    // renamed, moved or deleted outside the program); left receives the nearest place above it that they hold.
    // A place whose database catalogue does not answer is not lost: the user is told it cannot be read, once
    // per command.
    bool LostPlace(const CCatalogItemIDList& identifier, CCatalogItemIDList* left);
    // The start and end of a command: one command (a refresh) may check the same place in several windows, but
    // an unreadable place is told once between the two.
    void BeginCommand();
    void EndCommand() { m_inCommand = false; }
    int32_t Search(const CCatalogItemIDList& place, SArchiveFindParam* param, CProgressStatus* progress,
                   CArchiveSearchResult* sink) override;
    // A database catalogue keeps only its volumes' folders and cannot be searched.
    bool CanSearch(const CCatalogItemIDList& place) override { return !LiesInDatabaseCatalogue(place); }
    // Mode 5: only catalogue folders and volumes may be dragged. Modes 6 and 7: only those, dropped on a
    // catalogue root, a catalogue folder or (with one catalogue open) the root, never into or onto the items'
    // own place or their parent, and never into or out of a database catalogue.
    int32_t GetDropEffect(int mode, uint32_t* effect, const CCatalogItemList& items,
                          const CCatalogItemIDList& target) override;
    // Copying and moving work between places of directory catalogues only, never into a volume, and never bring
    // a volume to a name that the name guard keeps.
    QString CopyRefusal(const CCatalogItemList& items, const CCatalogItemIDList& target) override;
    // The part of that refusal that holds wherever the items are put: into or out of a database catalogue.
    QString DatabaseCopyRefusal(const CCatalogItemList& items, const CCatalogItemIDList& target);
    // A volume is never renamed to a name that the name guard keeps in its place, nor one whose storage file
    // holds another name than the file's own (a file copied or renamed outside the program).
    QString RenameRefusal(const CCatalogItemIDList& item, const QString& name) override;
    // Asked before a volume takes a name in a place (a catalogue folder or catalogue root, as an absolute
    // identifier) by a rename, paste or drop: a non-empty answer refuses it, and says why. None: every name
    // may be taken.
    using NameGuard = std::function<QString(const CCatalogItemIDList& place, const QString& name)>;
    void SetNameGuard(NameGuard guard) { m_nameGuard = std::move(guard); }

    // The images of one file (flags 0x04, 0x08, 0x10): indexes into icons and thumbnails, appending what is
    // new; a wanted index that nothing supplies becomes 15 (16 for ".exe").
    void GetItemIcons(uint32_t flags, const CArchiveFolderItem& item, int* iconIndex, int* thumbnailIndex,
                      CIconList* icons, CThumbnailList* thumbnails);

private:
    // Both catalogues have their root in the tree: the directory one is open and a database one is set, open or
    // not.
    bool BothShown() const { return m_shownCatalogues == 3; }
    // True when the identifier (from the root) lies in the database catalogue, where nothing can be renamed
    // and nothing searched.
    bool LiesInDatabaseCatalogue(const CCatalogItemIDList& identifier) const { return CatalogueOf(identifier) == 1; }
    // Why a volume cannot take name in place: the name guard's answer.
    QString VolumeNameRefusal(const CCatalogItemIDList& place, const QString& name) const;
    // The catalogue the identifier (from the root) lies in: 0 the directory one, 1 the database one; -1 for none
    // (the root while both are open).
    int CatalogueOf(const CCatalogItemIDList& identifier) const;
    CArchiveCatalog* CurrentCatalogue() const;
    // Opens the database catalogue of the connection string, or notes why it could not be opened.
    int32_t OpenDatabase();
    // "Unable to open the shared catalogue (<kind and place>): <reason>" as an error note.
    void ReportDatabaseOpenFailure(const QString& reason) const;
    // Walks the identifier into the catalogues: sets the level, the current catalogue and, inside a volume,
    // the open volume at the identifier's folder. The volume is closed when it fails.
    int32_t Resolve(const CCatalogItemIDList& identifier);
    // Resolve's walk; kept is the volume that was open before, taken when the identifier leads into it.
    int32_t ResolveSteps(const CCatalogItemIDList& identifier, std::unique_ptr<CArchiveVolume>& kept);
    // Makes the volume of that name (or database id) in the current catalogue folder the open one: kept when
    // it still reads what a new one would, else a new one at its root.
    int32_t EnterVolume(const QString& name, uint32_t id, std::unique_ptr<CArchiveVolume>& kept);
    // Makes the folder at folders (names from the volume's root) the open volume's current one: walking down
    // from where the volume stands when that lies on the way, else from the root.
    int32_t EnterVolumeFolder(const QStringList& folders);
    // Ends an operation that only read the open volume: one of the directory catalogue stays open for the
    // next operation, any other is closed.
    void KeepVolume();
    void CloseVolume()
    {
        m_volumeRelease.stop();
        m_volume.reset();
        m_volumeFolders.clear();
    }
    void EnumerateCatalogue(uint32_t flags);
    // "the shared catalogue (<kind and place>)", never the password.
    QString SharedCatalogueName() const;
    // An error note when the database catalogue's statements began to fail since the last one: a lost server
    // or a damaged file is told once, with the driver's reason.
    void ReportDatabaseFailure();
    void EnumerateVolume(uint32_t flags, CIconList* icons, CThumbnailList* thumbnails);
    // The lengths of the files a volume holds, at every level: bytes, and the milliseconds of audio-CD tracks.
    struct SVolumeLength {
        uint64_t bytes = 0;
        uint64_t trackMilliseconds = 0;
        bool hasOtherFiles = false;
    };
    // Sums the files of the volume that the identifier leads into; 0x80004005 when it leads into none.
    int32_t ReadVolumeLength(const CCatalogItemIDList& identifier, SVolumeLength* length);
    // Column 9: where the item lies; a volume's catalogue folder, else "[Vol]:" and the path from the volume on.
    QString LocationText(const CCatalogItemIDList& identifier, uint8_t kind);
    // Adds the files of the open volume's current folder and of all its folders, at any depth; the current
    // folder is the same again afterwards. False, said on the message list, when a folder cannot be walked: the
    // sum would be short.
    bool AddFolderLengths(SVolumeLength* length);
    // Adds the files of the open volume's current folder: its sub-folders' names.
    QStringList AddFileLengths(SVolumeLength* length);
    bool ReportShortLength(const QStringList& folder, const QString& reason);
    // Forgets the scanner's remembered positions and the icon cache before new image lists are filled.
    void StartIconEnumeration();
    // Finds the file (or, unless filesOnly, the entry) named name in the open volume's folder, makes it the
    // volume's current item and reads it with mask; false when none.
    bool FindVolumeFile(const QString& name, uint32_t mask, CArchiveFolderItem* item, bool filesOnly = true);
    // False when the item's element cannot be read.
    bool FillSingleItem(const CCatalogItemIDList& item, CItemDetails* details);
    // Renames inside the resolved catalogue folder or volume folder (SetItemValues).
    int32_t RenameInCatalogue(const SCatalogElement& element, const QList<uint16_t>& columns,
                              const QStringList& values);
    int32_t SetAliasInVolume(const SCatalogElement& element, const QList<uint16_t>& columns,
                             const QStringList& values);
    // The children of parent (no images), or nothing when it cannot be listed.
    std::optional<CCatalogItemList> ListChildren(const CCatalogItemIDList& parent, uint32_t flags);

    QSettings& m_store;
    IIconSource* m_iconSource;
    std::unique_ptr<IShellIcons> m_ownShellIcons;
    IShellIcons* m_shellIcons;

    std::unique_ptr<CArchiveCatalog> m_catalogues[2];
    uint32_t m_openCatalogues = 0;
    // The catalogues the tree shows: the open directory catalogue and the database catalogue that is set, also
    // when it could not be opened, so that the tree keeps its shape whatever the server does.
    uint32_t m_shownCatalogues = 0;
    uint32_t m_failedConnections = 0;
    QString m_root;
    QString m_connection;
    QString m_databaseOpenError;  // the driver's reason when the last Open could not open the database
    bool m_inCommand = false;
    bool m_unreadableTold = false;  // in this command
    uint32_t m_level = 0;
    int m_currentCatalogue = 0;
    std::unique_ptr<CArchiveVolume> m_volume;
    QStringList m_volumeFolders;  // the path of the open volume's current folder, from its root
    QTimer m_volumeRelease;       // closes a kept volume when the event loop turns

    uint16_t m_iconStyle = 2;
    uint32_t m_thumbnailSize = QZ_THUMBNAIL_SIZE;
    std::unique_ptr<CIconList> m_icons;
    std::unique_ptr<CThumbnailList> m_thumbnails;
    CCatalogItemList m_children;
    QByteArray m_clipboardBlock;        // the clipboard's catalogue payload last parsed by GetCommandMask
    CCatalogItemList m_clipboardItems;  // and its items
    CColumnSettings m_columns;
    NameGuard m_nameGuard;
};
