// The settings dialogs library's whole public face: the plain functions through which the scanner opens the
// settings user interface. Each takes the scanner's state block (QZ_SHARED_PARSER) as an untyped pointer and
// answers 0 when the user confirmed (OK, Start, Finish) or the window was created, else 1.
#pragma once

#include <QtGlobal>

#include <cstdint>

class QWidget;

extern "C" {
// The Extensions dialog; the tables are put back as they were unless it ends with OK.
Q_DECL_EXPORT int32_t qzSetupParsers(void* stateBlock, QWidget* parent);
// The Scanning Rules dialog in editing mode; the rule table is put back unless it ends with OK.
Q_DECL_EXPORT int32_t qzSetupProfiles(void* stateBlock, QWidget* parent);
// The Find Files dialog for the state block's find record; 0 when the user pressed Start.
Q_DECL_EXPORT int32_t qzSetupFind(void* stateBlock, QWidget* parent);
// The create-media-image wizard for the job stored in the state block.
Q_DECL_EXPORT int32_t qzSetupParsing(void* stateBlock, QWidget* parent);
// The modeless scanning job window.
Q_DECL_EXPORT int32_t qzCreateJobWindow(void* stateBlock);
}
