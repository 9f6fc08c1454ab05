#pragma once

#include "Shared/Chat/Conversation.hpp"

#include <vector>

namespace Shared {

// A place that keeps a client's conversations.
class ConversationStore {
public:
    virtual ~ConversationStore() = default;

    // Every kept conversation.
    virtual std::vector<Conversation> load() = 0;
    // Keeps exactly these conversations in place of the earlier ones.
    virtual void save(const std::vector<Conversation>& conversations) = 0;
};

} // namespace Shared
