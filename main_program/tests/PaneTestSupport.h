// Helpers of the pane and dialog tests: a listener that records events, scripted prompts, a fake of the frame's
// item commands, and identifiers built by hand.
#pragma once

#include "model/CatalogDataSource.h"
#include "views/FrameActions.h"
#include "app/ViewEventBus.h"

#include "qzshared/PromptService.h"
#include "qzshared/QzStatus.h"

#include <QCoreApplication>
#include <QMenu>
#include <QMimeData>

#include <gtest/gtest.h>

#include <memory>

namespace pane_test {

// The element names of an identifier joined by "/".
inline QString PathOf(const CCatalogItemIDList& identifier)
{
    // Asks for each element's name by index in turn, with the first argument held at 0. An
    // identifier with no elements gives the empty string, and an element whose name comes back
    // empty still takes its slot, so "a//b" can occur.
    QStringList names;
    for (int i = 0; i < identifier.GetCount(); ++i) {
        QString name;
        identifier.GetElementName(0, i, name, nullptr);
        names.append(name);
    }
    return names.join(QLatin1Char('/'));
}

// A by-value copy of the parts of one view event: items are kept only as their PathOf strings, and
// itemDetails only as whether it was set.
struct SRecordedEvent {
    uint16_t code = 0;
    QStringList items;
    uint32_t senderKind = 0;
    QWidget* sender = nullptr;
    uint32_t parameter = 0;
    uint32_t flags = 0;
    bool hasDetails = false;
};

// A listener of one kind that records what reaches it.
class BusSpy : public CViewEventListener {
public:
    // The kind is fixed at construction, and GetListenerKind reports it unchanged.
    explicit BusSpy(uint32_t kind) : m_kind(kind) {}
    uint32_t GetListenerKind() const override { return m_kind; }
    int32_t OnViewEvent(CViewEvent* event) override
    {
        // Starts with an empty item list, which the loop below fills in the event's order.
        SRecordedEvent record{event->code, {}, event->senderKind, event->sender, event->parameter, event->flags,
                              bool(event->itemDetails)};
        // A null item pointer is recorded as an empty string, so positions stay aligned with
        // event->items. std::as_const keeps the range-for from detaching an implicitly shared Qt
        // container.
        for (const CCatalogItemIDList* item : std::as_const(event->items))
            record.items.append(item ? PathOf(*item) : QString());
        events.push_back(record);
        // The spy returns 0 for every event it records.
        return 0;
    }
    std::vector<SRecordedEvent> events;

private:
    uint32_t m_kind;
};

// Answers each question with the next scripted button and records every text.
class ScriptedPrompts : public CPromptHandler {
public:
    // Only the text is kept; the title, icon and parent are ignored.
    void message(const QString& text, const QString&, PromptIcon, QWidget*) override { texts.append(text); }
    PromptButton ask(const QString& text, const QString&, PromptButtons, PromptIcon, PromptButton, QWidget*) override
    {
        texts.append(text);
        // Answers are taken from the front. With answers {Yes, No}, the first question gets Yes,
        // the second No, and every later one Cancel.
        return answers.isEmpty() ? PromptCancel : answers.takeFirst();
    }
    QStringList texts;
    QList<PromptButton> answers;
};

// Installs scripted prompts for a test's life.
class PromptScope {
public:
    // qApp must exist before a scope is built. The shared handler stays reachable through prompts,
    // so a test can set answers and read texts while it is installed.
    PromptScope() : prompts(std::make_shared<ScriptedPrompts>()) { CPromptService::install(qApp, prompts); }
    ~PromptScope() { CPromptService::uninstall(); }
    std::shared_ptr<ScriptedPrompts> prompts;
};

// The frame's item commands, recorded.
class FakeFrame : public IFrameActions {
public:
    bool DeleteItems(const CCatalogItemList& items) override
    {
        // Each call replaces the previous list, so only the last deletion is kept, and every
        // deletion reports success.
        deleted = items;
        return true;
    }
    void PasteItems(const CCatalogItemIDList& target, const CCatalogItemList& items, uint32_t effect) override
    {
        // Keeps the target's path, the number of items and the effect, but not the items
        // themselves.
        pastes.push_back({PathOf(target), int(items.size()), effect});
    }
    // Reads only the first item, so the event must carry at least one.
    void RenameItem(CViewEvent* event) override { renamed.append(PathOf(*event->items.first())); }
    void ShowItemProperties(CViewEvent*) override {}
    void FindItems(CViewDataSource*, const CCatalogItemIDList&) override {}
    void CreateMediaImage(const CCatalogItemIDList& place) override { mediaImages.append(PathOf(place)); }
    void CreateCatalogueFolder(const CCatalogItemIDList&) override {}
    // A test sets busy to make the frame report itself busy.
    bool IsBusy() const override { return busy; }

    struct SPaste {
        QString target;
        int count;
        uint32_t effect;
    };
    CCatalogItemList deleted;
    std::vector<SPaste> pastes;
    QStringList renamed;
    QStringList mediaImages;
    bool busy = false;
};

// Root → directory catalogue root → volume "Disk" (kind 8) → the given last element.
inline CCatalogItemIDList VolumePath()
{
    // Each Append adds one element after the last, so the result has three elements ending in the
    // volume named "Disk".
    CCatalogItemIDList identifier;
    identifier.AppendRoot();
    identifier.AppendCatalogueRoot(false, 0);
    identifier.AppendVolume(8, QStringLiteral("Disk"), std::nullopt, std::nullopt, QZ_NO_NUMBER, nullptr, nullptr,
                            true, 0x10);
    return identifier;
}

// Copies parent and adds one file element, leaving the caller's identifier unchanged. An empty
// alias is passed as nullopt, so an empty alias and no alias build the same element.
inline CCatalogItemIDList FileIn(const CCatalogItemIDList& parent, const QString& name, uint32_t attributes,
                                 uint64_t size, const QString& alias = QString())
{
    CCatalogItemIDList identifier = parent;
    // One fixed timestamp is passed for both time arguments, so built identifiers do not depend on
    // the clock.
    const FILETIME created = 133000000000000000ull;
    identifier.AppendVolumeFile(name, alias.isEmpty() ? std::nullopt : std::optional<QString>(alias), QZ_NO_NUMBER,
                                QZ_NO_NUMBER, &created, &created, size, true, attributes, QZ_NO_ICON, QZ_NO_ICON);
    return identifier;
}

}  // namespace pane_test
