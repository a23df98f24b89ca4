// The bounds of a clean engine's service: past either, the bridge replaces it
// with a fresh one. Plain numbers without UNO, so that the tests of the built
// tool can count with them.
#pragma once

#include <cstddef>

namespace mk::automation::uno {

/// A clean engine serves at most this many documents. Measured over a batch
/// of 200 documents (doc/speed.md): what an engine keeps after small
/// documents grows by about 1.5 MB a document over the first thirty and has
/// settled near 400 MB by fifty. A replacement, started ahead, costs one
/// engine start, some 0.9 s of CPU: 4% of the CPU of fifty documents of
/// that batch, a fifth of fifty of the smallest ones. Fewer documents would
/// cost more starts for no memory; more would leave what documents leave in
/// an engine for longer.
constexpr int kDocumentsPerEngine = 50;

/// An engine whose processes hold more resident memory than this after a
/// document serves no further one. An engine that has served only small
/// documents settles at 330 to 400 MB; a heavy document (hundreds of pages,
/// many pictures, large charts) takes it to 0.5 to 1.2 GB, and the office
/// does not give that back.
constexpr size_t kEngineMemoryBoundBytes = size_t{600} << 20;

}  // namespace mk::automation::uno
