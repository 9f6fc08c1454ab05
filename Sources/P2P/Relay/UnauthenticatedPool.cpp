/*
 * Tracks unauthenticated connections by place in two maps kept in step: place to source, and
 * source to its set of places. admit refuses a source at its share, otherwise evicts at the
 * overall cap before adding; leave removes a place from both maps.
 */
#include "P2P/Relay/UnauthenticatedPool.hpp"

namespace P2P {

std::optional<UnauthenticatedPool::Admission>
UnauthenticatedPool::admit(const asio::ip::address& source) {
    auto key = Platform::ConnectionsPerSource::sourceOf(source);
    auto held = bySource_.find(key);
    // With capInAll_ zero refused here, eviction below only runs while at least one place is held,
    // so evicted is engaged.
    if ((held != bySource_.end() && held->second.size() >= capPerSource_) || capInAll_ == 0) {
        return std::nullopt;
    }
    // Places only increase, so the smallest place in a set is that source's oldest.
    Admission admission{next_++, std::nullopt};
    if (sources_.size() >= capInAll_) {
        admission.evicted = oldestOfTheFullestSource();
        leave(*admission.evicted);
    }
    sources_.emplace(admission.place, key);
    bySource_[key].insert(admission.place);
    return admission;
}

void UnauthenticatedPool::leave(Place place) {
    auto found = sources_.find(place);
    if (found == sources_.end()) {
        return;
    }
    auto held = bySource_.find(found->second);
    held->second.erase(place);
    // Empty sets are erased so that a source holding nothing never wins the fullest search.
    if (held->second.empty()) {
        bySource_.erase(held);
    }
    sources_.erase(found);
}

std::optional<UnauthenticatedPool::Place> UnauthenticatedPool::oldestOfTheFullestSource() const {
    const std::set<Place>* fullest = nullptr;
    for (const auto& [source, places] : bySource_) {
        // Ties go to the source with the older oldest place: A {1,5} and B {2,3} pick A and evict
        // 1.
        if (!fullest || places.size() > fullest->size() ||
            (places.size() == fullest->size() && *places.begin() < *fullest->begin())) {
            fullest = &places;
        }
    }
    if (!fullest) {
        return std::nullopt;
    }
    return *fullest->begin();
}

} // namespace P2P
