#pragma once

#include <QTest>

namespace MacHostAppTests {

// How long a test waits for an event at most: a loaded machine may be slow, and nothing that
// works takes this long.
inline constexpr int patience = 30'000; // ms

// Runs the event loop until `predicate` holds; false when it never did.
template <typename Predicate>
bool eventually(Predicate predicate) {
    return QTest::qWaitFor(predicate, patience);
}

} // namespace MacHostAppTests
