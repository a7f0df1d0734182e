// The frame's item commands as the catalogue tree reaches them. Delete, rename and properties are the
// frame's own; paste, find, create media image and new catalogue folder are not in this build yet and do
// nothing.
#pragma once

#include "PaneServices.h"

class CMainFrame;

class CFrameItemCommands : public IFrameItemCommands {
public:
    explicit CFrameItemCommands(CMainFrame& frame) : m_frame(frame) {}

    bool DeleteItems(const CCatalogItemList& items) override;
    void PasteItems(const CCatalogItemIDList&, const CCatalogItemList&, int) override {}
    void RenameItem(CViewEvent* event) override;
    void ShowItemProperties(CViewEvent* event) override;
    void FindItems(const CCatalogItemIDList&) override {}
    void CreateMediaImage(const CCatalogItemIDList&) override {}
    void CreateCatalogueFolder(const CCatalogItemIDList&) override {}
    bool IsBusy() const override;

private:
    CMainFrame& m_frame;
};
