#pragma once

#include "Platform/CloudDatabase.hpp"
#include "Shared/Rendezvous/RendezvousStore.hpp"

#include <memory>
#include <optional>
#include <string_view>

namespace Shared {

// Keeps one "Rendezvous" record per device, named by its device ID, in the user's private
// cloud database.
class CloudKitRendezvousStore final : public RendezvousStore {
public:
    static constexpr std::string_view recordType = "Rendezvous";

    // The private database of the container with this identifier.
    explicit CloudKitRendezvousStore(std::string_view containerIdentifier);
    explicit CloudKitRendezvousStore(std::shared_ptr<Platform::CloudDatabase> database);

    // Saves over the device's earlier record.
    asio::awaitable<void> publish(RendezvousRecord record) override;
    // The records of the first batch the database returns, in its order; records that cannot be
    // read are left out.
    asio::awaitable<std::vector<RendezvousRecord>> fetchAll() override;

    const std::shared_ptr<Platform::CloudDatabase>& database() const { return database_; }

private:
    static Platform::CloudDatabase::Record encode(const RendezvousRecord& record);
    static std::optional<RendezvousRecord> decode(const Platform::CloudDatabase::Record& record);

    std::shared_ptr<Platform::CloudDatabase> database_;
};

} // namespace Shared
