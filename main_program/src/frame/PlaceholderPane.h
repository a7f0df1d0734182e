// A pane that tells what will appear in it while its window is not built yet.
#pragma once

#include <QString>

class QWidget;

QWidget* MakePlaceholderPane(const QString& text, QWidget* parent = nullptr);
