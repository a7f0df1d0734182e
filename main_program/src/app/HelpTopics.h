// The pages of the help folder and the help contexts that lead to them.
#pragma once

#include <QString>

#include <cstdint>

class QWidget;

constexpr uint32_t HELP_ID_MAIN_WINDOW = 128;

// The page for a help id (the low 16 bits of a help context): a topic page, or the contents for any other id.
QString HelpPageForContext(uint32_t helpId);
QString HelpContentsPage();
QString HelpIndexPage();
// The help id of the dialog that holds the widget (its object name "idd_<id>"), else the main window's.
uint32_t HelpContextOf(const QWidget* widget);
