#include "Shared/OllamaEndpoint.hpp"

namespace Shared {

std::string OllamaEndpoint::url(std::string_view pathComponent) const {
    std::string url = baseURL;
    if (url.empty() || url.back() != '/') {
        url += '/';
    }
    url += pathComponent;
    return url;
}

} // namespace Shared
