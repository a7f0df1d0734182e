// The MDI children of one run written to "Status/MDIChildren" when the frame closes, and opened again at the
// next start: per list window its node as path text and as identifier, its data source type and content type;
// per child its placement as a field string.
#include "app/CatalogApp.h"

#include "model/CatalogDataSource.h"
#include "FieldString.h"
#include "MainFrame.h"
#include "views/MultiView.h"
#include "app/ViewEventBus.h"
#include "WindowPlacement.h"

#include "qzshared/QzStatus.h"

#include <QMdiArea>
#include <QMdiSubWindow>

namespace {

const QString kSection = QStringLiteral("Status/MDIChildren");

QString ChildKey(int number, const char* name)
{
    return QStringLiteral("%1%2").arg(number, 2, 10, QLatin1Char('0')).arg(QLatin1String(name));
}

// The node a list window showed: its stored identifier as the catalogues hold it now, which tells two volumes of
// one name in a database catalogue apart by their ids; else the node of its path.
CCatalogItemIDList RestoredNode(CCatalogDataSource& source, const QString& stored, const QString& path)
{
    const QByteArray bytes = QByteArray::fromBase64(stored.toLatin1());
    CCatalogItemIDList node;
    if (CCatalogItemIDList::Validate(bytes) && source.FindExistingPart(CCatalogItemIDList(bytes), &node) == QZ_S_OK)
        return node;
    if (source.ParseDisplayPath(path, &node) != 0)
        node.Empty();
    return node;
}

}  // namespace

bool CCatalogApp::SaveListWindowState(int number, CMultiView* view)
{
    uint32_t contentType = QZ_CONTENT_NONE;
    CCatalogItemIDList node;
    CViewDataSource* source = nullptr;
    view->GetState(&contentType, &node, &source);
    QString path;
    QString stored;
    if (source && !node.IsEmpty()) {
        if (source->GetDisplayPath(node, 0, path) != 0)
            return false;
        stored = QString::fromLatin1(node.Bytes().toBase64());
    } else if (source) {
        path = view->AwaitedPlace();  // still awaited: the next start tries it again
    }
    uint8_t type = 0;
    if (!path.isEmpty() && source->GetDataSourceType(&type) != 0)
        return false;
    WriteSectionValue(ChildKey(number, "DataSource"), path.isEmpty() ? QVariant(QString()) : QVariant(int(type)));
    WriteSectionValue(ChildKey(number, "Path"), path);
    WriteSectionValue(ChildKey(number, "Node"), stored);
    WriteSectionValue(ChildKey(number, "ViewMode"), int(contentType));
    return true;
}

int32_t CCatalogApp::SaveOpenWindows()
{
    if (!m_frame || PushRegistrySection(kSection) != 0)
        return -1;
    QMdiArea* area = m_frame->MdiArea();
    if (!area->activeSubWindow()) {
        WriteSectionValue(QStringLiteral("ItemCount"), 0);
        PopRegistrySection();
        return 0;
    }
    // The active child first, then the others from the top of the stack down.
    QList<QMdiSubWindow*> children = area->subWindowList(QMdiArea::StackingOrder);
    std::reverse(children.begin(), children.end());
    children.removeOne(area->activeSubWindow());
    children.prepend(area->activeSubWindow());
    int number = 0;
    for (QMdiSubWindow* child : children) {
        if (auto* view = qobject_cast<CMultiView*>(child->widget()); view && !SaveListWindowState(number, view)) {
            PopRegistrySection();
            return -1;
        }
        CFieldString placement;
        GetWindowPlacement(child).ToFieldString(placement, number == 0);
        WriteSectionValue(ChildKey(number, "WindowPlacement"), placement.GetText());
        ++number;
    }
    WriteSectionValue(QStringLiteral("ItemCount"), number);
    PopRegistrySection();
    return 0;
}

int32_t CCatalogApp::RestoreOpenWindows()
{
    if (!m_frame || PushRegistrySection(kSection) != 0)
        return -1;
    const int count = GetSectionInt(QStringLiteral("ItemCount"), 0);
    // Child 00, the one that was active, is made last and so ends on top.
    for (int number = count - 1; number >= 0; --number) {
        auto* view = new CMultiView;
        QMdiSubWindow* child = m_frame->MdiArea()->addSubWindow(view);
        if (!child) {
            delete view;
            PopRegistrySection();
            return -1;
        }
        TrackWindowPlacement(child);
        child->show();
        const QString stored = GetSectionValue(ChildKey(number, "WindowPlacement")).toString();
        if (!stored.isEmpty()) {
            CFieldString placement;
            placement.SetText(stored);
            SetWindowPlacement(child, SWindowPlacement::FromFieldString(placement));
        }
        const QString path = GetSectionValue(ChildKey(number, "Path")).toString();
        const int type = GetSectionInt(ChildKey(number, "DataSource"), 0);
        CCatalogItemIDList node;
        if (type == 1 && m_dataSource)
            node = RestoredNode(*m_dataSource, GetSectionValue(ChildKey(number, "Node")).toString(), path);
        // A place the catalogues do not hold now (a database that did not open) is shown once they do.
        if (node.IsEmpty() && type == 1 && m_dataSource && !path.isEmpty())
            view->AwaitPlace(m_dataSource.get(), path);
        if (!node.IsEmpty()) {
            CViewEvent show(VIEW_EVENT_SHOW_ITEMS);
            show.dataSourceType = uint8_t(type);
            show.senderKind = VIEW_KIND_MAIN_FRAME;
            show.dataSource = m_dataSource.get();
            show.parameter = 7;
            show.AddItem(&node);
            m_eventBus->Broadcast(VIEW_KIND_CATALOG_TREE, &show);
        }
    }
    PopRegistrySection();
    return 0;
}
