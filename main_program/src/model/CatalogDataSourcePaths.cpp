// Identifiers as path text: the display path and the catalogue-relative path.
#include "CatalogDataSource.h"

#include "qzshared/Path.h"
#include "qzshared/QzStatus.h"

namespace {

// Only the three catalogue root kinds count here; the album root kinds are not included.
bool IsRootKind(uint8_t kind)
{
    return kind == QZ_KIND_ROOT || kind == QZ_KIND_CATALOGUE_ROOT || kind == QZ_KIND_SHARED_ROOT;
}

}  // namespace

QString NoLongerInCatalogueText(const QString& location)
{
    return QStringLiteral("\"%1\" is no longer in the catalogue.").arg(location);
}

// Joins element names, each after a backslash; path is cleared first, so it stays empty on
// failure. Example: root, catalogue folder "Disks", volume "CD1" with text "old", volume folder
// "docs", with QZ_PATH_FROM_VOLUME and QZ_PATH_WITH_TEXTS, gives "\CD1 #old\docs".
int32_t CCatalogDataSource::GetDisplayPath(const CCatalogItemIDList& identifier, uint32_t flags, QString& path)
{
    path.clear();
    const int count = identifier.GetCount();
    QString made;
    bool leading = flags & QZ_PATH_FROM_VOLUME;
    for (int i = 0; i < count; ++i) {
        SCatalogElement element;
        if (identifier.GetElementInfo(0, i, &element) != 0)
            return QZ_E_FAIL;
        // Roots and catalogue folders are skipped only before the first kept element; later ones
        // are kept.
        if (leading && (IsRootKind(element.kind) || element.kind == QZ_KIND_CATALOGUE_FOLDER))
            continue;
        leading = false;
        // A volume file ends the path unless QZ_PATH_WITH_FILE is set.
        if (element.kind == QZ_KIND_VOLUME_FILE && !(flags & QZ_PATH_WITH_FILE))
            break;
        made += u'\\' + element.name;
        if ((flags & QZ_PATH_WITH_TEXTS) && !element.text.isEmpty())
            made += QStringLiteral(" #") + element.text;
    }
    path = made;
    return QZ_S_OK;
}

// Builds "\" plus each catalogue folder and volume name followed by a backslash, after the leading
// roots. Example: root, catalogue root, folder "A", volume "V", volume folder "x" gives "\A\V\"
// and catalogue 0.
int32_t CCatalogDataSource::GetCataloguePath(const CCatalogItemIDList& identifier, QString& path, uint16_t* catalogue)
{
    // Kept unless a leading catalogue or shared root sets it.
    uint16_t chosen = BothShown() ? 0xFFFF : (m_shownCatalogues == 2 ? 1 : 0);
    QString made = QStringLiteral("\\");
    const int count = identifier.GetCount();
    int i = 0;
    for (; i < count; ++i) {
        uint8_t kind = 0;
        if (identifier.GetElementKind(i, &kind) != 0)
            return QZ_E_FAIL;
        if (!IsRootKind(kind))
            break;
        if (kind == QZ_KIND_CATALOGUE_ROOT)
            chosen = 0;
        else if (kind == QZ_KIND_SHARED_ROOT)
            chosen = 1;
    }
    for (; i < count; ++i) {
        SCatalogElement element;
        if (identifier.GetElementInfo(0, i, &element) != 0)
            return QZ_E_FAIL;
        if (element.kind != QZ_KIND_CATALOGUE_FOLDER && !IsVolumeKind(element.kind))
            break;
        // A name that is no single level would make the path climb or jump.
        if (!IsSingleLevelName(element.name))
            return QZ_E_FAIL;
        made += element.name + u'\\';
    }
    path = made;
    if (catalogue)
        *catalogue = chosen;
    return QZ_S_OK;
}
