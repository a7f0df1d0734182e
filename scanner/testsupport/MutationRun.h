// A bounded, seeded mutation run for the readers of hostile files: each round damages a copy of a valid
// fixture (truncation, flipped bytes, extreme length fields) and hands it to the reader, which must neither
// crash nor read out of bounds (the sanitizers watch the reads).
#pragma once

#include <QByteArray>

#include <cstdint>
#include <functional>

namespace scanner_test {

// Runs read on `rounds` damaged copies of valid; the same seed gives the same copies.
void RunMutations(const QByteArray& valid, int rounds, uint32_t seed,
                  const std::function<void(const QByteArray&)>& read);

}  // namespace scanner_test
