// Names that share one value of the unkeyed 32-bit FNV-1a hash over UTF-16 units: the names a hostile medium
// could hold against a table of names hashed that way. Made as a multicollision: pairs of blocks that lead from
// the same hash state to the same state, found by the birthday bound, so that
// every choice of one block of each pair gives a name of the same hash. The names hold lower-case letters and
// digits only, which case folding leaves as they are.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <utility>
#include <vector>

namespace fnvcollisions {

constexpr uint32_t kOffsetBasis = 2166136261u;
constexpr int kBlockLength = 4;
constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kLetters = sizeof(kAlphabet) - 1;

inline uint32_t Fnv1a(const QString& text, uint32_t state = kOffsetBasis)
{
    for (const QChar unit : text)
        state = (state ^ unit.unicode()) * 16777619u;
    return state;
}

// The block numbered serial: its letters are the serial's digits in base 36.
inline QString Block(uint32_t serial)
{
    QString block;
    for (int i = 0; i < kBlockLength; ++i, serial /= kLetters)
        block += QLatin1Char(kAlphabet[serial % kLetters]);
    return block;
}

// The state that the block numbered serial leads to from state.
inline uint32_t AfterBlock(uint32_t serial, uint32_t state)
{
    for (int i = 0; i < kBlockLength; ++i, serial /= kLetters)
        state = (state ^ uint8_t(kAlphabet[serial % kLetters])) * 16777619u;
    return state;
}

// Two blocks that lead from state to one state: the first block to reach a state an earlier one reached, with it.
inline std::pair<uint32_t, uint32_t> CollidingBlocks(uint32_t state)
{
    // Some 80,000 blocks are tried on average; all 1.7 million blocks hold some 330 pairs: the search ends.
    constexpr uint32_t kBlocks = kLetters * kLetters * kLetters * kLetters;
    std::vector<uint64_t> reached(size_t(1) << 21, 0);  // open addressing over (state << 32 | serial + 1)
    const size_t mask = reached.size() - 1;
    for (uint32_t serial = 0; serial < kBlocks; ++serial) {
        const uint32_t next = AfterBlock(serial, state);
        size_t at = next & mask;
        for (; reached[at] != 0; at = (at + 1) & mask)
            if (uint32_t(reached[at] >> 32) == next)
                return {uint32_t(reached[at]) - 1, serial};
        reached[at] = uint64_t(next) << 32 | (serial + 1);
    }
    return {0, 0};
}

// count distinct names of one FNV-1a hash, all of the same length (4 letters a pair of blocks).
inline QStringList CollidingNames(int count)
{
    std::vector<std::pair<QString, QString>> pairs;
    for (uint32_t state = kOffsetBasis; (1 << pairs.size()) < count;) {
        const auto [first, second] = CollidingBlocks(state);
        pairs.emplace_back(Block(first), Block(second));
        state = Fnv1a(pairs.back().first, state);
    }
    QStringList names;
    for (int i = 0; i < count; ++i) {
        QString name;
        for (size_t b = 0; b < pairs.size(); ++b)
            name += (i >> b) & 1 ? pairs[b].second : pairs[b].first;
        names << name;
    }
    return names;
}

}  // namespace fnvcollisions
