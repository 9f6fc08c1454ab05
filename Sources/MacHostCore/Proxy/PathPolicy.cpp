/*
 * Reduces a request target to its path and refuses any path that could resolve elsewhere. It then
 * checks the path against the dangerous list, the allowed list and the "/v1" prefix, in that
 * order.
 */
#include "MacHostCore/Proxy/PathPolicy.hpp"

#include <algorithm>
#include <array>

namespace MacHostCore {

namespace {

constexpr std::array<std::string_view, 5> allowedExact{"/api/chat", "/api/generate", "/api/tags",
                                                       "/api/show", "/api/embeddings"};
constexpr std::array<std::string_view, 5> dangerousExact{"/api/delete", "/api/create", "/api/pull",
                                                         "/api/push", "/api/copy"};

bool contains(const auto& set, std::string_view path) {
    return std::find(set.begin(), set.end(), path) != set.end();
}

// The path before the first "?" that follows it; "?" characters at the start are skipped.
std::string_view pathOf(std::string_view target) {
    const auto start = target.find_first_not_of('?');
    if (start == std::string_view::npos) {
        return {};
    }
    target.remove_prefix(start);
    return target.substr(0, target.find('?'));
}

bool isPercentEncodedDotOrSlash(std::string_view path, std::size_t at) {
    // Needs three characters from `at`. A "%2e" that ends the path still qualifies, since its last
    // index is the size minus one.
    if (at + 2 >= path.size() || path[at] != '%' || path[at + 1] != '2') {
        return false;
    }
    const char code = path[at + 2];
    return code == 'e' || code == 'E' || code == 'f' || code == 'F';
}

// A path the model server might resolve to another one: "." or ".." segments, or an encoded
// "." or "/" that a decoder could turn into them.
bool mayTraverse(std::string_view path) {
    for (std::size_t at = 0; at < path.size(); ++at) {
        if (isPercentEncodedDotOrSlash(path, at)) {
            return true;
        }
    }
    std::size_t segmentStart = 0;
    // The bound is inclusive, so the segment after the last slash, empty or not, is checked too.
    // Example: "/api/../x" splits into "", "api", ".." and "x".
    while (segmentStart <= path.size()) {
        const auto segmentEnd = std::min(path.find('/', segmentStart), path.size());
        const auto segment = path.substr(segmentStart, segmentEnd - segmentStart);
        if (segment == "." || segment == "..") {
            return true;
        }
        segmentStart = segmentEnd + 1;
    }
    return false;
}

} // namespace

PathPolicy::PathPolicy(bool dangerousUnlocked) : dangerousUnlocked_(dangerousUnlocked) {
}

PathPolicy::Verdict PathPolicy::verdict(std::string_view target) const {
    const std::string_view path = pathOf(target);
    if (path.empty() || mayTraverse(path)) {
        return Verdict::blockedUnknown;
    }
    // Dangerous paths are judged before the allowed list, so their verdict depends only on the
    // unlock setting.
    if (contains(dangerousExact, path)) {
        return dangerousUnlocked_ ? Verdict::allowed : Verdict::blockedDangerous;
    }
    if (contains(allowedExact, path)) {
        return Verdict::allowed;
    }
    // The slash keeps "/v1x" out, while "/v1" itself and anything below it pass.
    if (path == "/v1" || path.starts_with("/v1/")) {
        return Verdict::allowed;
    }
    return Verdict::blockedUnknown;
}

} // namespace MacHostCore
