// The frame's item commands as the catalogue tree reaches them. Create media image is not in this build yet and
// does nothing.
#pragma once

#include "PaneServices.h"

class CMainFrame;

class CFrameItemCommands : public IFrameItemCommands {
public:
    explicit CFrameItemCommands(CMainFrame& frame) : m_frame(frame) {}

    bool DeleteItems(const CCatalogItemList& items) override;
    void PasteItems(const CCatalogItemIDList& target, const CCatalogItemList& items, int mode) override;
    void RenameItem(CViewEvent* event) override;
    void ShowItemProperties(CViewEvent* event) override;
    void FindItems(const CCatalogItemIDList& place) override;
    void CreateMediaImage(const CCatalogItemIDList&) override {}
    void CreateCatalogueFolder(const CCatalogItemIDList& node) override;
    bool IsBusy() const override;

private:
    CMainFrame& m_frame;
};
