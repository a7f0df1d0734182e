// Icon, cursor, PE and NE files for the icon reader's tests.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

// One icon image: its directory fields and an image of that size and depth (information header with twice
// the height, colour table, colour rows, mask rows). marker fills the colour rows so images can be told apart.
struct TestIconImage
{
    uint8_t width = 32;
    uint8_t height = 32;
    uint16_t bitCount = 4;
    uint8_t colorCount = 16;   // directory byte
    uint16_t planes = 1;
    uint8_t marker = 0x11;

    QByteArray Bytes() const;
};

// An ".ico" file (type 1) or a cursor file (type 2) of these images.
QByteArray BuildIconFile(const std::vector<TestIconImage>& images, uint16_t type = 1);

// A group-icon directory as resources store it: 14-byte entries naming icon resources firstId, firstId + 1...
QByteArray BuildGroupDirectory(const std::vector<TestIconImage>& images, uint16_t firstId);

// One icon group of a module: named by text when name is not empty, else by number.
struct TestIconGroup
{
    QString name;
    uint16_t number = 1;
    std::vector<TestIconImage> images;
};

// A PE module (PE32 or PE32+) whose resource section holds these groups; icon resources are numbered from 1
// in group order. Groups of one name share the name's text.
QByteArray BuildPeModule(const std::vector<TestIconGroup>& groups, bool pe64);

// A 16-bit NE executable with these groups (alignment shift 4); icon n of the icon table is the n-th image
// in group order.
QByteArray BuildNeExecutable(const std::vector<TestIconGroup>& groups);
