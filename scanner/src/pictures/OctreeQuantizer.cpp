/*
 * Reduces the colours of pictures to a palette of at most m_maxColors by counting them in an
 * octree. AddColor, fed pixel by pixel by AddDib for uncompressed 1-, 4-, 8- and 24-bit DIBs,
 * walks one level per colour bit from the root down to a leaf at level m_colorBits and adds the
 * pixel to that leaf's sums. While leaves outnumber m_maxColors and an inner node is left, Reduce
 * folds one inner node's children into it. m_reducible keeps, per level, a list through
 * nextReducible of the inner nodes not yet folded. GetPalette then averages each leaf's sums.
 */
#include "qzcatalog/OctreeQuantizer.h"

#include "qzshared/ByteOrder.h"

#include <algorithm>
#include <array>

using qz::LoadLE;

// A leaf holds the count and channel sums of the pixels it stands for; an inner node owns up to
// eight children, each picked by one bit of red, green and blue.
struct COctreeQuantizer::Node
{
    bool leaf = false;
    uint64_t pixelCount = 0;
    uint64_t redSum = 0;
    uint64_t greenSum = 0;
    uint64_t blueSum = 0;
    std::array<std::unique_ptr<Node>, 8> children;
    // Next unfolded inner node of the same level in m_reducible's list; it owns nothing.
    Node* nextReducible = nullptr;
};

// colorBits is capped at 8, the bits of a channel, so the masks in AddColor stay within a byte;
// m_reducible has one list per level, and the last one, for leaves, stays empty.
COctreeQuantizer::COctreeQuantizer(uint32_t maxColors, uint32_t colorBits)
    : m_maxColors(maxColors), m_colorBits(std::min<uint32_t>(colorBits, 8)), m_reducible(m_colorBits + 1, nullptr)
{
}

COctreeQuantizer::~COctreeQuantizer() = default;

// Nodes at level m_colorBits are leaves and counted; others are pushed on the front of their
// level's list, so within a level the newest inner node is folded first. The caller takes
// ownership of the returned node.
COctreeQuantizer::Node* COctreeQuantizer::NewNode(uint32_t level)
{
    auto node = std::make_unique<Node>();
    if (level == m_colorBits) {
        node->leaf = true;
        ++m_leafCount;
    } else {
        node->nextReducible = m_reducible[level];
        m_reducible[level] = node.get();
    }
    return node.release();
}

void COctreeQuantizer::AddColor(uint8_t red, uint8_t green, uint8_t blue)
{
    std::unique_ptr<Node>* slot = &m_root;
    for (uint32_t level = 0;; ++level) {
        if (!*slot)
            slot->reset(NewNode(level));
        Node& node = **slot;
        if (node.leaf) {
            ++node.pixelCount;
            node.redSum += red;
            node.greenSum += green;
            node.blueSum += blue;
            break;
        }
        // At level L the child is picked by bit 7−L of each channel, red weighing 4: red 200,
        // green 100, blue 255 at level 0 give 1·4 + 0·2 + 1 = 5.
        const uint32_t mask = 0x80u >> level;
        const uint32_t shift = 7 - level;
        const uint32_t index = ((red & mask) >> shift) * 4 + ((green & mask) >> shift) * 2 + ((blue & mask) >> shift);
        slot = &node.children[index];
    }
    // The leaf list is left out of the check, so Reduce is only called while some inner node is
    // left to fold.
    while (m_leafCount > m_maxColors && std::any_of(m_reducible.begin(), m_reducible.end() - 1, [](Node* n) { return n; }))
        Reduce();
}

void COctreeQuantizer::Reduce()
{
    // The deepest level with an unfolded node is taken, so each child folded into it is already a
    // leaf.
    uint32_t level = m_colorBits;
    while (level > 0 && !m_reducible[level - 1])
        --level;
    Node* node = m_reducible[level - 1];
    m_reducible[level - 1] = node->nextReducible;
    uint32_t merged = 0;
    for (std::unique_ptr<Node>& child : node->children) {
        if (!child)
            continue;
        node->pixelCount += child->pixelCount;
        node->redSum += child->redSum;
        node->greenSum += child->greenSum;
        node->blueSum += child->blueSum;
        child.reset();
        ++merged;
    }
    node->leaf = true;
    // Folding n leaves into one node takes n leaves away and adds one: folding 3 of 10 leaves 8.
    m_leafCount = m_leafCount + 1 - merged;
}

bool COctreeQuantizer::AddDib(const uint8_t* dib, size_t length)
{
    constexpr size_t kHeaderSize = 40;
    // The header begins with its own size, which must be 40.
    if (!dib || length < kHeaderSize || LoadLE<uint32_t>(dib) != kHeaderSize)
        return false;
    const int64_t width = LoadLE<int32_t>(dib + 4);
    // A negative height marks top-down rows; the order does not change the counts, so only the row
    // count is used.
    const int64_t height = std::abs(int64_t(LoadLE<int32_t>(dib + 8)));
    const uint16_t bitCount = LoadLE<uint16_t>(dib + 14);
    const uint32_t compression = LoadLE<uint32_t>(dib + 16);
    const uint32_t colorsUsed = LoadLE<uint32_t>(dib + 32);
    if (width <= 0 || compression != 0
        || (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24))
        return false;
    // The palette has colorsUsed entries, or 2^bitCount when that is zero; 24-bit pixels carry
    // their colours themselves.
    const uint64_t tableEntries = bitCount == 24 ? 0 : (colorsUsed != 0 ? colorsUsed : 1u << bitCount);
    // Rows are padded to 4 bytes: 3 pixels at 24 bits take 72 bits, (72 + 31) / 32 · 4 = 12 bytes.
    const uint64_t stride = (uint64_t(width) * bitCount + 31) / 32 * 4;
    // The checks divide rather than multiply, and each subtraction stays within what was checked
    // before it; no colour is added unless the whole bitmap fits.
    if (tableEntries > 256 || (length - kHeaderSize) / 4 < tableEntries
        || (length - kHeaderSize - tableEntries * 4) / stride < uint64_t(height))
        return false;
    const uint8_t* table = dib + kHeaderSize;
    const uint8_t* rows = table + tableEntries * 4;
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* row = rows + y * stride;
        for (int64_t x = 0; x < width; ++x) {
            if (bitCount == 24) {
                // Pixels and table entries are stored blue, green, red.
                AddColor(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]);
                continue;
            }
            const uint32_t perByte = 8 / bitCount;
            // Packed pixels start at the high bits: at 4 bits, x = 0 shifts by 4 and x = 1 by 0.
            const uint32_t shift = 8 - bitCount * (1 + uint32_t(x) % perByte);
            const uint32_t index = (row[x / perByte] >> shift) & ((1u << bitCount) - 1);
            // An index past a short table counts as black.
            if (index < tableEntries)
                AddColor(table[index * 4 + 2], table[index * 4 + 1], table[index * 4]);
            else
                AddColor(0, 0, 0);
        }
    }
    return true;
}

// Leaves are taken depth first in child-index order, each the mean of its pixels; the walk stops
// at m_maxColors entries, and the floor of 1 keeps a leaf without pixels from dividing by zero.
std::vector<QRgb> COctreeQuantizer::GetPalette() const
{
    std::vector<QRgb> palette;
    auto walk = [&](auto&& self, const Node* node) -> void {
        if (!node || palette.size() >= m_maxColors)
            return;
        if (node->leaf) {
            const uint64_t n = std::max<uint64_t>(node->pixelCount, 1);
            palette.push_back(qRgb(int(node->redSum / n), int(node->greenSum / n), int(node->blueSum / n)));
            return;
        }
        for (const std::unique_ptr<Node>& child : node->children)
            self(self, child.get());
    };
    walk(walk, m_root.get());
    return palette;
}
