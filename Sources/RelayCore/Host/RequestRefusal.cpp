/*
 * Builds the refusals that stop a request being read. Each kind has a message for what() and,
 * separately, a short name for failure chunks.
 */
#include "RelayCore/Host/RequestRefusal.hpp"

namespace RelayCore {

namespace {

std::string describe(RequestRefusal::Kind kind, std::int64_t limit) {
    switch (kind) {
    case RequestRefusal::Kind::tooLarge:
        return "the request is longer than " + std::to_string(limit) + " bytes";
    case RequestRefusal::Kind::busy:
        return "the desktop holds as many requests as it can take; try again later";
    }
    // Reached only for a Kind value outside the enumerators, which gives an empty message.
    return {};
}

} // namespace

RequestRefusal::RequestRefusal(Kind kind, std::int64_t limit)
    : std::runtime_error(describe(kind, limit)), kind_(kind), limit_(limit) {
}

RequestRefusal RequestRefusal::tooLarge(std::int64_t limit) {
    return RequestRefusal(Kind::tooLarge, limit);
}

RequestRefusal RequestRefusal::busy() {
    // Busy has no limit of its own, so zero fills the field.
    return RequestRefusal(Kind::busy, 0);
}

std::string textualDescription(const RequestRefusal& refusal) {
    switch (refusal.kind()) {
    case RequestRefusal::Kind::tooLarge:
        return "requestTooLarge(limit: " + std::to_string(refusal.limit()) + ")";
    case RequestRefusal::Kind::busy:
        return "busy";
    }
    // As in describe(), an unknown kind yields empty text.
    return {};
}

} // namespace RelayCore
