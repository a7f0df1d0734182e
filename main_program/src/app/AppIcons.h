// Toolbar and menu images: the desktop theme's icon where it has one, else a picture drawn here.
#pragma once

#include <QIcon>

// A null icon for commands without an image.
QIcon CommandIcon(int id);
// The program's window icon.
QIcon ProgramIcon();
