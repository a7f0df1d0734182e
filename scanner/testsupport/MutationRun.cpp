/*
 * Damages copies of a valid fixture with a seeded Mersenne Twister and passes each copy to a
 * reader callback. Each round Mutate picks one damage: truncation, a few random bytes, an extreme
 * value written low byte first, or scattered flipped bits. One generator serves every round, so
 * the same seed repeats the whole series.
 */
#include "MutationRun.h"

#include <random>

namespace scanner_test {

namespace {

QByteArray Mutate(const QByteArray& valid, std::mt19937& random)
{
    QByteArray copy = valid;
    // An empty fixture comes back unchanged, which also keeps position from taking a modulo of
    // zero.
    if (copy.isEmpty())
        return copy;
    auto position = [&]() { return qsizetype(random() % uint32_t(copy.size())); };
    switch (random() % 4) {
    case 0:  // cut short
        copy.truncate(position());
        break;
    case 1:  // flip a few bytes
        for (int i = 0, n = 1 + int(random() % 8); i < n; ++i)
            copy[position()] = char(random());
        break;
    case 2: {  // an extreme 16- or 32-bit value somewhere
        static constexpr uint32_t kExtremes[] = {0, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0xFFFFu, 0xFFFEu, 0xFFFFFFFEu};
        const uint32_t value = kExtremes[random() % std::size(kExtremes)];
        const qsizetype at = position();
        const int width = random() % 2 ? 4 : 2;
        // Writing stops at the copy's end, so a 4-byte value placed at size - 2 writes only 2
        // bytes.
        for (int i = 0; i < width && at + i < copy.size(); ++i)
            copy[at + i] = char(value >> (8 * i));
        break;
    }
    default:  // flipped bits spread over the whole copy
        for (int i = 0, n = 1 + int(random() % 32); i < n; ++i)
            copy[position()] ^= char(1 << (random() % 8));
        break;
    }
    return copy;
}

}  // namespace

void RunMutations(const QByteArray& valid, int rounds, uint32_t seed,
                  const std::function<void(const QByteArray&)>& read)
{
    std::mt19937 random(seed);
    for (int round = 0; round < rounds; ++round)
        read(Mutate(valid, random));
}

}  // namespace scanner_test
