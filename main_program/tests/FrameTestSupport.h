// What the tests of the real main window share: a recorder of the message boxes, the identifier of a place below
// the catalogue root, and the names a list window or a tree node shows.
#pragma once

#include "app/CatalogApp.h"
#include "model/CatalogDataSource.h"
#include "views/CatalogListModel.h"
#include "views/MultiView.h"
#include "views/MultiViewListCtrl.h"

#include "qzshared/PromptService.h"

#include <QStringList>
#include <QTreeWidgetItem>
#include <gtest/gtest.h>

// Records the message boxes instead of showing them; questions get the scripted reply, else their default answer.
class PromptRecorder : public CPromptHandler {
public:
    void message(const QString& text, const QString&, PromptIcon icon, QWidget*) override
    {
        texts.append(text);
        icons.append(icon);
    }
    PromptButton ask(const QString& text, const QString&, PromptButtons, PromptIcon, PromptButton answer, QWidget*) override
    {
        questions.append(text);
        return reply == PromptNoButton ? answer : reply;
    }
    QStringList texts;
    QList<PromptIcon> icons;
    QStringList questions;
    PromptButton reply = PromptNoButton;  // none: the default button
};

// The identifier of a display path below the catalogue root ("" the root itself), as the catalogues hold it now.
inline CCatalogItemIDList CatalogueNode(const CCatalogApp& app, const QString& below)
{
    CCatalogItemIDList root;
    app.DataSource()->GetRootIdentifier(root);
    QString rootPath;
    app.DataSource()->GetDisplayPath(root, 0, rootPath);
    CCatalogItemIDList node;
    EXPECT_EQ(app.DataSource()->ParseDisplayPath(rootPath + below, &node), 0) << below.toStdString();
    return node;
}

// The names the list window lists, in its order.
inline QStringList ListedNames(const CMultiView& window)
{
    QStringList names;
    const CCatalogListModel& model = *window.ListCtrl()->Model();
    for (int row = 0; row < model.rowCount(); ++row)
        names.append(model.data(model.index(row, 0), Qt::DisplayRole).toString());
    return names;
}

// The texts of the tree node's children; none for no node.
inline QStringList ChildTexts(const QTreeWidgetItem* node)
{
    QStringList texts;
    for (int i = 0; node && i < node->childCount(); ++i)
        texts.append(node->child(i)->text(0));
    return texts;
}
