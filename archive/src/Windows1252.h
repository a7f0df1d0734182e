// Stored catalogue text of type 6 ("ANSI") is Windows-1252.
#pragma once

#include <QString>

#include <cstddef>

QString DecodeWindows1252(const char* text, size_t length);
