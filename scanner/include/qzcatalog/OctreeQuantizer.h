// Octree colour quantization (after Gervautz and Purgathofer): chooses at most a given number of colours
// for the pixels of a bitmap. Pixels are added one at a time; whenever the tree holds more leaves than
// colours allowed, the deepest reducible node merges its children.
#pragma once

#include <QRgb>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class COctreeQuantizer
{
public:
    // colorBits is at most 8: the depth of the leaves.
    COctreeQuantizer(uint32_t maxColors, uint32_t colorBits);
    ~COctreeQuantizer();
    COctreeQuantizer(const COctreeQuantizer&) = delete;
    COctreeQuantizer& operator=(const COctreeQuantizer&) = delete;

    // Adds the pixels of a bare DIB (40-byte information header, colour table, rows padded to four bytes,
    // read in the order stored): 24-bit pixels as blue, green, red; 1-, 4- and 8-bit pixels through their
    // colour table. False, adding nothing, for other depths, compressed or damaged bitmaps.
    bool AddDib(const uint8_t* dib, size_t length);
    void AddColor(uint8_t red, uint8_t green, uint8_t blue);

    // One entry per leaf, depth first with children in index order: the mean colour of its pixels.
    std::vector<QRgb> GetPalette() const;
    uint32_t GetLeafCount() const { return m_leafCount; }

private:
    struct Node;

    Node* NewNode(uint32_t level);
    void Reduce();

    uint32_t m_maxColors;
    uint32_t m_colorBits;
    std::unique_ptr<Node> m_root;
    uint32_t m_leafCount = 0;
    // The front node of each level's list of reducible nodes (levels 0 to colorBits).
    std::vector<Node*> m_reducible;
};
