// The five entry points of the settings dialogs library, reached by the scanner through one replaceable table.
// The table starts with the library's functions; tests install fakes.
#pragma once

#include <cstdint>
#include <functional>

class QWidget;

struct SSettingsEntryPoints {
    // Each takes the scanner's state block (QZ_SHARED_PARSER) as an untyped pointer.
    std::function<int32_t(void* state, QWidget* parent)> setupParsers;
    std::function<int32_t(void* state, QWidget* parent)> setupProfiles;
    std::function<int32_t(void* state, QWidget* parent)> setupParsing;
    std::function<int32_t(void* state)> createJobWindow;
    std::function<int32_t(void* state, QWidget* parent)> setupFind;
};

// The table in force. Use it on the user-interface thread.
const SSettingsEntryPoints& SettingsEntryPoints();
// Puts a table in place (an empty function answers QZ_E_NOTIMPL) and returns the one it replaces.
SSettingsEntryPoints SetSettingsEntryPoints(SSettingsEntryPoints entryPoints);
